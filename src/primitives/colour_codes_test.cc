/*
 * Checks the reading and the writing of colour texts apart from each other. The reading tests put
 * fixed texts through the two checks and the parser. The writing tests go through colourOf, which
 * also watches the byte behind the buffer, first with words at the edges between six, seven and
 * eight digits, then with random words against snprintf.
 */
#include "primitives/colour_codes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace qv {
namespace {

TEST(ColourText, TestsSixDigitsOfEitherCase) {
  struct Case {
    const char* text;
    int hex;
    bool valid;  // the callers' whole test: six visible bytes, all digits
  } cases[] = {
      // clang-format off
      {"ffffff", 1, true},  {"FFffFF", 1, true},  {"0a1B2c", 1, true},  {"fffff", 0, false},
      {"fffffg", 0, false}, {"fff~ff", 0, false}, {"ffffffz", 1, false}, {"#ffffff", 0, false},
      {"fff", 0, false},    {"ffffff~", 1, true}, {"ff ff1", 0, false}, {"\xE9" "fffff", 0, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    constexpr int kSize = 16;
    // The zero fill ends the text, since std::string::copy adds no terminator; copying at most 15
    // bytes keeps the last zero.
    char buffer[kSize] = {};
    std::string(c.text).copy(buffer, kSize - 1);
    EXPECT_EQ(isHexColour(buffer), c.hex) << c.text;
    // The two results part at "ffffffz": its first six bytes are digits, but the seventh makes the
    // text too long.
    EXPECT_EQ(isValidColourText(buffer, kSize), c.valid) << c.text;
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

std::string colourOf(uint32_t word) {
  char out[kLongestColour + 1];
  out[kLongestColour] = 'x';  // nothing is written past the longest colour
  char* end = appendColour(out, word);
  EXPECT_EQ(out[kLongestColour], 'x') << word;
  // appendColour writes no terminator, so the returned end bounds the string.
  return std::string(out, end);
}

TEST(AppendColour, WritesLowerCaseWithAtLeastSixDigits) {
  struct Case {
    uint32_t word;
    const char* digits;
  } cases[] = {
      // clang-format off
      {0, "000000"},         {0xFF, "0000ff"},         {0x0102, "000102"},        {0xABCDEF, "abcdef"},
      {0xFFFFFF, "ffffff"},  {0x1000000, "1000000"},   {0xFFFFFFF, "fffffff"},    {0x10000000, "10000000"},
      {0xFF000000u, "ff000000"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(colourOf(c.word), c.digits) << c.word;
}

// The C library's "%.6x" is the reference, for words of every length.
TEST(AppendColour, AgreesWithPrintfAtRandom) {
  std::mt19937 random(6);
  for (int i = 0; i < 10000; ++i) {
    // Shifts by 0 to 31 bits give many short words; of unshifted ones only 1 in 256 lies below
    // 0x1000000.
    const uint32_t word = static_cast<uint32_t>(random()) >> (random() % 32);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%.6x", static_cast<unsigned>(word));
    EXPECT_EQ(colourOf(word), expected) << word;
  }
}

}  // namespace
}  // namespace qv
