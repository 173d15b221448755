#include "primitives/input_scanning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_platform.h"

namespace qv {
namespace {

using testing::ScriptedConsole;

TEST(ScanWord, SkipsBlanksAndStopsAtTheNextBlank) {
  ScriptedConsole platform;
  platform.input = "\n\n  my pic.bmp\nnext";
  std::string word;
  ASSERT_EQ(platform.readWord(word), kReadStored);
  EXPECT_EQ(word, "my");
  ASSERT_EQ(platform.readWord(word), kReadStored);
  EXPECT_EQ(word, "pic.bmp");
  ASSERT_EQ(platform.readWord(word), kReadStored);
  EXPECT_EQ(word, "next");
  EXPECT_EQ(platform.readWord(word), kReadAtEnd);
  EXPECT_EQ(platform.readWord(word), kReadAtEnd);
}

TEST(ScanWord, KeepsLongWordsWhole) {
  ScriptedConsole platform;
  platform.input = std::string(1000, 'a') + " b";
  std::string word;
  ASSERT_EQ(platform.readWord(word), kReadStored);
  EXPECT_EQ(word.size(), 1000u);
}

TEST(ScanNumber, ReadsLikeFormattedReading) {
  struct Case {
    std::string input;
    int result;
    int32_t value;
    std::string left;  // what a following word read gets
  } cases[] = {
      {"12abc", kReadStored, 12, "abc"},
      {"  -2\n", kReadStored, -2, ""},
      {"abc", kReadNoValue, 0, "abc"},
      {"-x", kReadNoValue, 0, "x"},
      {"", kReadAtEnd, 0, ""},
      {" \n ", kReadAtEnd, 0, ""},
      {"99999999999", kReadStored, 2147483647, ""},
      {"-99999999999", kReadStored, -2147483647 - 1, ""},
      {"+7 8", kReadStored, 7, "8"},
  };
  for (const Case& c : cases) {
    ScriptedConsole platform;
    platform.input = c.input;
    int32_t value = 0;
    EXPECT_EQ(platform.readNumber(value), c.result) << c.input;
    EXPECT_EQ(value, c.value) << c.input;
    std::string word;
    platform.readWord(word);
    EXPECT_EQ(word, c.left) << c.input;
  }
}

TEST(ParseInteger, ReadsAParameterAsANumberReadAndSaturates) {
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
      {"7\xE9", 7},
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
