// Whole pages written into memory, byte for byte.
#include "layout/write_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "layout/cell_markup.h"
#include "layout/page_cuts.h"
#include "layout/threaded_writer.h"
#include "layout/tile_grid.h"
#include "platform/grid_writes.h"
#include "support/byte_comparison.h"
#include "support/layout_pages.h"
#include "support/refusing_threads.h"

namespace qv {
namespace {

using testing::crLf;
using testing::cssSettings;
using testing::pageOf;
using testing::pictureOf;
using testing::plainTableSettings;

constexpr const char* kHead = "<html>\r\n<head><title>t</title></head>\r\n<body>\r\n";

// Red, red, blue in every row: the red pair becomes one cell two rows high,
// stopping before the last column (DOCTYPE fix) and above the last row.
TEST(WriteLayout, TableExampleWithDoctypeFix) {
  RunSettings settings = plainTableSettings();
  settings.compression = true;
  settings.doctypeFix = true;
  EXPECT_TRUE(testing::sameBytes(pageOf(pictureOf({"rrb", "rrb", "rrb"}), settings),
                                 std::string(kHead) + crLf(R"(<table width=3 height=3 cellpadding=0 cellspacing=0>
<tr width=3 height=1>
<td width=2 colspan=2 rowspan=2 bgcolor=#ff0000></td>
<td width=1 bgcolor=#0000ff></td>
</tr>
<tr width=3 height=1>
<td width=1 bgcolor=#0000ff></td>
</tr>
<tr width=3 height=1>
<td width=1 bgcolor=#ff0000></td>
<td width=1 bgcolor=#ff0000></td>
<td width=1 bgcolor=#0000ff></td>
</tr>
</table>
</body>
</html>)")));
}

// Without the fix the blue column grows too, and the second row is left
// with no cell at all.
TEST(WriteLayout, TableExampleWithoutDoctypeFix) {
  RunSettings settings = plainTableSettings();
  settings.compression = true;
  EXPECT_TRUE(testing::sameBytes(pageOf(pictureOf({"rrb", "rrb", "rrb"}), settings),
                                 std::string(kHead) + crLf(R"(<table width=3 height=3 cellpadding=0 cellspacing=0>
<tr width=3 height=1>
<td width=2 colspan=2 rowspan=2 bgcolor=#ff0000></td>
<td width=1 rowspan=2 bgcolor=#0000ff></td>
</tr>
<tr width=3 height=1>
</tr>
<tr width=3 height=1>
<td width=1 bgcolor=#ff0000></td>
<td width=1 bgcolor=#ff0000></td>
<td width=1 bgcolor=#0000ff></td>
</tr>
</table>
</body>
</html>)")));
}

// The white run is transparent: its style ends in "px" after the width.
TEST(WriteLayout, CssExample) {
  RunSettings settings = cssSettings();
  settings.scale = 2;
  settings.transparency = true;
  // clang-format off
  EXPECT_TRUE(testing::sameBytes(pageOf(pictureOf({"rww", "bbb"}), settings), std::string(kHead) + crLf(R"(<div style="width:6px;height:4px;background:#fff;color:#000;font-size:1px;line-height:1px;padding:0;margin:0 auto">

<div style="float:left;height:2px;width:2px;background:#ff0000">.</div>
<div style="float:left;height:2px;width:4px">.</div>
<div style="float:left;height:2px;width:6px;background:#0000ff">.</div>

</div>
</body>
</html>)")));
  // clang-format on
}

TEST(WriteLayout, OneColourSquareCompressed) {
  const std::string table = "<table width=3 height=3 cellpadding=0 cellspacing=0>\r\n";
  const std::string row = "<tr width=3 height=1>\r\n";
  const std::string pixel = "<td width=1 bgcolor=#000000></td>\r\n";
  const std::string lastRow = row + pixel + pixel + pixel + "</tr>\r\n";
  const std::string end = "</table>\r\n</body>\r\n</html>";
  const std::vector<std::pair<bool, std::string>> cases = {
      // One run of three, two rows high; the second row has no cells.
      {false, table + row + "<td width=3 colspan=3 rowspan=2 bgcolor=#000000></td>\r\n</tr>\r\n" + row + "</tr>\r\n" +
                  lastRow + end},
      // A run of two, two rows high, and the last column on its own in both rows.
      {true, table + row + "<td width=2 colspan=2 rowspan=2 bgcolor=#000000></td>\r\n" + pixel + "</tr>\r\n" + row +
                 pixel + "</tr>\r\n" + lastRow + end},
  };
  for (const auto& [doctypeFix, body] : cases) {
    RunSettings settings = plainTableSettings();
    settings.compression = true;
    settings.doctypeFix = doctypeFix;
    EXPECT_TRUE(testing::sameBytes(pageOf(pictureOf({"kkk", "kkk", "kkk"}), settings), kHead + body))
        << "doctypeFix " << doctypeFix;
  }
}

// Pictures without pixels still get their frame; negative sizes are written
// with their sign and nothing of the (empty) pixel array is read. The most
// negative sizes a header can give leave no room below them: every size
// counted from them (the last column, the last rows) is counted in 64 bits.
TEST(WriteLayout, PicturesWithoutPixels) {
  struct Case {
    int32_t width, height;
    bool css;
    std::string body;
    bool doctypeFix = false;
  };
  const std::string cssDivisionEnd =
      "px;background:#fff;color:#000;font-size:1px;line-height:1px;padding:0;margin:0 auto\">\r\n\r\n";
  const std::vector<Case> cases = {
      // clang-format off
      {0, 2, false,
       "<table width=0 height=4 cellpadding=0 cellspacing=0>\r\n<tr width=0 height=2>\r\n</tr>\r\n"
       "<tr width=0 height=2>\r\n</tr>\r\n</table>\r\n</body>\r\n</html>"},
      {3, 0, false, "<table width=6 height=0 cellpadding=0 cellspacing=0>\r\n</table>\r\n</body>\r\n</html>"},
      {-3, 1, false,
       "<table width=-6 height=2 cellpadding=0 cellspacing=0>\r\n<tr width=-6 height=2>\r\n</tr>\r\n"
       "</table>\r\n</body>\r\n</html>"},
      {2, -5, false, "<table width=4 height=-10 cellpadding=0 cellspacing=0>\r\n</table>\r\n</body>\r\n</html>"},
      {-3, -5, true, "<div style=\"width:-6px;height:-10" + cssDivisionEnd + "\r\n</div>\r\n</body>\r\n</html>"},
      {0, 1, true, "<div style=\"width:0px;height:2" + cssDivisionEnd + "\r\n</div>\r\n</body>\r\n</html>"},
      {INT32_MIN, 1, false,
       "<table width=-4294967296 height=2 cellpadding=0 cellspacing=0>\r\n<tr width=-4294967296 height=2>\r\n</tr>\r\n"
       "</table>\r\n</body>\r\n</html>",
       true},
      {1, INT32_MIN, false, "<table width=2 height=-4294967296 cellpadding=0 cellspacing=0>\r\n</table>\r\n</body>\r\n</html>",
       true},
      {INT32_MIN, INT32_MIN, true,
       "<div style=\"width:-4294967296px;height:-4294967296" + cssDivisionEnd + "\r\n</div>\r\n</body>\r\n</html>"},
  };
  // clang-format on
  for (const Case& c : cases) {
    RunSettings settings = c.css ? cssSettings() : plainTableSettings();
    settings.scale = 2;
    settings.compression = !c.css;
    settings.doctypeFix = c.doctypeFix;
    PixelImage image;
    image.width = c.width;
    image.height = c.height;
    EXPECT_TRUE(testing::sameBytes(pageOf(image, settings), kHead + c.body))
        << c.width << " x " << c.height << " css " << c.css;
  }
}

// Sizes and spans are written in full, past five digits and past 32 bits.
TEST(WriteLayout, LongNumbers) {
  RunSettings settings = plainTableSettings();
  settings.scale = INT32_MAX;
  EXPECT_TRUE(testing::sameBytes(
      pageOf(pictureOf({"rr", "gb"}), settings),
      std::string(kHead) + crLf(R"(<table width=4294967294 height=4294967294 cellpadding=0 cellspacing=0>
<tr width=4294967294 height=2147483647>
<td width=4294967294 colspan=2 bgcolor=#ff0000></td>
</tr>
<tr width=4294967294 height=2147483647>
<td width=2147483647 bgcolor=#00ff00></td>
<td width=2147483647 bgcolor=#0000ff></td>
</tr>
</table>
</body>
</html>)")));

  settings.scale = 100000;
  settings.blockSize = 1;
  const std::string tiled = pageOf(pictureOf({"rg"}), settings);
  EXPECT_NE(tiled.find("<table align=center width=200000 height=100000 "), std::string::npos) << tiled;
  EXPECT_NE(tiled.find("<tr align=left><td width=100000 height=100000>\r\n"), std::string::npos) << tiled;
}

// The writer copies one-pixel cells from a template of its own: on a page
// they must read as the markup writes them, whatever the scale, mode,
// transparency or line ends, and for words that have no six-digit colour.
TEST(WriteLayout, OnePixelCellsReadAsTheMarkupWritesThem) {
  // No two neighbours alike, so that every cell is one pixel; white is the
  // background, 0x1000000 a word of seven digits.
  const std::vector<uint32_t> words = {0xFFFFFF, 0x000000, 0x123456,  0xFFFFFF, 0x1000000, 0xABCDEF,   0x00FF00,
                                       0x0000FF, 0xFFFFFF, 0xFFFFFE,  0x000001, 0xFFFFFF,  0xFF000000, 0x102030,
                                       0xFFFFFF, 0xFEDCBA, 0x1000000, 0x000000, 0xF0F0F0,  0xFFFFFF,   0x0F0F0F};
  const PixelImage image = testing::imageOfWords(7, 3, words);
  for (const bool css : {false, true}) {
    for (const int32_t scale : {1, 3, 100000, INT32_MAX}) {
      for (const bool transparency : {false, true}) {
        for (const bool omitReturns : {false, true}) {
          for (const bool strict : {false, true}) {
            RunSettings settings = css ? cssSettings() : plainTableSettings();
            settings.scale = scale;
            settings.transparency = transparency;
            settings.omitReturns = omitReturns;
            settings.strictCss = strict;
            const layout::CellMarkup markup(settings, image.width);
            std::string rows;
            for (int32_t y = 0; y < image.height; ++y) {
              rows += markup.rowStart(image.width).view();
              for (int32_t x = 0; x < image.width; ++x) {
                std::vector<char> cell(layout::CellMarkup::kCellRoom);
                const char* end = markup.appendCell(cell.data(), cell.data() + cell.size(),
                                                    words[static_cast<size_t>(int64_t{y} * image.width + x)], 1, 1);
                rows.append(cell.data(), static_cast<size_t>(end - cell.data()));
              }
              rows += markup.rowEnd();
            }
            const std::string page = pageOf(image, settings);
            EXPECT_NE(page.find(rows), std::string::npos)
                << "css " << css << " scale " << scale << " transparency " << transparency << " omitReturns "
                << omitReturns << " " << strict << "\n"
                << page;
          }
        }
      }
    }
  }
}

class RecordedProgress final : public LayoutProgress {
 public:
  void tileRowsDone(int64_t done, int64_t total) override { calls.emplace_back(done, total); }
  std::vector<std::pair<int64_t, int64_t>> calls;
};

TEST(WriteLayout, TellsProgressAfterEachTileRow) {
  RunSettings settings = plainTableSettings();
  settings.blockSize = 2;
  const PixelImage image = pictureOf({"rgb", "rgb", "rgb", "rgb", "rgb"});  // three tile rows of two tiles
  testing::StringWriter writer;
  Sink sink(writer);
  RecordedProgress progress;
  ASSERT_TRUE(writeLayout(image, settings, "t", sink, &progress));
  const std::vector<std::pair<int64_t, int64_t>> expected = {{1, 3}, {2, 3}, {3, 3}};
  EXPECT_EQ(progress.calls, expected);
}

TEST(WriteLayout, ReportsAWriteThatFails) {
  const PixelImage image = pictureOf({"rgb", "bgr"});
  const std::string whole = pageOf(image, plainTableSettings());
  for (size_t room : {size_t{0}, size_t{10}, whole.size() - 1}) {
    testing::FullDiskWriter writer(room);
    Sink sink(writer, 16);
    EXPECT_FALSE(writeLayout(image, plainTableSettings(), "t", sink)) << "room " << room;
  }
  testing::FullDiskWriter writer(whole.size());
  Sink sink(writer, 16);
  EXPECT_TRUE(writeLayout(image, plainTableSettings(), "t", sink));
  EXPECT_TRUE(testing::sameBytes(writer.bytes, whole));
}

// The page goes out while it is made, not in one piece at the end.
TEST(WriteLayout, StreamsThroughTheSink) {
  std::vector<uint32_t> words;
  for (int i = 0; i < 200 * 200; ++i) words.push_back(static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF);
  const PixelImage image = testing::imageOfWords(200, 200, std::move(words));
  testing::StringWriter writer;
  Sink sink(writer, 4096);
  ASSERT_TRUE(writeLayout(image, plainTableSettings(), "t", sink));
  EXPECT_GT(writer.writes, 100);
  EXPECT_TRUE(testing::sameBytes(writer.bytes, pageOf(image, plainTableSettings())));
}

// Pictures of noise with flat areas in them (runs, rectangles, the filter
// colour black and the background white), top-down.
std::vector<uint32_t> mixedWords(int32_t width, int32_t height, uint32_t seed) {
  std::vector<uint32_t> words;
  uint32_t state = seed;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int area = (x / 23 + y / 17) % 4;
      uint32_t colour = state >> 8;                                     // noise
      if (area == 1) colour = 0x000000;                                 // flat black
      if (area == 2) colour = 0xFFFFFF;                                 // flat white
      if (area == 3) colour = (state >> 28) & 1 ? 0x336699 : 0xFFFFFF;  // two colours
      words.push_back(colour);
    }
  }
  return words;
}

PixelImage mixedPicture(int32_t width, int32_t height, uint32_t seed) {
  return testing::imageOfWords(width, height, mixedWords(width, height, seed));
}

// A picture of noise alone: no two neighbours alike, so a table page of
// about 35 bytes a pixel, a photo's.
PixelImage noisePicture(int32_t width, int32_t height, uint32_t seed) {
  std::vector<uint32_t> words(static_cast<size_t>(width) * static_cast<size_t>(height));
  uint32_t state = seed;
  for (uint32_t& word : words) {
    state = state * 1664525u + 1013904223u;
    word = state >> 8;
  }
  return testing::imageOfWords(width, height, std::move(words));
}

struct WrittenPage {
  bool ok = false;
  std::string bytes;
  std::vector<std::pair<int64_t, int64_t>> progress;
};

// The page written by up to threads threads, the others started by starter
// (the system's when none is given).
WrittenPage writtenWith(const PixelImage& image, const RunSettings& settings, int threads, size_t sinkSize,
                        ThreadStarter* starter = nullptr) {
  WrittenPage page;
  testing::StringWriter writer;
  RecordedProgress progress;
  SystemThreads system;
  {
    Sink sink(writer, sinkSize);
    page.ok = writeLayout(image, settings, "t&<.bmp", sink, &progress, {threads, starter ? starter : &system});
  }
  page.bytes = std::move(writer.bytes);
  page.progress = std::move(progress.calls);
  return page;
}

// Rows served from a picture held whole, as the file's rows would be: each
// request counted for its rows, some of them slow, so that workers overtake
// one another; from failRow on the rows cannot be read, as after a read error.
class ServedRows final : public RowSource {
 public:
  explicit ServedRows(const PixelImage& whole, int32_t failRow = INT32_MAX)
      : whole_(whole), failRow_(failRow), asked_(static_cast<size_t>(std::max(whole.height, 0))) {}

  bool decodeRows(int32_t top, int32_t count, uint32_t* dest) const override {
    if ((top / std::max(count, 1)) % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(300));
    for (int32_t row = top; row < top + count; ++row) ++asked_[static_cast<size_t>(row)];
    return top + count <= failRow_ && whole_.decodeRows(top, count, dest);
  }

  // True when every row was asked for exactly once since the last call.
  bool eachRowOnce() const {
    bool once = true;
    for (std::atomic<int>& count : asked_) once = count.exchange(0) == 1 && once;
    return once;
  }

 private:
  const PixelImage& whole_;
  int32_t failRow_;
  mutable std::vector<std::atomic<int>> asked_;
};

PixelImage servedFrom(const PixelImage& whole, int32_t failRow = INT32_MAX) {
  PixelImage banded;
  banded.width = whole.width;
  banded.height = whole.height;
  banded.rowSource = std::make_shared<ServedRows>(whole, failRow);
  return banded;
}

// The rows behind a picture that servedFrom() made, for their counts.
const ServedRows& servedRowsOf(const PixelImage& banded) { return static_cast<const ServedRows&>(*banded.rowSource); }

// The page and the progress calls are the same whatever the number of
// threads: pictures cut into stretches of several tile rows, of parts of a
// tile row and of single tiles, under every kind of setting. A picture whose
// rows come slowly and out of step gives the same page, each of its rows
// asked for once.
// One thread for each kPixelsPerPageThread pixels, within the processors
// and the writer's limit; a picture of no pixels (or a header's negative
// sizes) still gets the calling thread.
TEST(WriteLayoutThreads, ThreadsFromThePicturesPixels) {
  constexpr int64_t each = kPixelsPerPageThread;
  const struct {
    int processors;
    int64_t pixels;
    int threads;
  } cases[] = {
      {8, 0, 1},
      {8, -5, 1},
      {8, 640 * 360, 1},
      {8, 2 * each - 1, 1},
      {8, 2 * each, 2},
      {8, 3 * each + 1, 3},
      {2, 4096 * 4096, 2},
      {1, 4096 * 4096, 1},
      {0, 4096 * 4096, 1},
      {64, 4096 * 4096, kMostPageThreads},
      {64, int64_t{1} << 40, kMostPageThreads},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pageThreadsFor(c.processors, c.pixels), c.threads) << c.processors << " processors, " << c.pixels;
  }
}

TEST(WriteLayoutThreads, SamePageForEveryThreadCount) {
  struct Picture {
    int32_t width, height;
  };
  const Picture pictures[] = {
      // clang-format off
      {600, 300},   // tile rows of more than a stretch: cut into parts
      {300, 600},   // tile rows of less: several to a stretch
      {12000, 3},   // one tile row, cut
      {57, 2000},   // tall and narrow, a last tile column of one pixel
      {1, 1},
  };
  // clang-format on
  std::vector<std::pair<std::string, RunSettings>> settingsList;
  settingsList.emplace_back("plain", plainTableSettings());
  RunSettings compressed = plainTableSettings();
  compressed.compression = true;
  compressed.doctypeFix = true;
  settingsList.emplace_back("-z -d", compressed);
  settingsList.emplace_back("-c", cssSettings());
  RunSettings strictCss = cssSettings();
  strictCss.strictCss = true;
  strictCss.omitReturns = true;
  settingsList.emplace_back("-c -s -t", strictCss);
  RunSettings smallTiles = plainTableSettings();
  smallTiles.scale = 3;
  smallTiles.blockSize = 7;
  smallTiles.transparency = true;
  settingsList.emplace_back("-x 3 -g 7 -k", smallTiles);
  RunSettings filtered = plainTableSettings();
  filtered.fullHeader = true;
  filtered.filterOn = true;
  filtered.filterValue = 0x000000;
  filtered.minRunWidth = 1;
  filtered.transparency = true;
  filtered.omitReturns = true;
  settingsList.emplace_back("-a -v 000000 -w 2 -t", filtered);
  RunSettings oneTilePerPixel = compressed;
  oneTilePerPixel.blockSize = 1;
  settingsList.emplace_back("-z -d -g 1", oneTilePerPixel);

  const int machine = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
  for (const Picture& picture : pictures) {
    const PixelImage image = mixedPicture(picture.width, picture.height, 7);
    const PixelImage banded = servedFrom(image);
    const ServedRows& served = servedRowsOf(banded);
    for (const auto& [name, settings] : settingsList) {
      const WrittenPage one = writtenWith(image, settings, 1, 1 << 20);
      ASSERT_TRUE(one.ok);
      for (int threads : {1, 2, 3, 4, machine}) {
        const std::string what = std::to_string(picture.width) + " x " + std::to_string(picture.height) + " " + name +
                                 ", threads " + std::to_string(threads);
        if (threads > 1) {
          const WrittenPage many = writtenWith(image, settings, threads, 1 << 20);
          EXPECT_TRUE(many.ok) << what;
          EXPECT_TRUE(testing::sameBytes(many.bytes, one.bytes)) << what << ": the page differs";
          EXPECT_EQ(many.progress, one.progress) << what;
        }
        const WrittenPage inBands = writtenWith(banded, settings, threads, 1 << 20);
        EXPECT_TRUE(inBands.ok) << what << ", in bands";
        EXPECT_TRUE(testing::sameBytes(inBands.bytes, one.bytes)) << what << ", in bands: the page differs";
        EXPECT_EQ(inBands.progress, one.progress) << what << ", in bands";
        EXPECT_TRUE(served.eachRowOnce()) << what << ", in bands";
      }
    }
  }
}

// Pictures without pixels whose tile row is still cut into stretches (tiles
// of one pixel: a row of 772 makes two), which have no rows to decode: the
// same page on threads as on one.
TEST(WriteLayoutThreads, PicturesWithoutPixels) {
  const std::pair<int32_t, int32_t> sizes[] = {{772, 0}, {5000, 0}, {772, -5}, {-772, 3}};
  for (const auto& [width, height] : sizes) {
    for (const bool css : {false, true}) {
      RunSettings settings = css ? cssSettings() : plainTableSettings();
      settings.blockSize = 1;
      PixelImage image;
      image.width = width;
      image.height = height;
      const WrittenPage one = writtenWith(image, settings, 1, 4096);
      ASSERT_TRUE(one.ok);
      for (int threads : {2, 4}) {
        const std::string what =
            std::to_string(width) + " x " + std::to_string(height) + ", threads " + std::to_string(threads);
        const WrittenPage many = writtenWith(image, settings, threads, 4096);
        EXPECT_TRUE(many.ok) << what;
        EXPECT_TRUE(testing::sameBytes(many.bytes, one.bytes)) << what;
        EXPECT_EQ(many.progress, one.progress) << what;
      }
    }
  }
}

// A page sink that fails part way, with threads making stretches ahead:
// the run ends as a failed write, and what reached the page is the page's
// start; also while workers wait for bands that are slow to come.
TEST(WriteLayoutThreads, AFailingWriteEndsTheRun) {
  const PixelImage image = mixedPicture(700, 400, 3);
  const PixelImage banded = servedFrom(image);
  const std::string whole = writtenWith(image, plainTableSettings(), 1, 1 << 20).bytes;
  for (const PixelImage* picture : {&image, static_cast<const PixelImage*>(&banded)}) {
    for (size_t room : {size_t{0}, size_t{100000}, whole.size() / 2, whole.size() - 1}) {
      for (int threads : {1, 2, 4}) {
        testing::FullDiskWriter writer(room);
        bool ok = true;
        {
          SystemThreads system;
          Sink sink(writer, 4096);
          ok = writeLayout(*picture, plainTableSettings(), "t&<.bmp", sink, nullptr, {threads, &system});
        }
        EXPECT_FALSE(ok) << "room " << room << ", threads " << threads;
        EXPECT_TRUE(testing::sameBytes(writer.bytes, whole.substr(0, writer.bytes.size())));
      }
    }
  }
}

// A thread that cannot be started is done without: the threads that did
// start make the page, down to the calling thread alone, and it is the
// one-thread page, also for a picture decoded in bands.
TEST(WriteLayoutThreads, AThreadThatCannotStartLeavesThePageToTheOthers) {
  const PixelImage image = mixedPicture(700, 400, 5);
  const PixelImage banded = servedFrom(image);
  RunSettings compressed = plainTableSettings();
  compressed.compression = true;
  compressed.doctypeFix = true;
  for (const RunSettings& settings : {plainTableSettings(), compressed, cssSettings()}) {
    const WrittenPage one = writtenWith(image, settings, 1, 1 << 20);
    ASSERT_TRUE(one.ok);
    for (int refused : {1, 2, 3}) {
      for (const PixelImage* picture : {&image, static_cast<const PixelImage*>(&banded)}) {
        const std::string what = "start " + std::to_string(refused) + " refused, css " +
                                 std::to_string(settings.cssMode) + (picture == &banded ? ", in bands" : "");
        testing::RefusingThreads starter(refused);
        const WrittenPage many = writtenWith(*picture, settings, 4, 1 << 20, &starter);
        EXPECT_EQ(starter.started, refused - 1) << what;
        EXPECT_TRUE(many.ok) << what;
        EXPECT_TRUE(testing::sameBytes(many.bytes, one.bytes)) << what;
        EXPECT_EQ(many.progress, one.progress) << what;
        if (picture == &banded) {
          EXPECT_TRUE(servedRowsOf(banded).eachRowOnce()) << what;
        }
      }
    }
  }
}

// Rows that cannot be read (a read error in the bitmap while the page is
// written) end the page as a failed write, whether the first, a middle or
// the last band fails, on one thread or several; what reached the page is
// the page's start.
TEST(WriteLayoutThreads, RowsThatCannotBeReadEndThePage) {
  const PixelImage image = mixedPicture(700, 400, 5);
  const std::string whole = writtenWith(image, plainTableSettings(), 1, 1 << 20).bytes;
  for (const int32_t failRow : {1, 200, 399}) {
    const PixelImage failing = servedFrom(image, failRow);
    for (int threads : {1, 2, 4}) {
      const WrittenPage page = writtenWith(failing, plainTableSettings(), threads, 4096);
      EXPECT_FALSE(page.ok) << "failing from row " << failRow << ", threads " << threads;
      EXPECT_LT(page.bytes.size(), whole.size());
      EXPECT_TRUE(testing::sameBytes(page.bytes, whole.substr(0, page.bytes.size())));
    }
  }
}

// Tiles whose text passes a thread's stretch buffer: each is made into the
// buffer up to there and the rest straight into the page in its turn, so no
// thread hands the page more than its buffer at once, and the page is the
// one-thread page.
TEST(WriteLayoutThreads, TilesLargerThanAStretchBufferGoOutInTheirTurn) {
  const PixelImage image = noisePicture(1000, 500, 9);
  const PixelImage banded = servedFrom(image);
  RunSettings settings = plainTableSettings();
  settings.blockSize = 500;  // a tile of 250 000 pixels: about 9 MB of table text
  const WrittenPage one = writtenWith(image, settings, 1, 1 << 20);
  ASSERT_TRUE(one.ok);
  ASSERT_GT(one.bytes.size() / 2, layout::kStretchBuffer) << "each of the two tiles passes the buffer";
  for (int threads : {2, 3, 5}) {
    testing::StringWriter writer;
    SystemThreads system;
    {
      Sink sink(writer, 1 << 20);
      EXPECT_TRUE(writeLayout(banded, settings, "t&<.bmp", sink, nullptr, {threads, &system})) << threads;
    }
    EXPECT_TRUE(testing::sameBytes(writer.bytes, one.bytes)) << "threads " << threads;
    EXPECT_LE(writer.largestWrite, layout::kStretchBuffer) << "threads " << threads;
    EXPECT_TRUE(servedRowsOf(banded).eachRowOnce()) << "threads " << threads;
  }
}

// The page's writes of a stretch's size or more, each noted by where it
// begins in the page.
class CountedWrites final : public ByteWriter {
 public:
  bool write(const char* data, size_t size) override {
    if (size >= kRunWrite) runWrites.push_back(bytes.size());
    bytes.append(data, size);
    return true;
  }
  // A page sink of 4096 bytes hands on a run of this much or more as it is.
  static constexpr size_t kRunWrite = 1024;
  std::string bytes;
  std::vector<size_t> runWrites;
};

// Where stretches make little page (one colour: each tile row a band of four
// stretches of about 40 KB), a thread takes all the stretches of a band
// that make four mebibytes or so, once the page's bytes a tile are known: at
// most one stretch a thread before the first is written, then one run a
// band.
TEST(WriteLayoutThreads, StretchesOfLittlePageAreTakenInRuns) {
  const PixelImage image = testing::imageOfWords(2000, 3000, std::vector<uint32_t>(2000 * 3000, 0x336699));
  const layout::TileGrid grid = layout::TileGrid::of(image.width, image.height, plainTableSettings().blockSize);
  const std::vector<layout::Band> bands = layout::bandsOf(grid, image.width);
  const size_t stretches = layout::stretchesOf(grid, image.width, bands, false).size();
  ASSERT_EQ(bands.size(), size_t{54});
  ASSERT_GT(stretches, size_t{3 * 54});
  const WrittenPage one = writtenWith(image, plainTableSettings(), 1, 1 << 20);
  ASSERT_TRUE(one.ok);
  constexpr int kThreads = 4;
  CountedWrites writer;
  SystemThreads system;
  {
    Sink sink(writer, 4096);
    ASSERT_TRUE(writeLayout(image, plainTableSettings(), "t&<.bmp", sink, nullptr, {kThreads, &system}));
  }
  EXPECT_TRUE(testing::sameBytes(writer.bytes, one.bytes));
  EXPECT_LE(writer.runWrites.size(), kThreads + bands.size());
}

// A page file's writes as the page files make them: each write cut on the
// file's grid (writeOnGrid), every piece noted with its place.
class GridWrites final : public ByteWriter {
 public:
  struct Piece {
    uint64_t offset = 0;
    size_t size = 0;
  };
  struct Write {
    uint64_t offset = 0;
    size_t size = 0;
    std::vector<Piece> pieces;
  };

  bool write(const char* data, size_t size) override {
    Write made{bytes.size(), size, {}};
    writeOnGrid(made.offset, data, size, [&](const char* piece, size_t pieceSize) {
      made.pieces.push_back({bytes.size(), pieceSize});
      bytes.append(piece, pieceSize);
      return true;
    });
    writes.push_back(std::move(made));
    return true;
  }

  std::string bytes;
  std::vector<Write> writes;
};

// A photo's page on threads, through a page file that cuts its writes on the
// grid: the runs of several mebibytes begin off the grid (after the page's
// head and the runs before them), and each goes out as the piece up to the
// next step of the grid, whole steps, and the rest, in order, the page byte
// for byte the one-thread page.
TEST(WriteLayoutThreads, RunsOffTheGridAreCutOnIt) {
  const PixelImage image = noisePicture(1400, 1400, 4);
  const WrittenPage one = writtenWith(image, plainTableSettings(), 1, 1 << 20);
  ASSERT_TRUE(one.ok);
  GridWrites writer;
  SystemThreads system;
  {
    Sink sink(writer, 1 << 20);
    ASSERT_TRUE(writeLayout(image, plainTableSettings(), "t&<.bmp", sink, nullptr, {kMostPageThreads, &system}));
  }
  EXPECT_TRUE(testing::sameBytes(writer.bytes, one.bytes));

  int runsCut = 0;
  for (const GridWrites::Write& write : writer.writes) {
    ASSERT_FALSE(write.pieces.empty());
    for (const GridWrites::Piece& piece : write.pieces) {
      EXPECT_EQ(piece.offset / kWriteGrid, (piece.offset + piece.size - 1) / kWriteGrid) << "a piece across the grid";
    }
    if (write.offset % kWriteGrid == 0 || write.size < 2 * kWriteGrid) continue;
    ++runsCut;
    const std::vector<GridWrites::Piece>& pieces = write.pieces;
    ASSERT_GE(pieces.size(), size_t{3});
    EXPECT_EQ(pieces.front().offset, write.offset);
    EXPECT_EQ((pieces.front().offset + pieces.front().size) % kWriteGrid, 0u) << "the head ends on the grid";
    for (size_t i = 1; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i].size, kWriteGrid) << "whole steps";
    EXPECT_LE(pieces.back().size, kWriteGrid);
    EXPECT_EQ(pieces.back().offset + pieces.back().size, write.offset + write.size);
  }
  EXPECT_GT(runsCut, 3) << "runs of several mebibytes, off the grid";
}

}  // namespace
}  // namespace qv
