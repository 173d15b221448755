#include "layout/sink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/byte_comparison.h"
#include "support/layout_pages.h"

namespace qv {
namespace {

using testing::FullDiskWriter;
using testing::StringWriter;

// Texts, numbers, colours and claims of every size, through a small buffer
// that has to be flushed again and again, come out whole and in order.
TEST(Sink, KeepsOrderAcrossFlushes) {
  StringWriter writer;
  std::string expected;
  {
    Sink sink(writer, 1);  // raised to the smallest buffer that holds a claim
    const std::string longText(3000, 'x');
    for (int i = 0; i < 500; ++i) {
      sink.put("<td width=");
      sink.putNumber(i * 7919 - 40000);
      sink.putColour(static_cast<uint32_t>(i) * 0x10101u);
      if (i % 50 == 0) sink.put(longText);  // longer than the buffer: written through
      char* p = sink.claim(Sink::kLargestClaim);
      for (int j = 0; j < i % 900; ++j) *p++ = static_cast<char>('a' + j % 26);
      sink.commit(p);

      expected += "<td width=" + std::to_string(i * 7919 - 40000);
      char colour[16];
      std::snprintf(colour, sizeof colour, "%.6x", static_cast<unsigned>(i) * 0x10101u);
      expected += colour;
      if (i % 50 == 0) expected += longText;
      for (int j = 0; j < i % 900; ++j) expected += static_cast<char>('a' + j % 26);
    }
    EXPECT_TRUE(sink.flush());
  }
  EXPECT_TRUE(testing::sameBytes(writer.bytes, expected));
  EXPECT_GT(writer.writes, 100);
}

TEST(Sink, NothingGoesOutBeforeFlush) {
  StringWriter writer;
  Sink sink(writer);
  sink.put("<html>");
  sink.putNumber(5);
  EXPECT_TRUE(testing::sameBytes(writer.bytes, ""));
  sink.flush();
  EXPECT_TRUE(testing::sameBytes(writer.bytes, "<html>5"));
}

TEST(Sink, AFailedWriteStaysFailed) {
  FullDiskWriter writer(2000);
  Sink sink(writer, 1024);
  EXPECT_TRUE(sink.ok());
  for (int i = 0; i < 10; ++i) sink.put(std::string(500, 'y'));
  EXPECT_FALSE(sink.ok());
  EXPECT_FALSE(sink.flush());
  EXPECT_LE(writer.bytes.size(), 2000u);
}

}  // namespace
}  // namespace qv
