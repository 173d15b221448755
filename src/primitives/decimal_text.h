// Decimal numbers of the page: widths, heights and spans.
//
// Every value is written in full, without leading zeros; a negative value (a
// picture whose header gives a negative width) is written as "-" and its digits.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

struct DecimalText {
  char digits[20];  // "-9223372036854775808" is the longest
  int length;
  std::string_view view() const { return {digits, static_cast<size_t>(length)}; }
};

DecimalText formatDecimal(int64_t value);

// Writes the digits of value to out (room for 20 bytes) and returns how many.
int writeDecimal(int64_t value, char* out);

// The platform's text-to-integer reading: blanks skipped, one optional sign,
// digits up to the first other byte, 0 without digits. Values beyond the
// signed 32-bit range saturate to its nearest end.
int32_t parseInteger(const char* text);

}  // namespace qv
