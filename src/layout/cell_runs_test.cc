// The runs and rectangles the walk finds, written as "[x:cLENGTH^SPAN ...]"
// per pixel row: "[0:a3^2][][0:a1 1:a1 2:a1]" is a run of three a's two rows
// high, a row left without cells, and a last row of single pixels.
#include "layout/cell_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "layout/tile_grid.h"
#include "support/layout_pages.h"

namespace qv::layout {
namespace {

// The walk reads words in memory: a picture's words, top row first.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

Picture pictureOf(std::initializer_list<std::string_view> rows) {
  const PixelImage image = testing::pictureOf(rows);
  return {image.width, image.height, testing::allRows(image)};
}

// Appends one run of a pixel row to its text; first tells whether it is the
// row's first.
void appendRun(std::string& text, bool& first, int32_t x, uint32_t colour, int32_t length, int32_t rowSpan) {
  if (!first) text += " ";
  first = false;
  text.append(std::to_string(x)).append(":").append(1, static_cast<char>(colour)).append(std::to_string(length));
  if (rowSpan > 1) text.append("^").append(std::to_string(rowSpan));
}

class RunRecorder {
 public:
  void rowStart(int32_t) {
    text += "[";
    first = true;
  }
  void rowEnd(int32_t) { text += "]"; }
  void cell(int32_t x, uint32_t colour, int32_t length, int32_t rowSpan) {
    appendRun(text, first, x, colour, length, rowSpan);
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
  settings.filterValue = static_cast<unsigned char>(r.filter);
  settings.minRunWidth = r.minRunWidth;
  return RunRules::from(settings);
}

// Walks the width x height stretch of the picture from (x0, y0).
std::string runsOf(const Picture& image, const RunRules& rules, int32_t x0 = 0, int32_t y0 = 0, int32_t width = -1,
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

Picture withFourthByte(Picture image, size_t index) {
  image.pixels[index] |= 0x01000000;
  return image;
}

TEST(CellRuns, RunsAndRectangles) {
  struct Case {
    const char* what;
    Picture picture;
    Rules rules;
    std::string runs;
  };
  const Picture square = pictureOf({"aaa", "aaa", "aaa"});
  const Picture pairAndOne = pictureOf({"eea", "eea", "eea"});
  const std::vector<Case> cases = {
      // clang-format off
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
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(runsOf(c.picture, rulesOf(c.rules)), c.runs) << c.what;
}

// A tile inside a larger picture: its runs stop at its right edge and its
// rectangles above its last row, whatever the neighbours hold.
TEST(CellRuns, StaysInsideItsTile) {
  const Picture picture = pictureOf({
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
  // The most negative sizes: nothing below them to count.
  recorder.text.clear();
  tile.width = INT32_MIN;
  tile.height = 1;
  walkTile(tile, rulesOf({.compression = true, .doctypeFix = true}), recorder);
  tile.width = 2;
  tile.height = INT32_MIN;
  walkTile(tile, rulesOf({.compression = true, .doctypeFix = true}), recorder);
  EXPECT_EQ(recorder.text, "[]");
}

// Columns of a 2, 4 and 3 pixels high from the top, and a fourth down to the
// last row of a tile of eight: the rows that can join are 1 to 6.
TEST(CellRuns, VerticalRun) {
  const Picture picture = pictureOf({"aaaa", "aaaa", "eaaa", "eaea", "eeea", "eeea", "eeea", "eeea"});
  const TileView tile{picture.pixels.data(), 4, nullptr, 4, 8};
  struct Case {
    int32_t m, x, length, span;
  };
  const std::vector<Case> cases = {
      // clang-format off
      {0, 0, 1, 2}, {0, 1, 1, 4}, {0, 2, 1, 3},
      {0, 3, 1, 7},                              // stopped by the last row only
      {0, 0, 3, 2}, {0, 1, 2, 3}, {0, 1, 3, 3},  // the shortest column
      {3, 3, 1, 4},
      {5, 3, 1, 2}, {6, 3, 1, 1}, {7, 3, 1, 1},  // the last two rows never grow
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(verticalRun(tile, 'a', c.m, c.x, c.length), c.span)
        << "from row " << c.m << ", column " << c.x << ", " << c.length << " wide";
  }
}

// The walk as first described: one coverage word per pixel of the whole
// picture, every pixel of a run marked, each column of a run measured on its
// own with its coverage. The walk above keeps one tile's coverage, marks only
// below a run's row and measures all columns at once; the runs must be the same.
std::string referenceRuns(const Picture& image, const RunRules& rules, int32_t blockSize) {
  std::vector<int32_t> coverage(image.pixels.size(), 0);
  const auto columnHeight = [&](uint32_t colour, int64_t index, int64_t row, int64_t step, int64_t rowLimit) {
    int32_t result = 1;
    int64_t examined = row + 1;
    if (examined >= rowLimit - 1) return 1;
    index += step;
    while (image.pixels[static_cast<size_t>(index)] == colour && coverage[static_cast<size_t>(index)] == 0) {
      ++result;
      index += step;
      if (++examined == rowLimit - 1) break;
    }
    return result;
  };
  std::string out;
  const int32_t columns = (image.width + blockSize - 1) / blockSize;
  const int32_t rows = (image.height + blockSize - 1) / blockSize;
  for (int32_t k = 0; k < rows; ++k) {
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t width = std::min(blockSize, image.width - c * blockSize);
      const int32_t height = std::min(blockSize, image.height - k * blockSize);
      out += "|";
      for (int32_t m = 0; m < height; ++m) {
        out += "[";
        bool first = true;
        const int64_t row = int64_t{k} * blockSize + m;
        for (int32_t x = 0; x < width;) {
          const int64_t index = row * image.width + int64_t{c} * blockSize + x;
          if (coverage[static_cast<size_t>(index)] != 0) {
            ++x;
            continue;
          }
          const uint32_t colour = image.pixels[static_cast<size_t>(index)];
          int32_t length = 1;
          const int32_t limit = rules.doctypeFix ? width - 1 : width;
          while (x + length < limit && image.pixels[static_cast<size_t>(index + length)] == colour &&
                 coverage[static_cast<size_t>(index + length)] == 0) {
            ++length;
          }
          if (rules.tableMode && m == height - 1) length = 1;
          int32_t span = 1;
          if (rules.compress && rules.mayGrow(x, length, colour, width)) {
            span = INT32_MAX;
            for (int32_t t = 0; t < length; ++t) {
              coverage[static_cast<size_t>(index + t)] = 1;
              span = std::min(span, columnHeight(colour, index + t, row, image.width, int64_t{k} * blockSize + height));
            }
            if (span > 1) {
              for (int32_t r = 0; r < span; ++r) {
                for (int32_t t = 0; t < length; ++t) coverage[static_cast<size_t>(index + r * image.width + t)] = 1;
              }
            }
          }
          appendRun(out, first, x, colour, length, span);
          x += length;
        }
        out += "]";
      }
    }
  }
  return out;
}

TEST(CellRuns, SameAsTheWholePictureWalk) {
  std::mt19937 random(56);
  for (int i = 0; i < 2000; ++i) {
    Picture image;
    image.width = static_cast<int32_t>(random() % 14 + 1);
    image.height = static_cast<int32_t>(random() % 14 + 1);
    const auto colours = static_cast<uint32_t>(random() % 3 + 1);
    for (int32_t p = 0; p < image.width * image.height; ++p) {
      const bool copyAbove = random() % 3 == 0 && p >= image.width;
      image.pixels.push_back(copyAbove ? image.pixels[static_cast<size_t>(p - image.width)]
                                       : static_cast<uint32_t>('a' + random() % colours));
    }
    RunRules rules;
    rules.tableMode = random() % 4 != 0;
    rules.compress = rules.tableMode && random() % 4 != 0;
    rules.doctypeFix = rules.tableMode && random() % 2 == 0;
    rules.filterOn = rules.tableMode && random() % 3 == 0;
    rules.filterValue = static_cast<uint32_t>('a' + random() % colours);
    rules.minRunWidth = static_cast<int32_t>(random() % 5) - 1;
    const int32_t blockSize = static_cast<int32_t>(random() % 9 + 1);

    const TileGrid grid = TileGrid::of(image.width, image.height, blockSize);
    std::string runs;
    for (int32_t k = 0; k <= grid.lastRow; ++k) {
      for (int32_t c = 0; c <= grid.lastColumn; ++c) {
        const Tile tile = grid.tile(k, c);
        std::vector<uint8_t> coverage(static_cast<size_t>(tile.width * tile.height));
        const TileView view{image.pixels.data() + tile.originY * image.width + tile.originX, image.width,
                            coverage.data(), tile.width, tile.height};
        RunRecorder recorder;
        walkTile(view, rules, recorder);
        runs += "|" + recorder.text;
      }
    }
    ASSERT_EQ(runs, referenceRuns(image, rules, blockSize))
        << image.width << " x " << image.height << " in tiles of " << blockSize << ", table " << rules.tableMode
        << " compress " << rules.compress << " fix " << rules.doctypeFix << " filter " << rules.filterOn << " "
        << rules.filterValue << " minRunWidth " << rules.minRunWidth;
  }
}

}  // namespace
}  // namespace qv::layout
