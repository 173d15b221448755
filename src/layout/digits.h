// Decimal and hexadecimal digits written straight into the page buffer.
//
// Every number of the page (widths, heights, spans) is written in full, "-"
// first when negative; every colour as lower-case hexadecimal digits, at
// least six with leading zeros ("%.6x"). The callers have made room: at most
// kLongestDecimal bytes for a number and kLongestColour for a colour.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv::layout {

inline constexpr size_t kLongestDecimal = 20;  // "-9223372036854775808"
inline constexpr size_t kLongestColour = 8;    // a word with bits 28-31 set

namespace detail {

// "00" "01" ... "99": two digits per division by 100.
inline constexpr std::array<char, 200> kDecimalPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// "00" "01" ... "ff": one colour channel per lookup.
inline constexpr std::array<char, 512> kHexPairs = [] {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (int i = 0; i < 256; ++i) {
    pairs[2 * i] = kHex[i >> 4];
    pairs[2 * i + 1] = kHex[i & 0xF];
  }
  return pairs;
}();

inline int decimalDigitCount(uint64_t value) {
  int count = 1;
  for (uint64_t bound = 10; count < 20 && value >= bound; bound *= 10) ++count;
  return count;
}

}  // namespace detail

// Writes the decimal digits of value and returns the end of what it wrote.
inline char* appendUnsigned(char* out, uint64_t value) {
  char* const end = out + detail::decimalDigitCount(value);
  char* p = end;
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, &detail::kDecimalPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(p - 2, &detail::kDecimalPairs[2 * value], 2);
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

// The colour digits of a pixel word. Pixel words are 24-bit colours, three
// channel lookups; a word with a fourth byte gets its seventh and eighth digit.
inline char* appendColour(char* out, uint32_t word) {
  if (word > 0xFFFFFFu) {
    const int digits = word >= 0x10000000u ? 8 : 7;
    for (int i = digits - 1; i >= 0; --i) {
      out[i] = detail::kHexPairs[2 * (word & 0xF) + 1];
      word >>= 4;
    }
    return out + digits;
  }
  std::memcpy(out, &detail::kHexPairs[2 * (word >> 16)], 2);
  std::memcpy(out + 2, &detail::kHexPairs[2 * ((word >> 8) & 0xFF)], 2);
  std::memcpy(out + 4, &detail::kHexPairs[2 * (word & 0xFF)], 2);
  return out + 6;
}

}  // namespace qv::layout
