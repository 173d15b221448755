/*
 * Runs titles through a sink into a string and compares the bytes, for names with and without
 * markup characters.
 */
#include "layout/title_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/layout_pages.h"

namespace qv::layout {
namespace {

// The flush must come before bytes is read, since the sink may still be holding the text.
std::string titleOf(const char* title) {
  qv::testing::StringWriter writer;
  Sink sink(writer);
  putTitle(sink, title);
  sink.flush();
  return writer.bytes;
}

TEST(TitleText, EscapesOnlyWhatMakesMarkup) {
  struct Case {
    const char* title;
    const char* text;
  };
  // In "<<&&>>" the plain piece between two neighbours is empty and must add nothing.
  const std::vector<Case> cases = {
      {"cat.bmp", "cat.bmp"},
      {"", ""},
      {"a&b<c>d.bmp", "a&amp;b&lt;c&gt;d.bmp"},
      {"<<&&>>", "&lt;&lt;&amp;&amp;&gt;&gt;"},
      {"&", "&amp;"},
      {"\"quoted\" 'name' ~ %s.bmp", "\"quoted\" 'name' ~ %s.bmp"},
      {"&amp;", "&amp;amp;"},  // an entity in the name is text, escaped again
  };
  for (const Case& c : cases) EXPECT_EQ(titleOf(c.title), c.text) << c.title;
  EXPECT_EQ(titleOf(nullptr), "");
}

}  // namespace
}  // namespace qv::layout
