// The head and the frame around the tiles, through whole pages.
#include "layout/page_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/byte_comparison.h"
#include "support/layout_pages.h"

namespace qv {
namespace {

using testing::crLf;
using testing::cssSettings;
using testing::pageOf;
using testing::pictureOf;
using testing::plainTableSettings;

// The page up to the opening of its first table.
std::string headOf(const RunSettings& settings, const char* title) {
  // One pixel is enough, since putHead looks at the settings and the title but not at the picture.
  const std::string page = pageOf(pictureOf({"r"}), settings, title);
  // This needs settings for a table page. If no table were found, find would give npos and the
  // whole page would come back, which fails the comparisons below.
  return page.substr(0, page.find("<table"));
}

// The full header adds two things, the doctype in front and the content type after the title.
// Without it both are gone and the remaining bytes are the same.
TEST(PageHead, WithAndWithoutFullHeader) {
  RunSettings settings = plainTableSettings();
  settings.fullHeader = true;
  EXPECT_TRUE(testing::sameBytes(headOf(settings, "cat.bmp"),
                                 "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                                 "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
                                 "<html>\r\n<head><title>cat.bmp</title>"
                                 "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\" /></head>\r\n"
                                 "<body>\r\n"));
  settings.fullHeader = false;
  EXPECT_TRUE(
      testing::sameBytes(headOf(settings, "cat.bmp"), "<html>\r\n<head><title>cat.bmp</title></head>\r\n<body>\r\n"));
}

// The ampersand in the title becomes one entity, and the ampersands of the entities made for the
// angle brackets are not escaped a second time.
TEST(PageHead, TitleIsEscaped) {
  EXPECT_TRUE(testing::sameBytes(headOf(plainTableSettings(), "<b>&.bmp"),
                                 "<html>\r\n<head><title>&lt;b&gt;&amp;.bmp</title></head>\r\n<body>\r\n"));
}

// A tile of 56 is a single-tile page: its table alone, not centred.
TEST(TableFrame, SingleTilePageHasNoOuterTable) {
  const PixelImage image = testing::imageOfWords(56, 56, std::vector<uint32_t>(56 * 56, 0x808080));
  const std::string page = pageOf(image, plainTableSettings());
  // Only the outer table is centred, so the absence of this attribute shows that no outer table
  // was written.
  EXPECT_EQ(page.find("align=center"), std::string::npos);
  // The offset is the length of the head with the title t: 8 bytes for the html line, 31 for the
  // head line and 8 for the body line make 47. The table has no colour because transparency is
  // off.
  EXPECT_EQ(page.find("<table width=56 height=56 cellpadding=0 cellspacing=0>\r\n<tr width=56 height=1>\r\n"), 47u);
}

// Four one-pixel tiles at scale 2 pass through every transition of the frame:
// the first tile, a later tile of a tile row, the first tile of a later tile
// row and the end after the last tile.
TEST(TableFrame, EveryTransition) {
  // The page member holds what follows the body's opening line; the loop puts the head in front.
  struct Case {
    bool omitReturns, transparency;
    std::string page;
  };
  // The picture is red and white over blue and green, so each tile can be told by its colour. At
  // scale 2 the outer table is 2 x 2 = 4 wide and a tile of one pixel is 2. With transparency the
  // white cell carries no colour and the table's background stands in for it; without transparency
  // the cell names ffffff itself. Omitting returns removes the line feeds between cells, but those
  // after a tile table's opening and around the end of the last tile stay.
  const std::vector<Case> cases = {
      {false, true, crLf(R"(<table align=center width=4 height=4 bgcolor=ffffff cellpadding=0 cellspacing=0 border=0>
<tr align=left><td width=2 height=2>
<table width=2 height=2 bgcolor=#ffffff cellpadding=0 cellspacing=0>
<tr width=2 height=2>
<td width=2 bgcolor=#ff0000></td>
</tr>
</table></td>
<td width=2 height=2>
<table width=2 height=2 bgcolor=#ffffff cellpadding=0 cellspacing=0>
<tr width=2 height=2>
<td width=2></td>
</tr>
</table></td></tr><tr align=left><td width=2 height=2><table width=2 height=2 bgcolor=#ffffff cellpadding=0 cellspacing=0>
<tr width=2 height=2>
<td width=2 bgcolor=#0000ff></td>
</tr>
</table></td>
<td width=2 height=2>
<table width=2 height=2 bgcolor=#ffffff cellpadding=0 cellspacing=0>
<tr width=2 height=2>
<td width=2 bgcolor=#00ff00></td>
</tr>
</table>
</td></tr>
</table>
</body>
</html>)")},
      {false, false, crLf(R"(<table align=center width=4 height=4 cellpadding=0 cellspacing=0 border=0>
<tr align=left><td width=2 height=2>
<table width=2 height=2 cellpadding=0 cellspacing=0>
<tr width=2 height=2>
<td width=2 bgcolor=#ff0000></td>
</tr>
</table></td>
<td width=2 height=2>
<table width=2 height=2 cellpadding=0 cellspacing=0>
<tr width=2 height=2>
<td width=2 bgcolor=#ffffff></td>
</tr>
</table></td></tr><tr align=left><td width=2 height=2><table width=2 height=2 cellpadding=0 cellspacing=0>
<tr width=2 height=2>
<td width=2 bgcolor=#0000ff></td>
</tr>
</table></td>
<td width=2 height=2>
<table width=2 height=2 cellpadding=0 cellspacing=0>
<tr width=2 height=2>
<td width=2 bgcolor=#00ff00></td>
</tr>
</table>
</td></tr>
</table>
</body>
</html>)")},
      {true, true, crLf(R"(<table align=center width=4 height=4 bgcolor=ffffff cellpadding=0 cellspacing=0 border=0>
<tr align=left><td width=2 height=2><table width=2 height=2 bgcolor=#ffffff cellpadding=0 cellspacing=0>
<tr width=2 height=2><td width=2 bgcolor=#ff0000></td></tr>
</table></td><td width=2 height=2><table width=2 height=2 bgcolor=#ffffff cellpadding=0 cellspacing=0>
<tr width=2 height=2><td width=2></td></tr>
</table></td></tr><tr align=left><td width=2 height=2><table width=2 height=2 bgcolor=#ffffff cellpadding=0 cellspacing=0>
<tr width=2 height=2><td width=2 bgcolor=#0000ff></td></tr>
</table></td><td width=2 height=2><table width=2 height=2 bgcolor=#ffffff cellpadding=0 cellspacing=0>
<tr width=2 height=2><td width=2 bgcolor=#00ff00></td></tr>
</table>
</td></tr>
</table>
</body>
</html>)")},
      {true, false, crLf(R"(<table align=center width=4 height=4 cellpadding=0 cellspacing=0 border=0>
<tr align=left><td width=2 height=2><table width=2 height=2 cellpadding=0 cellspacing=0>
<tr width=2 height=2><td width=2 bgcolor=#ff0000></td></tr>
</table></td><td width=2 height=2><table width=2 height=2 cellpadding=0 cellspacing=0>
<tr width=2 height=2><td width=2 bgcolor=#ffffff></td></tr>
</table></td></tr><tr align=left><td width=2 height=2><table width=2 height=2 cellpadding=0 cellspacing=0>
<tr width=2 height=2><td width=2 bgcolor=#0000ff></td></tr>
</table></td><td width=2 height=2><table width=2 height=2 cellpadding=0 cellspacing=0>
<tr width=2 height=2><td width=2 bgcolor=#00ff00></td></tr>
</table>
</td></tr>
</table>
</body>
</html>)")},
  };
  for (const Case& c : cases) {
    RunSettings settings = plainTableSettings();
    settings.scale = 2;
    // One pixel to a tile gives two rows of two tiles, the smallest grid in which every branch of
    // putTableOpening for a tiled page is taken.
    settings.blockSize = 1;
    settings.omitReturns = c.omitReturns;
    settings.transparency = c.transparency;
    EXPECT_TRUE(testing::sameBytes(pageOf(pictureOf({"rw", "bg"}), settings),
                                   "<html>\r\n<head><title>t</title></head>\r\n<body>\r\n" + c.page))
        << "omitReturns " << c.omitReturns << " transparency " << c.transparency;
  }
}

// Outer cells and tile tables take the size of the tile they hold: 56 and 1
// pixels wide for 57, a later tile row for 40 x 100.
TEST(TableFrame, TileSizes) {
  // The fragments need not touch each other; what lies between them is not checked here.
  struct Case {
    int32_t width, height;
    std::vector<std::string> fragments;  // in page order
  };
  // Tiles are 56 pixels a side here, so a width of 57 splits into 56 and 1, and a height of 100
  // into 56 and 44. A width of 112 is exactly two tiles, which is where a grid that counts one
  // column too many would show.
  const std::vector<Case> cases = {
      // clang-format off
      {57, 10,
       {"<table align=center width=57 height=10 cellpadding=0 cellspacing=0 border=0>\r\n"
        "<tr align=left><td width=56 height=10>\r\n<table width=56 height=10 ",
        "</table></td>\r\n<td width=1 height=10>\r\n<table width=1 height=10 ", "</table>\r\n</td></tr>\r\n</table>\r\n"}},
      {112, 1, {"<td width=56 height=1>\r\n<table width=56 ", "<td width=56 height=1>\r\n<table width=56 "}},
      {40, 100,
       {"<tr align=left><td width=40 height=56>\r\n<table width=40 height=56 ",
        "</table></td></tr><tr align=left><td width=40 height=44><table width=40 height=44 ",
        "</table>\r\n</td></tr>\r\n</table>\r\n</body>\r\n</html>"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const PixelImage image = testing::imageOfWords(
        c.width, c.height,
        std::vector<uint32_t>(static_cast<size_t>(c.width) * static_cast<size_t>(c.height), 0x808080));
    const std::string page = pageOf(image, plainTableSettings());
    size_t from = 0;
    for (const std::string& fragment : c.fragments) {
      // Searching on from the end of the last match makes the order count, and keeps the two
      // identical fragments of the 112 case from matching the same cell.
      const size_t at = page.find(fragment, from);
      // This must end the test: with npos, the sum below would wrap round to a small offset and
      // the following searches would mean nothing.
      ASSERT_NE(at, std::string::npos) << c.width << " x " << c.height << ": " << fragment;
      from = at + fragment.size();
    }
    EXPECT_EQ(page.find("<td width=0"), std::string::npos) << "an empty tile for " << c.width;
  }
}

// The two red pixels share a cell of 2px and the green one takes 1px, which together fill the
// division of 3px. Strict CSS writes background-color in place of background, in the division as
// well as in the cells. Even with returns omitted, the blank line after the division's opening and
// the line feed before the page end remain.
TEST(CssFrame, SingleTileIsItsDivisionAlone) {
  RunSettings settings = cssSettings();
  settings.omitReturns = true;
  settings.strictCss = true;
  EXPECT_TRUE(testing::sameBytes(
      pageOf(pictureOf({"rrg"}), settings),
      "<html>\r\n<head><title>t</title></head>\r\n<body>\r\n"
      "<div style=\"width:3px;height:1px;background-color:#fff;color:#000;font-size:1px;line-height:1px;"
      "padding:0;margin:0 auto\">\r\n\r\n"
      "<div style=\"float:left;height:1px;width:2px;background-color:#ff0000\">.</div>"
      "<div style=\"float:left;height:1px;width:1px;background-color:#00ff00\">.</div>"
      "\r\n</div>\r\n</body>\r\n</html>"));
}

// Tiles float side by side in their wrappers, and a clearing division starts
// each later tile row and ends the last; every division is closed.
TEST(CssFrame, TiledPage) {
  // Two pixels each way at scale 2 give 4px.
  const std::string outer =
      "<div style=\"width:4px;height:4px;background:#fff;color:#000;font-size:1px;line-height:1px;padding:0;"
      "margin:0 auto\">\r\n\r\n";
  // The wrapper carries the float and the division inside it the size. All four tiles are one
  // pixel at scale 2, so one opening serves for each of them.
  const std::string tile =
      "<div style=\"float:left\"><div style=\"width:2px;height:2px;background:#fff;color:#000;font-size:1px;"
      "line-height:1px;padding:0;margin:0 auto\">\r\n\r\n";
  // The cells differ in colour alone, and the white one names its colour like the others.
  const auto cell = [](const char* colour) {
    return std::string("<div style=\"float:left;height:2px;width:2px;background:#") + colour + "\">.</div>";
  };
  const std::string clearing = "<div style=\"clear:both\"></div>";
  // Starts with the line feed that comes after the last clearing division, so the cases below add
  // none of their own there.
  const std::string end = "\r\n</div>\r\n</body>\r\n</html>";
  struct Case {
    bool omitReturns;
    std::string body;
  };
  // Where returns are kept, a line feed follows the cells of a tile, the end of its wrapper and
  // the clearing division between the tile rows. The first of these belongs to the tile's body,
  // the other two to the frame, and all go when returns are omitted. Two tile rows need two
  // clearing divisions, one between them and one after the second.
  const std::vector<Case> cases = {
      // clang-format off
      {false, outer + tile + cell("ff0000") + "\r\n</div></div>\r\n" + tile + cell("ffffff") + "\r\n</div></div>\r\n" +
                  clearing + "\r\n" + tile + cell("0000ff") + "\r\n</div></div>\r\n" + tile + cell("00ff00") +
                  "\r\n</div></div>\r\n" + clearing + end},
      {true, outer + tile + cell("ff0000") + "</div></div>" + tile + cell("ffffff") + "</div></div>" + clearing +
                 tile + cell("0000ff") + "</div></div>" + tile + cell("00ff00") + "</div></div>" + clearing + end},
  };
  // clang-format on
  for (const Case& c : cases) {
    RunSettings settings = cssSettings();
    settings.scale = 2;
    settings.blockSize = 1;
    settings.omitReturns = c.omitReturns;
    const std::string page = pageOf(pictureOf({"rw", "bg"}), settings);
    EXPECT_TRUE(testing::sameBytes(page, "<html>\r\n<head><title>t</title></head>\r\n<body>\r\n" + c.body))
        << "omitReturns " << c.omitReturns;
  }
}

}  // namespace
}  // namespace qv
