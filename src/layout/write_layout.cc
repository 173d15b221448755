#include "layout/write_layout.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "layout/page_cuts.h"
#include "layout/page_frame.h"
#include "layout/stretch_maker.h"
#include "layout/threaded_writer.h"
#include "layout/tile_grid.h"

namespace qv {

namespace {

using layout::Band;
using layout::PageFrame;
using layout::Stretch;
using layout::StretchMaker;
using layout::TileGrid;

// Every tile of the page in page order, on one thread or several.
bool writeTiles(const PixelImage& image, const RunSettings& settings, const TileGrid& grid, const PageFrame& frame,
                Sink& sink, LayoutProgress* progress, PageThreads threads) {
  const std::vector<Band> bands = bandsOf(grid, image.width);
  if (threads.count > 1 && threads.starter != nullptr) {
    const std::vector<Stretch> stretches = stretchesOf(grid, image.width, bands, settings.cssMode);
    // Never more threads than stretches.
    const int wanted = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads.count), stretches.size()));
    const layout::WriterSizes sizes = layout::WriterSizes::of(image, settings, grid, bands);
    const int used = layout::threadsWithinMemory(sizes, wanted);
    if (used > 1) {
      const std::optional<bool> written = layout::writeOnThreads(image, settings, grid, frame, bands, stretches, sizes,
                                                                 used, *threads.starter, sink, progress);
      if (written) return *written;
    }
  }
  StretchMaker maker(image, settings, grid, frame);
  PixelWords scratch = bandScratch(image, bands);
  const int64_t columns = int64_t{grid.lastColumn} + 1;
  const int64_t tileRows = int64_t{grid.lastRow} + 1;
  for (const Band& band : bands) {
    if (!decodeBand(image, band, scratch.data())) return false;
    for (int64_t k = band.firstTileRow; k < band.endTileRow; ++k) {
      maker.make(k * columns, (k + 1) * columns, scratch.data(), band.top, sink);
      if (progress != nullptr) progress->tileRowsDone(k + 1, tileRows);
    }
  }
  return true;
}

}  // namespace

// A count of 0, which hardware_concurrency may return, becomes 1; 16 becomes 5.
int pageThreadsFor(int processors) { return std::clamp(processors, 1, kMostPageThreads); }

int pageThreadsFor(int processors, int64_t pixels) {
  const int64_t worth = std::max<int64_t>(pixels, 0) / kPixelsPerPageThread;
  return static_cast<int>(std::clamp<int64_t>(worth, 1, pageThreadsFor(processors)));
}

bool writeLayout(const PixelImage& image, const RunSettings& settings, const char* title, Sink& sink,
                 LayoutProgress* progress, PageThreads threads) {
  // The front raises a scale or tile size below 1 already; done again here so
  // that no caller can make the grid divide by zero.
  RunSettings checked = settings;
  raiseNumbers(checked);

  // From here on only checked is used, so that grid, frame and tiles agree on the tile size.
  const TileGrid grid = TileGrid::of(image.width, image.height, checked.blockSize);
  const PageFrame frame(checked, grid, image.width, image.height);

  frame.putHead(sink, title);
  if (!writeTiles(image, checked, grid, frame, sink, progress, threads)) return false;
  frame.putPageEnd(sink);
  sink.flush();
  // Asked after the flush, because the last bytes may fail only then; the one-thread loop does not
  // stop for a failed write.
  return sink.ok();
}

}  // namespace qv
