// Colours as the user types them and as the page writes them.
//
// A colour text is six hexadecimal digits, red, green and blue two digits each,
// most significant first, in either case and without a number sign. Its value
// is laid out like a pixel word: red in bits 16-23, green 8-15, blue 0-7.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

// 1 when each of the first six bytes is a hexadecimal digit. Bytes from
// position 6 on are not looked at: callers test the length first.
int isHexColour(const char* text);

// The value of the first six bytes; a byte that is no digit adds nothing.
int32_t parseHexColour(const char* text);

// A colour text as callers accept it: exactly six visible bytes within a
// 32-byte buffer, all of them hexadecimal digits.
bool isValidColourText(const char* text);

// The colour digits of a pixel word: lower-case hexadecimal, at least six
// digits with leading zeros (the "%.6x" form), at most eight.
struct ColourDigits {
  char digits[8];
  int length;
  std::string_view view() const { return {digits, static_cast<size_t>(length)}; }
};
ColourDigits colourDigits(uint32_t word);

}  // namespace qv
