/*
 * Exercises the text operations on literals and small buffers, mostly through tables of cases that
 * run in one loop. The writing tests check the bytes left in the destination as well as the
 * result, because a refusal must leave it untouched and a tilde must leave a gap. Exact-fit and
 * one-too-many sizes stand side by side to pin down the limits.
 */
#include "primitives/bounded_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// A zero-filled buffer of the program's name size.
struct Buffer {
  // The zeroes matter: the operations add no terminator, so reading a result as a C string relies
  // on them.
  char bytes[256] = {};
};

TEST(TextSpan, CountsTextBytesUpToTheFirstOther) {
  // Literals such as "\x80" "cd" are split because a hex escape would otherwise take the following
  // c and d as more digits.
  struct Case {
    std::string text;
    int span;
  } cases[] = {
      // clang-format off
      {"", 0}, {"abc", 3}, {"ab\tc", 2}, {"\xE9" "abc", 0}, {"a~b", 3}, {"a\x7F" "b", 3}, {"ab\x80" "cd", 2},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(textSpan(c.text.c_str()), c.span) << c.text;
}

TEST(VisibleLength, LeavesOutTildesAndHonoursTheLimit) {
  // Longer than the limit of 256 in the table, so the cut shows, while limits 0 and -1 count all
  // 300.
  const std::string long300(300, 'x');
  struct Case {
    std::string text;
    int limit;
    int length;
  } cases[] = {
      // clang-format off
      {"a~b", 0, 2}, {"~~~", 0, 0}, {long300, 256, 256}, {long300, 0, 300}, {long300, -1, 300},
      {"ab~cd", 3, 2}, {"", 5, 0},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(visibleLength(c.text.c_str(), c.limit), c.length) << c.text;
}

TEST(Searches, FindFirstAndEndOfLast) {
  struct Case {
    std::string text;
    std::string pattern;
    int first;
    int endOfLast;
  } cases[] = {
      // clang-format off
      {"pic.bmp", ".bmp", 3, 7},
      {".bmp", ".bmp", 0, 4},  // a match at the start reads as none for findFirst
      {"a.bmp.bmp", ".bmp", 1, 9},
      {"pic.BMP", ".bmp", 0, 0},  // case differs
      {"bmp", ".bmp", 0, 0},      // shorter than the pattern
      {"-f", "-f", 0, 2},
      {"my-file.bmp", "-f", 2, 4},
      {"-x", "-f", 0, 0},
      {"a.b.bmp", ".", 1, 4},
      {"ab~.bmp", "~.bm", 0, 0},  // no match begins at a tilde
      {"x~-f", "~-f", 0, 0},
      {"a-~f-f", "-f", 4, 6},     // the tilde inside a window is compared like any byte
      {"ab\x80-f", "-f", 0, 0},   // the text ends at a byte of 0x80 and above
  };
  // clang-format on
  for (const Case& c : cases) {
    // The searches take an inclusive last index, so a one-byte pattern passes 0 for both ends.
    const int last = static_cast<int>(c.pattern.size()) - 1;
    EXPECT_EQ(findFirst(c.text.c_str(), c.pattern.c_str(), 0, last), c.first) << c.text << " / " << c.pattern;
    EXPECT_EQ(findEndOfLast(c.text.c_str(), c.pattern.c_str(), 0, last), c.endOfLast) << c.text << " / " << c.pattern;
  }
}

TEST(Searches, UseOnlyTheGivenSliceOfThePattern) {
  // Bytes 1 to 4 of the pattern are ".htm", found at 2; the whole pattern would not match.
  EXPECT_EQ(findFirst("xx.htm", "a.htmz", 1, 4), 2);
  // The slice is the single "/", whose right-most match is at 3, so the end is 4.
  EXPECT_EQ(findEndOfLast("a/b/c", "x/y", 1, 1), 4);
}

TEST(CopyVisible, CopiesTheSpanAndLeavesGapsForTildes) {
  Buffer dest;
  EXPECT_EQ(copyVisible(dest.bytes, 256, "ab~cd"), 1);
  // Comparing with an explicit length looks past the zero left by the tilde; the C string check
  // below stops at that gap.
  EXPECT_EQ(std::string(dest.bytes, 5), std::string("ab\0cd", 5));
  EXPECT_STREQ(dest.bytes, "ab");

  Buffer untouched;
  // A marker byte, so that a refused copy that stored or cleared something would show.
  untouched.bytes[0] = 'q';
  EXPECT_EQ(copyVisible(untouched.bytes, 256, ""), 0);
  EXPECT_EQ(untouched.bytes[0], 'q');
}

TEST(CopyVisible, RefusesASourceThatDoesNotFitWithItsZero) {
  char dest[8] = {};
  // Seven bytes and a zero fill the eight exactly; eight bytes would leave no room for it.
  EXPECT_EQ(copyVisible(dest, 8, "1234567"), 1);
  char full[8] = {};
  EXPECT_EQ(copyVisible(full, 8, "12345678"), 0);
  EXPECT_EQ(std::string(full, 8), std::string(8, '\0'));
}

TEST(CopyRange, CopiesSlicesWithinTheSpan) {
  // The span is 6: start 4 with count 3 would reach 7 and is refused, and start 6 is allowed only
  // because nothing is copied.
  struct Case {
    int start;
    int count;
    int result;
    std::string copied;
  } cases[] = {
      {2, 3, 1, "cde"}, {4, 3, 0, ""}, {6, 0, 1, ""}, {7, 0, 0, ""}, {0, 6, 1, "abcdef"}, {-1, 2, 0, ""},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so a refused copy reads as an empty text and no case sees another's
    // bytes.
    Buffer dest;
    EXPECT_EQ(copyRange(dest.bytes, 256, "abcdef", c.start, c.count), c.result) << c.start << "," << c.count;
    EXPECT_STREQ(dest.bytes, c.copied.c_str());
  }
  char small[4] = {};
  EXPECT_EQ(copyRange(small, 4, "abcdef", 0, 4), 0);
  EXPECT_EQ(copyRange(small, 4, "abcdef", 2, 3), 1);
  EXPECT_STREQ(small, "cde");
}

TEST(WriteAt, WritesTheWholeSpanEvenWithASmallerCount) {
  Buffer dest;
  copyVisible(dest.bytes, 256, "/pics");
  // The span of 11 wins over the count of 10, so the final "t" is written too. The source size of
  // 12 includes the literal's zero.
  EXPECT_EQ(writeAt(dest.bytes, 256, "/myhtml.txt", 12, 5, 10), 1);
  EXPECT_STREQ(dest.bytes, "/pics/myhtml.txt");
}

TEST(WriteAt, NeverWritesATerminatingZero) {
  Buffer dest;
  copyVisible(dest.bytes, 256, "/a/b/c/XXXXXXXXtail");
  // Seven bytes from position 7 end before index 14, so the eighth X and the tail survive.
  EXPECT_EQ(writeAt(dest.bytes, 256, "pic.bmp", 8, 7, 7), 1);
  EXPECT_STREQ(dest.bytes, "/a/b/c/pic.bmpXtail");
}

TEST(WriteAt, GoesOnPastAGapWhenTheCountIsLarger) {
  Buffer source;
  copyVisible(source.bytes, 256, "my~cat.html");  // "my", a gap, "cat.html"
  Buffer dest;
  // The source's span is only 2, since its gap holds a zero; the count of 11 carries the reading
  // across it. The gap itself is skipped, so the destination keeps its own zero there.
  EXPECT_EQ(writeAt(dest.bytes, 256, source.bytes, 256, 0, 11), 1);
  EXPECT_EQ(std::string(dest.bytes, 11), std::string("my\0cat.html", 11));
}

TEST(WriteAt, RefusesWhatDoesNotFitAndEmptySources) {
  char dest[8] = {};
  EXPECT_EQ(writeAt(dest, 8, "abc", 4, 5, 3), 0);  // would end at the buffer's last byte
  // 4 + 3 is 7, which leaves the last byte free for the zero.
  EXPECT_EQ(writeAt(dest, 8, "abc", 4, 4, 3), 1);
  EXPECT_EQ(writeAt(dest, 8, "", 1, 0, 3), 0);
  EXPECT_EQ(writeAt(dest, 8, "abc", 4, 0, 5), 0);  // would read past the source's buffer
}

TEST(ClearAndTruncate, ZeroWhatTheyAreAskedTo) {
  char sentinel[4] = {'a', 'b', 'c', 0};
  EXPECT_EQ(clearBuffer(sentinel, 0), 1);
  EXPECT_EQ(clearBuffer(sentinel, -3), 1);
  EXPECT_STREQ(sentinel, "abc");

  struct Case {
    int pos;
    int size;
    int result;
    std::string left;
  } cases[] = {
      // clang-format off
      {10, 256, 1, "0123456789"}, {11, 256, 0, "0123456789"}, {4, 4, 1, "0123456789"}, {4, 256, 1, "0123"},
      {0, 256, 1, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The text's span is 10: position 10 is accepted and 11 refused. Position 4 with size 4
    // succeeds without clearing anything.
    Buffer buffer;
    copyVisible(buffer.bytes, 256, "0123456789");
    EXPECT_EQ(truncateAt(buffer.bytes, c.pos, c.size), c.result) << c.pos;
    EXPECT_STREQ(buffer.bytes, c.left.c_str()) << c.pos;
  }
  Buffer empty;
  // An empty text is refused even at position 0, where the buffer would not change anyway.
  EXPECT_EQ(truncateAt(empty.bytes, 0, 256), 0);
}

TEST(BufferText, EndsAtTheZeroByteOnly) {
  const char full[4] = {'a', 'b', 'c', 'd'};  // no zero: the whole buffer
  EXPECT_EQ(bufferText(full), "abcd");
  // The tab would end a span after 3 bytes; here all five come back.
  const char marked[8] = "a~b\tc";
  EXPECT_EQ(bufferText(marked), "a~b\tc");
  const char empty[8] = {};
  EXPECT_EQ(bufferText(empty), "");
}

}  // namespace
}  // namespace qv
