// A short text that recurs all over the page ("<td width=1", "></td>\r\n"),
// made once per page and then appended by one copy of a fixed size.
//
// The copy always moves all Capacity bytes and the write position advances by
// the text's own size, so the bytes past the text are scratch that the next
// append overwrites. Whoever appends must therefore have room for Capacity
// bytes past the write position, not just for the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "primitives/decimal_text.h"

namespace qv::layout {

template <size_t Capacity>
class TextFragment {
 public:
  // Adds text; false (and the fragment left unusable) when it would not fit.
  bool add(std::string_view text) {
    if (!fits_ || text.size() > Capacity - size_) return fail();
    std::memcpy(bytes_ + size_, text.data(), text.size());
    size_ += text.size();
    return true;
  }

  bool addNumber(int64_t value) {
    char digits[kLongestDecimal];
    return add({digits, static_cast<size_t>(appendDecimal(digits, value) - digits)});
  }

  bool fits() const { return fits_; }
  std::string_view view() const { return {bytes_, size_}; }

  char* appendTo(char* out) const {
    std::memcpy(out, bytes_, Capacity);
    return out + size_;
  }

 private:
  bool fail() {
    fits_ = false;
    size_ = 0;
    return false;
  }

  char bytes_[Capacity] = {};
  size_t size_ = 0;
  bool fits_ = true;
};

// A fixed fragment of the page, copied with its size known to the compiler.
template <size_t N>
inline char* appendLiteral(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + (N - 1);
}

}  // namespace qv::layout
