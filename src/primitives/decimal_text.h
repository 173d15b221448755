// Decimal numbers of the page and the console: widths, heights, spans, scales.
//
// Every value is written in full, without leading zeros; a negative value (a
// picture whose header gives a negative width) is written as "-" and its
// digits. The page writer puts digits straight into its buffer, so the
// writers here take the place to write at and return the end of what they
// wrote; the caller has made room for kLongestDecimal bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qv {

inline constexpr size_t kLongestDecimal = 20;  // "-9223372036854775808"

// "00" "01" ... "99": two digits per division by 100.
inline constexpr std::array<char, 200> kDecimalPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

inline int decimalDigitCount(uint64_t value) {
  int count = 1;
  for (uint64_t bound = 10; count < 20 && value >= bound; bound *= 10) ++count;
  return count;
}

// Writes the decimal digits of value and returns the end of what it wrote.
inline char* appendUnsigned(char* out, uint64_t value) {
  char* const end = out + decimalDigitCount(value);
  char* p = end;
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, &kDecimalPairs[static_cast<size_t>(2 * (value % 100))], 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(p - 2, &kDecimalPairs[static_cast<size_t>(2 * value)], 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return end;
}

inline char* appendDecimal(char* out, int64_t value) {
  if (value >= 0) return appendUnsigned(out, static_cast<uint64_t>(value));
  *out = '-';
  // The magnitude as unsigned, so that the most negative value has one.
  return appendUnsigned(out + 1, 0 - static_cast<uint64_t>(value));
}

// The digits of a number held by value, for the console's texts.
struct DecimalText {
  char digits[kLongestDecimal];
  int length;
  std::string_view view() const { return {digits, static_cast<size_t>(length)}; }
};

inline DecimalText formatDecimal(int64_t value) {
  DecimalText text{};
  text.length = static_cast<int>(appendDecimal(text.digits, value) - text.digits);
  return text;
}

}  // namespace qv
