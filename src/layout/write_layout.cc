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

// A band of the picture: whole tile rows, firstTileRow up to (not including)
// endTileRow, which cover the pixel rows top to top + rows - 1. A picture
// whose rows are decoded when asked is decoded a band at a time, just before
// the band's tiles are made, so it never has to be held whole.
struct Band {
  int64_t firstTileRow = 0;
  int64_t endTileRow = 0;
  int32_t top = 0;
  int32_t rows = 0;
};

// A band holds tile rows up to at least this many pixels: a wide picture's
// band is one tile row, a narrow one's several, so that a band is worth one
// read of the file.
constexpr int64_t kBandPixels = int64_t{1} << 16;

std::vector<Band> bandsOf(const TileGrid& grid, int32_t imageWidth) {
  const int64_t tileRows = int64_t{grid.lastRow} + 1;
  const int64_t width = std::max<int64_t>(imageWidth, 0);
  std::vector<Band> bands;
  Band open;
  for (int64_t k = 0; k < tileRows; ++k) {
    const Tile tile = grid.tile(static_cast<int32_t>(k), 0);
    if (open.endTileRow == open.firstTileRow) open = {k, k, tile.originY, 0};
    open.endTileRow = k + 1;
    open.rows += std::max(tile.height, 0);
    if (int64_t{open.rows} * width >= kBandPixels || k + 1 == tileRows) {
      bands.push_back(open);
      open = {k + 1, k + 1, 0, 0};
    }
  }
  return bands;
}

int32_t tallestBand(const std::vector<Band>& bands) {
  int32_t rows = 0;
  for (const Band& band : bands) rows = std::max(rows, band.rows);
  return rows;
}

// The picture's rows for the tiles of the band: a pointer into the picture
// decoded whole, or the band decoded into scratch; nothing for a picture
// without pixels.
const uint32_t* bandRows(const PixelImage& image, const Band& band, uint32_t* scratch) {
  return image.hasPixels() ? image.rows(band.top, band.rows, scratch) : nullptr;
}

// Room for the tallest band, when the picture is decoded band by band.
PixelWords bandScratch(const PixelImage& image, const std::vector<Band>& bands) {
  if (image.decodedWhole() || !image.hasPixels()) return {};
  return PixelWords(static_cast<size_t>(tallestBand(bands)) * static_cast<size_t>(image.width));
}

// A stretch of the page: the tiles from first up to (not including) end, in
// page order (tile rows from the top, tiles of a row from the left), all of
// one band. The markup of a tile depends only on its pixels, its place in
// the grid and the settings, so stretches can be made in any order and on
// any thread, and written one after the other they give the page.
struct Stretch {
  int64_t first = 0;
  int64_t end = 0;
  size_t band = 0;
};

// What one thread needs to make stretches: its own tile body (whose
// coverage scratch is one tile's worth) over the shared, read-only picture.
class StretchMaker {
 public:
  StretchMaker(const PixelImage& image, const RunSettings& settings, const TileGrid& grid, const PageFrame& frame)
      : grid_(grid), frame_(frame), body_(image, settings, grid), columns_(int64_t{grid.lastColumn} + 1) {}

  // rows holds the pixel rows from rowsTop on, down to the stretch's last.
  void make(int64_t first, int64_t end, const uint32_t* rows, int32_t rowsTop, Sink& sink) {
    for (int64_t t = first; t < end; ++t) {
      const Tile tile = grid_.tile(static_cast<int32_t>(t / columns_), static_cast<int32_t>(t % columns_));
      frame_.putTileOpening(sink, tile);
      body_.write(tile, rows, rowsTop, sink);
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

// About this many pixels make a stretch of a table page, half as many of a
// CSS page: a mebibyte or so of page either way (a pixel takes up to about
// 36 bytes in a table, 75 in CSS), so that a stretch fits the two mebibytes
// a buffer in memory starts with (see sink.h). Large enough that handing it
// over costs nothing next to making it, small enough that the stretches in
// flight stay a few megabytes. Every tile counts a little more than its
// pixels for its frame, so that pictures of many tiny tiles are cut too.
constexpr int64_t kStretchPixels = int64_t{1} << 15;
constexpr int64_t kTileWeight = 64;

// Within each band, whole tile rows go together while they stay below the
// stretch size; a tile row above it is cut into stretches of about equal
// numbers of tiles.
std::vector<Stretch> stretchesOf(const TileGrid& grid, int32_t imageWidth, const std::vector<Band>& bands,
                                 bool cssMode) {
  const int64_t stretchPixels = cssMode ? kStretchPixels / 2 : kStretchPixels;
  const int64_t columns = int64_t{grid.lastColumn} + 1;
  const int64_t width = std::max<int64_t>(imageWidth, 0);
  std::vector<Stretch> stretches;
  for (size_t b = 0; b < bands.size(); ++b) {
    Stretch open{bands[b].firstTileRow * columns, bands[b].firstTileRow * columns, b};
    int64_t openWeight = 0;
    for (int64_t k = bands[b].firstTileRow; k < bands[b].endTileRow; ++k) {
      const int64_t height = std::max<int64_t>(grid.tile(static_cast<int32_t>(k), 0).height, 0);
      const int64_t weight = height * width + columns * kTileWeight;
      if (openWeight > 0 && openWeight + weight > stretchPixels) {
        stretches.push_back(open);
        open = {open.end, open.end, b};
        openWeight = 0;
      }
      if (weight <= stretchPixels) {
        open.end += columns;
        openWeight += weight;
        continue;
      }
      const int64_t parts = std::min(columns, (weight + stretchPixels - 1) / stretchPixels);
      const int64_t perPart = (columns + parts - 1) / parts;
      for (int64_t c = 0; c < columns; c += perPart) {
        stretches.push_back({open.end + c, open.end + std::min(columns, c + perPart), b});
      }
      open = {open.end + columns, open.end + columns, b};
    }
    if (open.end > open.first) stretches.push_back(open);
  }
  return stretches;
}

// Makes the stretches on several threads, the calling one among them, and
// writes them to the page sink in page order. Each stretch has a slot
// (stretch i the slot i modulo the slot count), and a thread makes a stretch
// into its slot's buffer only once the slot is empty, so at most as many
// stretches as there are slots are held at once. The thread that finds the
// first unwritten stretch ready, after making one, writes it and every ready
// stretch after it, holding the page until none is ready; meanwhile the
// others go on making. Most stretches are so written by the thread that made
// them, from its own cache, and no thread only waits to write.
//
// A picture decoded band by band has a ring of band buffers (band b in
// buffer b modulo their count). A band is decoded once its buffer is free,
// that is once every stretch of the band that used the buffer before is
// made: ahead, by a thread that has just made a stretch of the band before
// it and finds the buffer free, or else by the thread that takes the band's
// first stretch, which waits for the buffer. The threads that take the
// band's other stretches wait for its decoding. The first unwritten stretch
// can always be made: the stretches before it are all written, so its slot
// and its band's buffer are free.
class ParallelWriter {
 public:
  ParallelWriter(const PixelImage& image, const RunSettings& settings, const TileGrid& grid, const PageFrame& frame,
                 std::vector<Band> bands, std::vector<Stretch> stretches, int threads)
      : image_(image),
        settings_(settings),
        grid_(grid),
        frame_(frame),
        bands_(std::move(bands)),
        stretches_(std::move(stretches)),
        threads_(threads) {}

  // False when a thread could not be started or a buffer not had, or when
  // the page sink failed.
  bool run(Sink& page, LayoutProgress* progress) {
    page_ = &page;
    progress_ = progress;
    std::vector<std::thread> threads;
    try {
      prepareBands();
      threads.reserve(static_cast<size_t>(threads_ - 1));
      for (int i = 1; i < threads_; ++i) threads.emplace_back([this] { work(); });
    } catch (...) {  // a thread or a buffer could not be had
      stop();
    }
    work();
    for (std::thread& thread : threads) thread.join();
    return !failed_ && written_ == stretches_.size() && page.ok();
  }

 private:
  struct BandState {
    int64_t stretchesLeft = 0;  // not made yet
    bool claimed = false;       // a thread decodes it or has
    bool ready = false;         // decoded into its buffer
  };

  void prepareBands() {
    if (image_.decodedWhole() || !image_.hasPixels()) return;
    bandStates_ = std::vector<BandState>(bands_.size());
    for (const Stretch& stretch : stretches_) ++bandStates_[stretch.band].stretchesLeft;
    // One buffer for each thread's band and one decoded ahead, never more
    // than there are bands.
    const size_t buffers = std::min(bands_.size(), static_cast<size_t>(threads_) + 1);
    const size_t words = static_cast<size_t>(tallestBand(bands_)) * static_cast<size_t>(image_.width);
    for (size_t i = 0; i < buffers; ++i) ring_.emplace_back(words);
  }

  // Whether band b's buffer is free: every stretch of the band that used it
  // before is made. Asked under the lock.
  bool bufferFree(size_t b) const { return b < ring_.size() || bandStates_[b - ring_.size()].stretchesLeft == 0; }

  // Decodes band b, which this thread has claimed, into its buffer and tells
  // the threads that wait for it.
  void decodeClaimed(size_t b) {
    bandRows(image_, bands_[b], ring_[b % ring_.size()].data());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      bandStates_[b].ready = true;
    }
    changed_.notify_all();
  }

  // The rows of band b, decoded first when this thread is the band's first.
  // Nothing when the run stops meanwhile.
  const uint32_t* rowsOf(size_t b) {
    if (ring_.empty()) return bandRows(image_, bands_[b], nullptr);
    BandState& state = bandStates_[b];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (state.claimed) {
        changed_.wait(lock, [&] { return failed_ || state.ready; });
        if (failed_) return nullptr;
        return ring_[b % ring_.size()].data();
      }
      state.claimed = true;
      changed_.wait(lock, [&] { return failed_ || bufferFree(b); });
      if (failed_) return nullptr;
    }
    decodeClaimed(b);
    return ring_[b % ring_.size()].data();
  }

  // Decodes band b now if no thread has taken it on and its buffer is free:
  // so the next band is mostly ready before its first stretch is taken, and
  // the threads that take its other stretches do not wait for its decoding.
  void decodeAhead(size_t b) {
    if (ring_.empty() || b >= bands_.size()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failed_ || bandStates_[b].claimed || !bufferFree(b)) return;
      bandStates_[b].claimed = true;
    }
    decodeClaimed(b);
  }

  void work() {
    try {
      StretchMaker maker(image_, settings_, grid_, frame_);
      Sink made;  // in memory
      for (;;) {
        size_t i;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (failed_ || next_ >= stretches_.size()) return;
          i = next_++;
        }
        const Stretch& stretch = stretches_[i];
        const uint32_t* rows = rowsOf(stretch.band);
        if (rows == nullptr && image_.hasPixels()) return;  // stopped
        made.clear();
        maker.make(stretch.first, stretch.end, rows, bands_[stretch.band].top, made);
        {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!ring_.empty() && --bandStates_[stretch.band].stretchesLeft == 0) {
            lock.unlock();
            changed_.notify_all();
          }
        }
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [&] { return failed_ || written_ == i; });
          if (failed_) return;
        }
        // This thread's turn: the page sink and the progress are its own
        // until it hands the turn on.
        page_->put(made.held());
        if (!page_->ok()) {
          stop();
          return;
        }
        tellProgress(stretch);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          written_ = i + 1;
        }
        changed_.notify_all();
        // Only now, with the turn handed on: a band decoded while holding
        // it would keep every later stretch from the page.
        decodeAhead(stretch.band + 1);
      }
    } catch (...) {  // no buffer to be had: the page cannot be made
      stop();
    }
  }

  // The tile rows that the stretch ends, each told once, as the page is
  // written one tile row after the other.
  void tellProgress(const Stretch& stretch) {
    if (progress_ == nullptr) return;
    const int64_t columns = int64_t{grid_.lastColumn} + 1;
    const int64_t tileRows = int64_t{grid_.lastRow} + 1;
    for (int64_t k = stretch.first / columns; k < tileRows && (k + 1) * columns <= stretch.end; ++k) {
      if ((k + 1) * columns > stretch.first) progress_->tileRowsDone(k + 1, tileRows);
    }
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failed_ = true;
    }
    changed_.notify_all();
  }

  const PixelImage& image_;
  const RunSettings& settings_;
  const TileGrid& grid_;
  const PageFrame& frame_;
  const std::vector<Band> bands_;
  const std::vector<Stretch> stretches_;
  const int threads_;
  Sink* page_ = nullptr;
  LayoutProgress* progress_ = nullptr;
  std::vector<PixelWords> ring_;  // band buffers; empty for a picture decoded whole
  std::vector<BandState> bandStates_;

  std::mutex mutex_;
  // A band was decoded or all its stretches made, a stretch was written (its
  // slot emptied), or the run stopped.
  std::condition_variable changed_;
  size_t next_ = 0;     // the next stretch to be taken
  size_t written_ = 0;  // stretches written to the page
  bool failed_ = false;
};

#endif  // !QV_ONE_PAGE_THREAD

// Every tile of the page in page order, on one thread or several.
bool writeTiles(const PixelImage& image, const RunSettings& settings, const TileGrid& grid, const PageFrame& frame,
                Sink& sink, LayoutProgress* progress, int threads) {
  std::vector<Band> bands = bandsOf(grid, image.width);
#if !defined(QV_ONE_PAGE_THREAD)
  if (threads > 1) {
    std::vector<Stretch> stretches = stretchesOf(grid, image.width, bands, settings.cssMode);
    if (stretches.size() > 1) {
      // Never more threads than stretches.
      const int used = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), stretches.size()));
      ParallelWriter writer(image, settings, grid, frame, std::move(bands), std::move(stretches), used);
      return writer.run(sink, progress);
    }
  }
#else
  (void)threads;
#endif
  StretchMaker maker(image, settings, grid, frame);
  PixelWords scratch = bandScratch(image, bands);
  const int64_t columns = int64_t{grid.lastColumn} + 1;
  const int64_t tileRows = int64_t{grid.lastRow} + 1;
  for (const Band& band : bands) {
    const uint32_t* rows = bandRows(image, band, scratch.data());
    for (int64_t k = band.firstTileRow; k < band.endTileRow; ++k) {
      maker.make(k * columns, (k + 1) * columns, rows, band.top, sink);
      if (progress != nullptr) progress->tileRowsDone(k + 1, tileRows);
    }
  }
  return true;
}

}  // namespace

int pageThreadsFor(int processors) { return std::clamp(processors, 1, kMostPageThreads); }

bool writeLayout(const PixelImage& image, const RunSettings& settings, const char* title, Sink& sink,
                 LayoutProgress* progress, int threads) {
  // A picture that claims more pixels than it holds would be read past its end.
  if (image.hasPixels() && image.decodedWhole() &&
      image.pixels.size() / static_cast<size_t>(image.width) < static_cast<size_t>(image.height)) {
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
