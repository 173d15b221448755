// The runs and rectangles the walk finds, written as "[x:cLENGTH^SPAN ...]"
// per pixel row: "[0:a3^2][][0:a1 1:a1 2:a1]" is a run of three a's two rows
// high, a row left without cells, and a last row of single pixels.
#include "layout/cell_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/layout_test_support.h"

namespace qv::layout {
namespace {

using qv::testing::pictureOf;

class RunRecorder {
 public:
  void rowStart(int32_t) { text += "["; first = true; }
  void rowEnd(int32_t) { text += "]"; }
  void cell(int32_t x, uint32_t colour, int32_t length, int32_t rowSpan) {
    if (!first) text += " ";
    first = false;
    text += std::to_string(x) + ":" + static_cast<char>(colour) + std::to_string(length);
    if (rowSpan > 1) text += "^" + std::to_string(rowSpan);
  }
  std::string text;
  bool first = true;
};

struct Rules {
  bool css = false;
  bool compression = false;
  bool doctypeFix = false;
  bool filterOn = false;
  char filter = 'a';
  int32_t minRunWidth = 0;
};

RunRules rulesOf(const Rules& r) {
  RunSettings settings = qv::testing::plainTableSettings();
  settings.cssMode = r.css;
  settings.compression = r.compression;
  settings.doctypeFix = r.doctypeFix;
  settings.filterOn = r.filterOn;
  settings.filterValue = r.filter;
  settings.minRunWidth = r.minRunWidth;
  return RunRules::from(settings);
}

// Walks the part of the picture from (x0, y0) that is width x height.
std::string runsOf(const PixelImage& image, const RunRules& rules, int32_t x0 = 0, int32_t y0 = 0, int32_t width = -1,
                   int32_t height = -1) {
  TileView tile;
  tile.width = width < 0 ? image.width : width;
  tile.height = height < 0 ? image.height : height;
  tile.stride = image.width;
  tile.pixels = image.pixels.data() + y0 * image.width + x0;
  std::vector<uint8_t> coverage(static_cast<size_t>(tile.width * tile.height));
  tile.coverage = coverage.data();
  RunRecorder recorder;
  walkTile(tile, rules, recorder);
  return recorder.text;
}

PixelImage withFourthByte(PixelImage image, size_t index) {
  image.pixels[index] |= 0x01000000;
  return image;
}

TEST(CellRuns, RunsAndRectangles) {
  struct Case {
    const char* what;
    PixelImage picture;
    Rules rules;
    std::string runs;
  };
  const PixelImage square = pictureOf({"aaa", "aaa", "aaa"});
  const PixelImage pairAndOne = pictureOf({"eea", "eea", "eea"});
  const std::vector<Case> cases = {
      {"square, no rectangle without compression", square, {}, "[0:a3][0:a3][0:a1 1:a1 2:a1]"},
      {"square compressed", square, {.compression = true}, "[0:a3^2][][0:a1 1:a1 2:a1]"},
      {"square compressed, DOCTYPE fix", square, {.compression = true, .doctypeFix = true},
       "[0:a2^2 2:a1][2:a1][0:a1 1:a1 2:a1]"},
      {"the last two rows never grow", pictureOf({"aaa", "aaa"}), {.compression = true}, "[0:a3][0:a1 1:a1 2:a1]"},
      {"a run in the second-to-last row does not grow", pictureOf({"ae", "ce", "dd", "dd"}), {.compression = true},
       "[0:a1 1:e1^2][0:c1][0:d2][0:d1 1:d1]"},
      {"columns of 2, 4 and 3 give a span of 2; the rest are runs of their own",
       pictureOf({"aaa", "aaa", "eaa", "eae", "eee", "eee"}), {.compression = true},
       "[0:a3^2][][0:e1^3 1:a2][1:a1 2:e1^2][1:e1][0:e1 1:e1 2:e1]"},
      {"a run stops before a covered pixel", pictureOf({"ea", "aa", "aa", "xx"}), {.compression = true},
       "[0:e1 1:a1^3][0:a1^2][][0:x1 1:x1]"},
      {"the filter colour alone grows, others merge sideways", pairAndOne, {.filterOn = true},
       "[0:e2 2:a1^2][0:e2][0:e1 1:e1 2:a1]"},
      {"the DOCTYPE fix alone: everything but the last column grows", pairAndOne,
       {.compression = true, .doctypeFix = true}, "[0:e2^2 2:a1][2:a1][0:e1 1:e1 2:a1]"},
      {"filter colour and DOCTYPE fix: both tests", pairAndOne, {.compression = true, .doctypeFix = true, .filterOn = true},
       "[0:e2 2:a1][0:e2 2:a1][0:e1 1:e1 2:a1]"},
      {"only runs longer than minRunWidth grow", pictureOf({"aae", "aae", "aae"}),
       {.compression = true, .minRunWidth = 1}, "[0:a2^2 2:e1][2:e1][0:a1 1:a1 2:e1]"},
      {"minRunWidth above the tile width: nothing grows", square, {.compression = true, .minRunWidth = 5},
       "[0:a3][0:a3][0:a1 1:a1 2:a1]"},
      {"a negative minRunWidth lets every run grow", square, {.compression = true, .minRunWidth = -1},
       "[0:a3^2][][0:a1 1:a1 2:a1]"},
      {"CSS: runs as long as the colours allow, no rectangles", square,
       {.css = true, .compression = true, .doctypeFix = true, .filterOn = true}, "[0:a3][0:a3][0:a3]"},
      {"the whole pixel word is compared", withFourthByte(pictureOf({"aa", "aa", "aa"}), 1), {},
       "[0:a1 1:a1][0:a2][0:a1 1:a1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(runsOf(c.picture, rulesOf(c.rules)), c.runs) << c.what;
}

// A tile inside a larger picture: its runs stop at its right edge and its
// rectangles above its last row, whatever the neighbours hold.
TEST(CellRuns, StaysInsideItsTile) {
  const PixelImage picture = pictureOf({
      "zzzzz",
      "zaaaa",
      "zaaaa",
      "zaaaa",
      "zaaaa",
  });
  EXPECT_EQ(runsOf(picture, rulesOf({.compression = true}), 1, 1, 3, 3), "[0:a3^2][][0:a1 1:a1 2:a1]");
  EXPECT_EQ(runsOf(picture, rulesOf({.css = true}), 1, 0, 2, 2), "[0:z2][0:a2]");
}

TEST(CellRuns, TilesWithoutPixels) {
  TileView tile;  // no pixels, no coverage: nothing may be read
  RunRecorder recorder;
  tile.width = 0;
  tile.height = 2;
  walkTile(tile, rulesOf({.compression = true}), recorder);
  tile.width = -4;
  walkTile(tile, rulesOf({.compression = true}), recorder);
  tile.width = 3;
  tile.height = -1;
  walkTile(tile, rulesOf({}), recorder);
  EXPECT_EQ(recorder.text, "[][][][]");
}

TEST(CellRuns, VerticalRun) {
  const PixelImage column = pictureOf({"a", "a", "a", "e", "a", "a", "a", "a"});
  std::vector<uint8_t> coverage(8);
  TileView tile{column.pixels.data(), 1, coverage.data(), 1, 8};
  struct Case {
    int32_t m, atMost, height;
  };
  const std::vector<Case> cases = {
      {0, 100, 3},  // stops at the e
      {4, 100, 3},  // rows 5 and 6 join; the last row never
      {5, 100, 2}, {6, 100, 1}, {7, 100, 1},  // the last two rows never grow
      {0, 2, 2},                               // looks no further than asked
      {4, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verticalRun(tile, 'a', c.m, 0, c.atMost), c.height) << "from row " << c.m << " at most " << c.atMost;
  }
  coverage[6] = 1;
  EXPECT_EQ(verticalRun(tile, 'a', 4, 0, 100), 2) << "stops at a covered pixel";
}

}  // namespace
}  // namespace qv::layout
