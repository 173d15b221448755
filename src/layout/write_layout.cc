#include "layout/write_layout.h"

#include <algorithm>
#include <utility>
#include <vector>

#if !defined(QV_ONE_PAGE_THREAD)
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

#include "layout/page_frame.h"
#include "layout/tile_body.h"
#include "layout/tile_grid.h"

namespace qv {

namespace {

using layout::PageFrame;
using layout::Tile;
using layout::TileBody;
using layout::TileGrid;

// A stretch of the page: the tiles from first up to (not including) end, in
// page order (tile rows from the top, tiles of a row from the left). The
// markup of a tile depends only on its pixels, its place in the grid and the
// settings, so stretches can be made in any order and on any thread, and
// written one after the other they give the page.
struct Stretch {
  int64_t first = 0;
  int64_t end = 0;
};

// What one thread needs to make stretches: its own tile body (whose
// coverage scratch is one tile's worth) over the shared, read-only picture.
class StretchMaker {
 public:
  StretchMaker(const PixelImage& image, const RunSettings& settings, const TileGrid& grid, const PageFrame& frame)
      : grid_(grid), frame_(frame), body_(image, settings, grid), columns_(int64_t{grid.lastColumn} + 1) {}

  void make(const Stretch& stretch, Sink& sink) {
    for (int64_t t = stretch.first; t < stretch.end; ++t) {
      const Tile tile = grid_.tile(static_cast<int32_t>(t / columns_), static_cast<int32_t>(t % columns_));
      frame_.putTileOpening(sink, tile);
      body_.write(tile, sink);
      frame_.putTileClosing(sink, tile);
    }
  }

 private:
  const TileGrid& grid_;
  const PageFrame& frame_;
  TileBody body_;
  int64_t columns_;
};

#if !defined(QV_ONE_PAGE_THREAD)

// About this many pixels make a stretch: a mebibyte or two of page (a pixel
// takes up to about 36 bytes in a table, 75 in CSS), large enough that
// handing it over costs nothing next to making it, small enough that the
// stretches in flight stay a few tens of megabytes. Every tile counts a
// little more than its pixels for its frame, so that pictures of many tiny
// tiles are cut too.
constexpr int64_t kStretchPixels = int64_t{1} << 15;
constexpr int64_t kTileWeight = 64;

// Whole tile rows go together while they stay below the stretch size; a tile
// row above it is cut into stretches of about equal numbers of tiles.
std::vector<Stretch> stretchesOf(const TileGrid& grid, int32_t imageWidth) {
  const int64_t columns = int64_t{grid.lastColumn} + 1;
  const int64_t rows = int64_t{grid.lastRow} + 1;
  const int64_t width = std::max<int64_t>(imageWidth, 0);
  std::vector<Stretch> stretches;
  Stretch open;
  int64_t openWeight = 0;
  for (int64_t k = 0; k < rows; ++k) {
    const int64_t height = std::max<int64_t>(grid.tile(static_cast<int32_t>(k), 0).height, 0);
    const int64_t weight = height * width + columns * kTileWeight;
    if (openWeight > 0 && openWeight + weight > kStretchPixels) {
      stretches.push_back(open);
      open = {open.end, open.end};
      openWeight = 0;
    }
    if (weight <= kStretchPixels) {
      open.end += columns;
      openWeight += weight;
      continue;
    }
    const int64_t parts = std::min(columns, (weight + kStretchPixels - 1) / kStretchPixels);
    const int64_t perPart = (columns + parts - 1) / parts;
    for (int64_t c = 0; c < columns; c += perPart) {
      stretches.push_back({open.end + c, open.end + std::min(columns, c + perPart)});
    }
    open = {open.end + columns, open.end + columns};
  }
  if (open.end > open.first) stretches.push_back(open);
  return stretches;
}

// Makes the stretches on worker threads and writes them to the page sink in
// page order, on the calling thread. Each stretch has a slot (stretch i the
// slot i modulo the slot count); a worker makes a stretch into its slot's
// sink only once the writer has emptied that slot, so at most as many
// stretches as there are slots are held at once.
class ParallelWriter {
 public:
  ParallelWriter(const PixelImage& image, const RunSettings& settings, const TileGrid& grid, const PageFrame& frame,
                 std::vector<Stretch> stretches, int workers)
      : image_(image),
        settings_(settings),
        grid_(grid),
        frame_(frame),
        stretches_(std::move(stretches)),
        workers_(workers) {}

  // False when a thread could not be started or a buffer not had, or when
  // the page sink failed.
  bool run(Sink& page, LayoutProgress* progress) {
    std::vector<std::thread> threads;
    bool written = false;
    try {
      slots_ = std::vector<Slot>(static_cast<size_t>(2 * workers_));
      threads.reserve(static_cast<size_t>(workers_));
      for (int i = 0; i < workers_; ++i) threads.emplace_back([this] { work(); });
      written = writeInOrder(page, progress);
    } catch (...) {  // a thread or a buffer could not be had
      written = false;
    }
    if (!written) stop();
    for (std::thread& thread : threads) thread.join();
    return written && page.ok();
  }

 private:
  struct Slot {
    Sink sink;  // in memory
    bool ready = false;
  };

  void work() {
    try {
      StretchMaker maker(image_, settings_, grid_, frame_);
      for (;;) {
        size_t i;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          if (next_ >= stretches_.size() || failed_) return;
          i = next_++;
          slotFree_.wait(lock, [&] { return failed_ || i < written_ + slots_.size(); });
          if (failed_) return;
        }
        Slot& slot = slots_[i % slots_.size()];
        slot.sink.clear();
        maker.make(stretches_[i], slot.sink);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          slot.ready = true;
        }
        slotReady_.notify_one();
      }
    } catch (...) {  // no buffer to be had: the page cannot be made
      stop();
    }
  }

  bool writeInOrder(Sink& page, LayoutProgress* progress) {
    const int64_t columns = int64_t{grid_.lastColumn} + 1;
    const int64_t tileRows = int64_t{grid_.lastRow} + 1;
    for (size_t i = 0; i < stretches_.size(); ++i) {
      Slot& slot = slots_[i % slots_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        slotReady_.wait(lock, [&] { return failed_ || slot.ready; });
        if (failed_) return false;
      }
      page.put(slot.sink.held());
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.ready = false;
        written_ = i + 1;
      }
      slotFree_.notify_all();
      if (!page.ok()) return false;
      if (progress != nullptr) {
        // The tile rows that this stretch ends, each told once, as the page
        // is written one tile row after the other.
        const Stretch& stretch = stretches_[i];
        for (int64_t k = stretch.first / columns; k < tileRows && (k + 1) * columns <= stretch.end; ++k) {
          if ((k + 1) * columns > stretch.first) progress->tileRowsDone(k + 1, tileRows);
        }
      }
    }
    return true;
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failed_ = true;
    }
    slotFree_.notify_all();
    slotReady_.notify_all();
  }

  const PixelImage& image_;
  const RunSettings& settings_;
  const TileGrid& grid_;
  const PageFrame& frame_;
  const std::vector<Stretch> stretches_;
  std::vector<Slot> slots_;
  const int workers_;

  std::mutex mutex_;
  std::condition_variable slotFree_;   // the writer emptied a slot
  std::condition_variable slotReady_;  // a worker filled one
  size_t next_ = 0;                    // the next stretch to be taken
  size_t written_ = 0;                 // stretches written to the page
  bool failed_ = false;
};

#endif  // !QV_ONE_PAGE_THREAD

// Every tile of the page in page order, on one thread or several.
bool writeTiles(const PixelImage& image, const RunSettings& settings, const TileGrid& grid, const PageFrame& frame,
                Sink& sink, LayoutProgress* progress, int threads) {
#if !defined(QV_ONE_PAGE_THREAD)
  if (threads > 1) {
    std::vector<Stretch> stretches = stretchesOf(grid, image.width);
    if (stretches.size() > 1) {
      // One thread writes, the others make stretches; never more of them than stretches.
      const int workers = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads - 1), stretches.size()));
      ParallelWriter writer(image, settings, grid, frame, std::move(stretches), workers);
      return writer.run(sink, progress);
    }
  }
#else
  (void)threads;
#endif
  StretchMaker maker(image, settings, grid, frame);
  const int64_t columns = int64_t{grid.lastColumn} + 1;
  const int64_t tileRows = int64_t{grid.lastRow} + 1;
  for (int64_t k = 0; k < tileRows; ++k) {
    maker.make({k * columns, (k + 1) * columns}, sink);
    if (progress != nullptr) progress->tileRowsDone(k + 1, tileRows);
  }
  return true;
}

}  // namespace

int pageThreadsFor(int processors) { return std::clamp(processors, 1, kMostPageThreads); }

bool writeLayout(const PixelImage& image, const RunSettings& settings, const char* title, Sink& sink,
                 LayoutProgress* progress, int threads) {
  // A picture that claims more pixels than it holds would be read past its end.
  if (image.hasPixels() && image.pixels.size() / static_cast<size_t>(image.width) < static_cast<size_t>(image.height)) {
    return false;
  }
  // The front raises a scale or tile size below 1 already; done again here so
  // that no caller can make the grid divide by zero.
  RunSettings checked = settings;
  if (checked.scale < 1) checked.scale = 1;
  if (checked.blockSize < 1) checked.blockSize = kDefaultBlockSize;

  const TileGrid grid = TileGrid::of(image.width, image.height, checked.blockSize);
  const PageFrame frame(checked, grid, image.width, image.height);

  frame.putHead(sink, title);
  if (!writeTiles(image, checked, grid, frame, sink, progress, threads)) return false;
  frame.putPageEnd(sink);
  sink.flush();
  return sink.ok();
}

}  // namespace qv
