// Colours as the user types them and as the page writes them.
//
// A colour text is six hexadecimal digits, red, green and blue two digits each,
// most significant first, in either case and without a number sign. Its value
// is laid out like a pixel word: red in bits 16-23, green 8-15, blue 0-7.
//
// The page writes a colour as lower-case digits, at least six with leading
// zeros (the "%.6x" form): a pixel word is a 24-bit colour, but a word with a
// fourth byte gets its seventh and eighth digit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv {

// 1 when each of the first six bytes is a hexadecimal digit. Bytes from
// position 6 on are not looked at: callers test the length first.
int isHexColour(const char* text);

// The value of the first six bytes; a byte that is no digit adds nothing.
int32_t parseHexColour(const char* text);

// A colour text as callers accept it: exactly six visible bytes within its
// buffer of size bytes, all of them hexadecimal digits.
bool isValidColourText(const char* text, int size);

inline constexpr size_t kLongestColour = 8;  // a word with bits 28-31 set

// "00" "01" ... "ff": the two digits of one colour channel per lookup.
inline constexpr std::array<char, 512> kHexPairs = [] {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (int i = 0; i < 256; ++i) {
    pairs[2 * i] = kHex[i >> 4];
    pairs[2 * i + 1] = kHex[i & 0xF];
  }
  return pairs;
}();

// Writes the colour digits of a pixel word (room for kLongestColour bytes)
// and returns the end of what it wrote: three channel lookups for a 24-bit
// colour, digit by digit for a word with a fourth byte.
inline char* appendColour(char* out, uint32_t word) {
  if (word > 0xFFFFFFu) {
    const int digits = word >= 0x10000000u ? 8 : 7;
    for (int i = digits - 1; i >= 0; --i) {
      out[i] = kHexPairs[2 * (word & 0xF) + 1];
      word >>= 4;
    }
    return out + digits;
  }
  std::memcpy(out, &kHexPairs[2 * (word >> 16)], 2);
  std::memcpy(out + 2, &kHexPairs[2 * ((word >> 8) & 0xFF)], 2);
  std::memcpy(out + 4, &kHexPairs[2 * (word & 0xFF)], 2);
  return out + 6;
}

}  // namespace qv
