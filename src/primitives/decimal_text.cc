#include "primitives/decimal_text.h"

#include <limits>

namespace qv {

int writeDecimal(int64_t value, char* out) {
  // Work on the magnitude as unsigned so that the most negative value has one.
  uint64_t magnitude = static_cast<uint64_t>(value);
  int length = 0;
  if (value < 0) {
    out[length++] = '-';
    magnitude = 0 - magnitude;
  }
  char reversed[20];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) out[length++] = reversed[--count];
  return length;
}

DecimalText formatDecimal(int64_t value) {
  DecimalText text{};
  text.length = writeDecimal(value, text.digits);
  return text;
}

int32_t parseInteger(const char* text) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    if (value > kMax + 1) value = kMax + 1;  // enough to saturate either end
  }
  if (negative) value = -value;
  if (value > kMax) return static_cast<int32_t>(kMax);
  if (value < kMin) return static_cast<int32_t>(kMin);
  return static_cast<int32_t>(value);
}

}  // namespace qv
