// Random small pictures under random settings: the page is read back the way
// a browser lays it out (tables placing their cells in a grid, floated
// divisions filling their lines), and must draw the picture exactly, with
// every element closed and the title escaped.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/layout_pages.h"
#include "support/page_reading.h"

namespace qv {
namespace {

// Pictures of a few colours with many repeats to the left and above, so that
// runs and rectangles of every shape turn up.
PixelImage randomPicture(std::mt19937& random, std::vector<uint32_t>& palette) {
  struct {
    int32_t width, height;
    std::vector<uint32_t> pixels;
  } image;
  image.width = static_cast<int32_t>(random() % 12 + 1);
  image.height = static_cast<int32_t>(random() % 12 + 1);
  palette.clear();
  const size_t colours = random() % 4 + 1;
  for (size_t i = 0; i < colours; ++i) palette.push_back(random() % 4 == 0 ? 0xFFFFFF : random() & 0xFFFFFF);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const unsigned choice = random() % 8;
      if (choice < 3 && x > 0) {
        image.pixels.push_back(image.pixels.back());
      } else if (choice < 6 && y > 0) {
        image.pixels.push_back(image.pixels[image.pixels.size() - static_cast<size_t>(image.width)]);
      } else {
        image.pixels.push_back(palette[random() % palette.size()]);
      }
    }
  }
  return testing::imageOfWords(image.width, image.height, std::move(image.pixels));
}

RunSettings randomSettings(std::mt19937& random, const std::vector<uint32_t>& palette, bool css) {
  RunSettings settings = css ? testing::cssSettings() : testing::plainTableSettings();
  const auto flag = [&] { return random() % 2 == 0; };
  settings.scale = static_cast<int32_t>(random() % 3 + 1);
  settings.blockSize = random() % 5 == 0 ? 56 : static_cast<int32_t>(random() % 8 + 1);
  settings.compression = flag();
  settings.doctypeFix = flag();
  settings.filterOn = flag();
  settings.filterValue = static_cast<int32_t>(palette[random() % palette.size()]);
  settings.minRunWidth = static_cast<int32_t>(random() % 6) - 1;
  settings.transparency = flag();
  settings.backgroundValue = static_cast<int32_t>(flag() ? palette[random() % palette.size()] : 0xFFFFFF);
  std::snprintf(settings.backgroundText, sizeof settings.backgroundText, "%.6x",
                static_cast<unsigned>(settings.backgroundValue));
  settings.omitReturns = flag();
  settings.fullHeader = flag();
  settings.strictCss = flag();
  return settings;
}

std::string describe(const PixelImage& image, const RunSettings& s) {
  return ::testing::PrintToString(image.width) + "x" + ::testing::PrintToString(image.height) + " scale " +
         std::to_string(s.scale) + " block " + std::to_string(s.blockSize) + " compression " +
         std::to_string(s.compression) + " fix " + std::to_string(s.doctypeFix) + " filter " +
         std::to_string(s.filterOn) + " minRunWidth " + std::to_string(s.minRunWidth) + " transparency " +
         std::to_string(s.transparency) + " omitReturns " + std::to_string(s.omitReturns);
}

// Titles with the characters that must be escaped, and without.
std::string randomTitle(std::mt19937& random) {
  const char letters[] = "ab.&<>\"' ~;#";
  std::string title;
  for (size_t n = random() % 8; n > 0; --n) title += letters[random() % (sizeof letters - 1)];
  return title;
}

TEST(PageReconstruction, TablePagesDrawThePicture) {
  std::mt19937 random(20261222);
  std::vector<uint32_t> palette;
  for (int i = 0; i < 600; ++i) {
    const PixelImage image = randomPicture(random, palette);
    const RunSettings settings = randomSettings(random, palette, false);
    const std::string title = randomTitle(random);
    SCOPED_TRACE(describe(image, settings));
    ASSERT_EQ(testing::pageFault(image, settings, title, testing::pageOf(image, settings, title.c_str())), "");
  }
}

TEST(PageReconstruction, CssPagesDrawThePicture) {
  std::mt19937 random(7);
  std::vector<uint32_t> palette;
  for (int i = 0; i < 300; ++i) {
    const PixelImage image = randomPicture(random, palette);
    const RunSettings settings = randomSettings(random, palette, true);
    const std::string title = randomTitle(random);
    SCOPED_TRACE(describe(image, settings));
    ASSERT_EQ(testing::pageFault(image, settings, title, testing::pageOf(image, settings, title.c_str())), "");
  }
}

// The reading finds the faults it is there for: each page here is a good
// page with one thing broken.
TEST(PageReconstruction, TheReadingFindsBrokenPages) {
  const PixelImage image = testing::pictureOf({"rrb", "rrb", "gww"});
  RunSettings table = testing::plainTableSettings();
  table.compression = true;
  table.transparency = true;
  RunSettings tiled = table;
  tiled.blockSize = 2;
  RunSettings css = testing::cssSettings();
  css.blockSize = 2;
  const auto broken = [&](const RunSettings& settings, const std::string& from, const std::string& to) {
    std::string page = testing::pageOf(image, settings, "a&b");
    const size_t at = page.find(from);
    EXPECT_NE(at, std::string::npos) << from << " not in\n" << page;
    if (at != std::string::npos) page.replace(at, from.size(), to);
    return testing::pageFault(image, settings, "a&b", page);
  };
  EXPECT_EQ(testing::pageFault(image, table, "a&b", testing::pageOf(image, table, "a&b")), "");
  EXPECT_EQ(testing::pageFault(image, tiled, "a&b", testing::pageOf(image, tiled, "a&b")), "");
  EXPECT_EQ(testing::pageFault(image, css, "a&b", testing::pageOf(image, css, "a&b")), "");
  const struct {
    const RunSettings& settings;
    std::string from, to;
  } cases[] = {
      // clang-format off
      {table, "a&amp;b", "a&b"},                            // an unescaped title
      {table, "colspan=2 rowspan=2", "colspan=2"},          // a pixel left out
      {table, "rowspan=2", "rowspan=3"},                    // a cell over another row
      {table, "bgcolor=#0000ff", "bgcolor=#0000fe"},        // a wrong colour
      {table, "<td width=1></td>", "<td width=1 bgcolor=#ffffff></td>"},  // a background cell coloured
      {table, "</tr>\r\n</table>", "</table>"},          // a row not closed
      {tiled, "</table></td>\r\n<td", "</td>\r\n<td"},  // a tile table not closed
      {tiled, "<table width=2 height=2", "<table width=2 height=4"},      // a wrong size
      {css, "width:2px;background:#ff0000", "width:1px;background:#ff0000"},  // a line not filled
      {css, "<div style=\"clear:both\"></div>", ""},      // the tile rows not separated
      {css, "</div></div>", "</div>"},                     // a wrapper not closed
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_NE(broken(c.settings, c.from, c.to), "") << c.from << " -> " << c.to;
}

}  // namespace
}  // namespace qv
