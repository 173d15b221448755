#include "layout/threaded_writer.h"

#include <utility>

#if !defined(QV_ONE_PAGE_THREAD)
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "layout/stretch_maker.h"
#endif

namespace qv::layout {

#if !defined(QV_ONE_PAGE_THREAD)

namespace {

// Makes the stretches on several threads, the calling one among them, each
// writing its own stretches to the page sink in turn. A thread takes the next
// stretch, makes it into a buffer of its own, waits until every stretch
// before it is written, writes it and hands the turn on. So the bytes of a
// stretch go to the page file from the core that made them, while they are
// still in its cache, and each thread holds at most one stretch.
//
// A picture decoded band by band has a ring of band buffers (band b in
// buffer b modulo their count). A band is decoded once its buffer is free,
// that is once every stretch of the band that used the buffer before is
// made: ahead, by a thread that has just handed the turn on after a stretch
// of the band before it and finds the buffer free, or else by the thread
// that takes the band's first stretch, which waits for the buffer. The
// threads that take the band's other stretches wait for its decoding. The
// stretch whose turn it is can always be made and written: the stretches
// before it are all written, so its band's buffer is free, and no thread
// waits for a later one.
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
  // A band was decoded or all its stretches made, a stretch was written (the
  // turn handed on), or the run stopped.
  std::condition_variable changed_;
  size_t next_ = 0;     // the next stretch to be taken
  size_t written_ = 0;  // stretches written to the page
  bool failed_ = false;
};

}  // namespace

bool haveThreads() { return true; }

bool writeOnThreads(const PixelImage& image, const RunSettings& settings, const TileGrid& grid, const PageFrame& frame,
                    std::vector<Band> bands, std::vector<Stretch> stretches, int threads, Sink& sink,
                    LayoutProgress* progress) {
  ParallelWriter writer(image, settings, grid, frame, std::move(bands), std::move(stretches), threads);
  return writer.run(sink, progress);
}

#else

bool haveThreads() { return false; }

bool writeOnThreads(const PixelImage&, const RunSettings&, const TileGrid&, const PageFrame&, std::vector<Band>,
                    std::vector<Stretch>, int, Sink&, LayoutProgress*) {
  return false;
}

#endif  // !QV_ONE_PAGE_THREAD

}  // namespace qv::layout
