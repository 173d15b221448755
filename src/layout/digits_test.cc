// The fast digits of the page must agree with the project's decimal and
// colour primitives for every value.
#include "layout/digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "primitives/colour_codes.h"
#include "primitives/decimal_text.h"

namespace qv::layout {
namespace {

// No terminator is written, so the length comes from the returned end pointer. The most negative
// value fills all 20 bytes.
std::string decimalOf(int64_t value) {
  char out[kLongestDecimal];
  return {out, static_cast<size_t>(appendDecimal(out, value) - out)};
}

// A word with any of bits 28 to 31 set fills all eight bytes; smaller ones give six or seven
// digits.
std::string colourOf(uint32_t word) {
  char out[kLongestColour];
  return {out, static_cast<size_t>(appendColour(out, word) - out)};
}

TEST(Digits, Decimal) {
  struct Case {
    int64_t value;
    const char* text;
  };
  // 99 skips the pair loop of appendUnsigned, while 100 goes through it once and leaves a single
  // leading digit.
  const std::vector<Case> cases = {
      {0, "0"}, {7, "7"}, {10, "10"}, {56, "56"}, {99, "99"}, {100, "100"}, {1000, "1000"},
      {99999, "99999"}, {100000, "100000"}, {-1, "-1"}, {-56, "-56"},
      {INT64_MAX, "9223372036854775807"}, {INT64_MIN, "-9223372036854775808"},
      {10000000000000000000u / 10, "1000000000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(decimalOf(c.value), c.text);

  std::mt19937_64 random(4);
  std::vector<int64_t> values;
  // The last power used is 10^17, so power *= 10 cannot overflow. The neighbours of a power are
  // where the digit count changes.
  for (int64_t power = 1; power < INT64_MAX / 10; power *= 10) {
    for (int64_t near : {power - 1, power, power + 1}) values.insert(values.end(), {near, -near});
  }
  // Shifting by 0 to 63 bits spreads the values over short and long numbers; an unshifted one can
  // turn negative in the cast.
  for (int i = 0; i < 10000; ++i) values.push_back(static_cast<int64_t>(random() >> (random() % 64)));
  for (int64_t value : values) EXPECT_EQ(decimalOf(value), formatDecimal(value).view()) << value;
}

TEST(Digits, Colour) {
  struct Case {
    uint32_t word;
    const char* text;
  };
  // 0xFFFFFF is the last word of six digits, 0x1000000 the first of seven and 0x10000000 the first
  // of eight.
  const std::vector<Case> cases = {
      {0, "000000"}, {0xFF, "0000ff"}, {0xABCDEF, "abcdef"}, {0xFFFFFF, "ffffff"},
      {0x1000000, "1000000"}, {0xFFFFFFF, "fffffff"}, {0x10000000, "10000000"}, {0xFF000000, "ff000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(colourOf(c.word), c.text);

  std::mt19937 random(6);
  for (int i = 0; i < 10000; ++i) {
    const uint32_t word = static_cast<uint32_t>(random()) >> (random() % 32);
    EXPECT_EQ(colourOf(word), colourDigits(word).view()) << word;
  }
}

}  // namespace
}  // namespace qv::layout
