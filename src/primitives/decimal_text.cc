/*
 * Reads a leading decimal integer after optional white space and a sign, stops at the first other
 * byte, and saturates at the int32_t limits; a text without digits gives 0.
 */
#include "primitives/decimal_text.h"

#include <limits>

namespace qv {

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
    // Clamping in each round also keeps value * 10 inside int64_t, however many digits follow.
    if (value > kMax + 1) value = kMax + 1;  // enough to saturate either end
  }
  if (negative) value = -value;
  if (value > kMax) return static_cast<int32_t>(kMax);
  if (value < kMin) return static_cast<int32_t>(kMin);
  return static_cast<int32_t>(value);
}

}  // namespace qv
