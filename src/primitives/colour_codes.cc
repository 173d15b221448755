#include "primitives/colour_codes.h"

#include "primitives/bounded_text.h"

namespace qv {

namespace {

// The digit value of a hexadecimal digit, -1 for any other byte.
int hexDigitValue(char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return -1;
}

constexpr int kColourDigits = 6;

}  // namespace

int isHexColour(const char* text) {
  int all = 1;
  for (int i = 0; i < kColourDigits; ++i) {
    if (hexDigitValue(text[i]) < 0) all = 0;
    if (text[i] == '\0') break;  // a shorter text: the bytes behind its end are not ours to read
  }
  return all;
}

int32_t parseHexColour(const char* text) {
  int32_t value = 0;
  for (int i = 0; i < kColourDigits; ++i) {
    const int digit = hexDigitValue(text[i]);
    value = value * 16 + (digit < 0 ? 0 : digit);
    if (text[i] == '\0') {  // the rest of a short text adds nothing, it only shifts
      for (int rest = i + 1; rest < kColourDigits; ++rest) value *= 16;
      break;
    }
  }
  return value;
}

bool isValidColourText(const char* text, int size) {
  return visibleLength(text, size) == kColourDigits && isHexColour(text) == 1;
}

}  // namespace qv
