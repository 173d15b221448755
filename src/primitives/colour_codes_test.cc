#include "primitives/colour_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(ColourText, TestsSixDigitsOfEitherCase) {
  struct Case {
    const char* text;
    int hex;
    bool valid;  // the callers' whole test: six visible bytes, all digits
  } cases[] = {
      {"ffffff", 1, true},  {"FFffFF", 1, true},  {"0a1B2c", 1, true},  {"fffff", 0, false},
      {"fffffg", 0, false}, {"fff~ff", 0, false}, {"ffffffz", 1, false}, {"#ffffff", 0, false},
      {"fff", 0, false},    {"ffffff~", 1, true}, {"ff ff1", 0, false}, {"\xE9" "fffff", 0, false},
  };
  for (const Case& c : cases) {
    char buffer[32] = {};
    std::string(c.text).copy(buffer, 31);
    EXPECT_EQ(isHexColour(buffer), c.hex) << c.text;
    EXPECT_EQ(isValidColourText(buffer), c.valid) << c.text;
  }
}

TEST(ColourText, ParsesRedGreenBlue) {
  EXPECT_EQ(parseHexColour("ffffff"), 0xFFFFFF);
  EXPECT_EQ(parseHexColour("0000FF"), 0xFF);
  EXPECT_EQ(parseHexColour("ABCDEF"), 0xABCDEF);
  EXPECT_EQ(parseHexColour("abcdef"), 0xABCDEF);
  EXPECT_EQ(parseHexColour("ff0000"), 0xFF0000);
  EXPECT_EQ(parseHexColour("ffffff~"), 0xFFFFFF);
}

TEST(ColourDigits, AreLowerCaseWithAtLeastSixDigits) {
  struct Case {
    uint32_t word;
    const char* digits;
  } cases[] = {
      {0, "000000"},           {0xFF, "0000ff"},          {0xFFFFFF, "ffffff"}, {0xABCDEF, "abcdef"},
      {0x1000000, "1000000"}, {0xFF000000u, "ff000000"}, {0x0102, "000102"},
  };
  for (const Case& c : cases) EXPECT_EQ(colourDigits(c.word).view(), c.digits) << c.word;
}

}  // namespace
}  // namespace qv
