// The one buffered sink through which the whole page goes out: fixed
// fragments, decimal numbers and colour digits are appended to a buffer that
// is handed to the page file in large writes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/streams.h"

namespace qv {

class Sink {
 public:
  explicit Sink(ByteWriter& out, size_t capacity = kDefaultCapacity);

  void put(std::string_view text) {
    if (text.size() > capacity_ - used_) {
      flush();
      if (text.size() > capacity_) {
        writeThrough(text);
        return;
      }
    }
    std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }

  // A number in full decimal digits, "-" first when negative.
  void putNumber(int64_t value);

  // The colour digits of a pixel word: lower-case hexadecimal, at least six.
  void putColour(uint32_t word);

  // Hands what is buffered to the writer. False once any write has failed.
  bool flush();

  bool ok() const { return ok_; }

 private:
  static constexpr size_t kDefaultCapacity = 1 << 18;
  static constexpr size_t kLongestNumber = 20;

  void writeThrough(std::string_view text);

  ByteWriter& out_;
  std::vector<char> buffer_;
  size_t capacity_;
  size_t used_ = 0;
  bool ok_ = true;
};

}  // namespace qv
