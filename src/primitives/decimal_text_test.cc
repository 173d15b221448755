#include "primitives/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace qv {
namespace {

TEST(FormatDecimal, WritesEveryValueInFull) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},           {7, "7"},           {10, "10"},         {56, "56"},
      {99, "99"},         {100, "100"},       {1000, "1000"},     {10000, "10000"},
      {99999, "99999"},   {100000, "100000"}, {131072, "131072"}, {-5, "-5"},
      {-100000, "-100000"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatDecimal(c.value).view(), c.text) << c.value;
}

TEST(ParseInteger, ReadsAsTheCLibraryDoesAndSaturates) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"12", 12},
      {"  42", 42},
      {"\t-3", -3},
      {"+8", 8},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"--3", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"99999999999999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(parseInteger(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace qv
