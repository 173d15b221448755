#include "primitives/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qv {
namespace {

TEST(FormatDecimal, WritesEveryValueInFull) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      // clang-format off
      {0, "0"},           {7, "7"},           {10, "10"},         {56, "56"},
      {99, "99"},         {100, "100"},       {1000, "1000"},     {10000, "10000"},
      {99999, "99999"},   {100000, "100000"}, {131072, "131072"}, {-5, "-5"},
      {-100000, "-100000"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(formatDecimal(c.value).view(), c.text) << c.value;
}

// The digit pairs and the digit count have their edges at the powers of ten;
// the C++ library's digits are the reference.
TEST(AppendDecimal, AgreesWithTheLibraryAtEveryPowerOfTenAndAtRandom) {
  std::vector<int64_t> values = {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
  for (int64_t power = 1; power < std::numeric_limits<int64_t>::max() / 10; power *= 10) {
    for (int64_t near : {power - 1, power, power + 1}) values.insert(values.end(), {near, -near});
  }
  std::mt19937_64 random(4);
  for (int i = 0; i < 10000; ++i) values.push_back(static_cast<int64_t>(random() >> (random() % 64)));
  for (int64_t value : values) {
    char out[kLongestDecimal + 1];
    out[kLongestDecimal] = 'x';  // nothing is written past the longest number
    char* end = appendDecimal(out, value);
    EXPECT_EQ(std::string(out, end), std::to_string(value));
    EXPECT_EQ(out[kLongestDecimal], 'x');
  }
}

}  // namespace
}  // namespace qv
