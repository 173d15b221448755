/*
 * Holds the text of cells and pixel rows to exact strings, in table and CSS mode. settingsOf turns
 * a Style into settings, a CellMarkup is built from them, and cellOf lets it write one cell into a
 * fresh buffer. Literal texts come first, then cached cells against the same cells written piece
 * by piece, then row starts and ends.
 */
#include "layout/cell_markup.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "support/layout_pages.h"

namespace qv::layout {
namespace {

// A case names only what differs from a table at scale 1 without transparency. Designated
// initializers must follow declaration order, so reordering these fields breaks the cases.
struct Style {
  bool css = false;
  int32_t scale = 1;
  bool transparency = false;
  int32_t background = 0xFFFFFF;
  bool omitReturns = false;
  const char* property = "background";
};

RunSettings settingsOf(const Style& style) {
  RunSettings settings = qv::testing::plainTableSettings();
  settings.cssMode = style.css;
  settings.scale = style.scale;
  settings.transparency = style.transparency;
  settings.backgroundValue = style.background;
  settings.omitReturns = style.omitReturns;
  // Only the exact text "background-color" turns the strict property on; the property text itself
  // goes no further.
  settings.strictCss = std::string_view(style.property) == "background-color";
  return settings;
}

std::string cellOf(const CellMarkup& markup, uint32_t colour, int32_t length, int32_t rowSpan) {
  // Exactly the least room appendCell asserts. The length must come from the returned end, because
  // a cached copy also writes scratch bytes past the cell's text.
  std::vector<char> room(CellMarkup::kCellRoom);
  const char* end = markup.appendCell(room.data(), room.data() + room.size(), colour, length, rowSpan);
  return {room.data(), static_cast<size_t>(end - room.data())};
}

TEST(CellMarkup, Cells) {
  struct Case {
    Style style;
    uint32_t colour;
    int32_t length, rowSpan;
    std::string cell;
  };
  // The width is length times scale, so 4 pixels at scale 3 give width=12 with colspan=4; a single
  // pixel has no colspan. A word above 0xFFFFFF prints more than six digits, which the cached text
  // has no place for, so it is written piece by piece.
  const std::vector<Case> cases = {
      // clang-format off
      {{}, 0xFF0000, 1, 1, "<td width=1 bgcolor=#ff0000></td>\r\n"},
      {{}, 0x0000FF, 1, 3, "<td width=1 rowspan=3 bgcolor=#0000ff></td>\r\n"},
      {{.scale = 3}, 0x00FF00, 4, 1, "<td width=12 colspan=4 bgcolor=#00ff00></td>\r\n"},
      {{.scale = 2}, 0x000001, 3, 12, "<td width=6 colspan=3 rowspan=12 bgcolor=#000001></td>\r\n"},
      {{.omitReturns = true}, 0xABCDEF, 2, 1, "<td width=2 colspan=2 bgcolor=#abcdef></td>"},
      // Transparency: the colour is left out only for the background's very word.
      {{.transparency = true}, 0xFFFFFF, 1, 2, "<td width=1 rowspan=2></td>\r\n"},
      {{.transparency = true, .background = 0x102030}, 0x102030, 5, 1, "<td width=5 colspan=5></td>\r\n"},
      {{.transparency = true}, 0xFFFFFE, 1, 1, "<td width=1 bgcolor=#fffffe></td>\r\n"},
      {{.transparency = true}, 0x01FFFFFF, 1, 1, "<td width=1 bgcolor=#1ffffff></td>\r\n"},
      {{.transparency = false}, 0xFFFFFF, 1, 1, "<td width=1 bgcolor=#ffffff></td>\r\n"},
      {{}, 0xFF000000, 1, 1, "<td width=1 bgcolor=#ff000000></td>\r\n"},
      {{.css = true, .scale = 2}, 0xFF0000, 1, 1, "<div style=\"float:left;height:2px;width:2px;background:#ff0000\">.</div>\r\n"},
      {{.css = true, .scale = 2, .transparency = true}, 0xFFFFFF, 2, 1,
       "<div style=\"float:left;height:2px;width:4px\">.</div>\r\n"},
      {{.css = true, .omitReturns = true, .property = "background-color"}, 0x0000FF, 3, 1,
       "<div style=\"float:left;height:1px;width:3px;background-color:#0000ff\">.</div>"},
      // Numbers past five digits and past 32 bits.
      {{.scale = 100000}, 0x000000, 1, 1, "<td width=100000 bgcolor=#000000></td>\r\n"},
      {{.scale = INT32_MAX}, 0x000000, 2, 1, "<td width=4294967294 colspan=2 bgcolor=#000000></td>\r\n"},
      {{.scale = INT32_MAX}, 0x000000, INT32_MAX, INT32_MAX,
       "<td width=4611686014132420609 colspan=2147483647 rowspan=2147483647 bgcolor=#000000></td>\r\n"},
      {{.css = true, .scale = INT32_MAX}, 0x000000, INT32_MAX, 1,
       "<div style=\"float:left;height:2147483647px;width:4611686014132420609px;background:#000000\">.</div>\r\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // With 56 as the longest run the short cases can use the cache, while those of length
    // INT32_MAX take the written opening.
    const CellMarkup markup(settingsOf(c.style), 56);
    EXPECT_EQ(cellOf(markup, c.colour, c.length, c.rowSpan), c.cell);
  }
}

// The openings of short runs are made once up front, longer ones as they
// come: both ways must give the same cells, with and without colour and span.
TEST(CellMarkup, MadeOpeningsMatchWrittenOnes) {
  const std::vector<Style> styles = {
      {.transparency = true},
      {.scale = 7, .transparency = true, .omitReturns = true},
      {.css = true, .scale = 3, .transparency = true},
      {.css = true, .scale = 300, .transparency = true, .property = "background-color"},
      {.css = true, .scale = INT32_MAX, .transparency = true},
      {.scale = INT32_MAX, .transparency = true},
  };
  for (const Style& style : styles) {
    const CellMarkup made(settingsOf(style), 5000);
    // A longest run of 0 leaves nothing to cache, so each opening here is written out.
    const CellMarkup written(settingsOf(style), 0);
    // Lengths on both sides of a new digit, which moves the place of the colour digits, and of the
    // cache's bound of 1024; past it both objects write piece by piece.
    for (int32_t length : {1, 2, 9, 10, 99, 100, 1023, 1024, 1025, 4999}) {
      // The second colour is the default background, so with transparency on it takes the ending
      // without colour.
      for (uint32_t colour : {0x123456u, 0xFFFFFFu}) {
        for (int32_t rowSpan : {1, 3}) {
          // appendCell requires a row span of 1 in CSS mode.
          const int32_t span = style.css ? 1 : rowSpan;
          EXPECT_EQ(cellOf(made, colour, length, span), cellOf(written, colour, length, span))
              << "length " << length << " scale " << style.scale << " css " << style.css;
        }
      }
    }
  }
}

TEST(CellMarkup, Rows) {
  EXPECT_EQ(CellMarkup(settingsOf({.scale = 2}), 3).rowStart(3).view(), "<tr width=6 height=2>\r\n");
  // The row's width comes from the argument; the 3 given to the constructor only limits the cache.
  EXPECT_EQ(CellMarkup(settingsOf({.omitReturns = true}), 3).rowStart(56).view(), "<tr width=56 height=1>");
  // -3 times 2147483647 is -6442450941: the product needs 64 bits and keeps its sign.
  EXPECT_EQ(CellMarkup(settingsOf({.scale = INT32_MAX}), 3).rowStart(-3).view(),
            "<tr width=-6442450941 height=2147483647>\r\n");
  EXPECT_EQ(CellMarkup(settingsOf({.omitReturns = true}), 3).rowEnd(), "</tr>\r\n");
  EXPECT_EQ(CellMarkup(settingsOf({.css = true}), 3).rowStart(3).view(), "");
  EXPECT_EQ(CellMarkup(settingsOf({.css = true}), 3).rowEnd(), "");
}

}  // namespace
}  // namespace qv::layout
