#include "layout/threaded_writer.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

#include "layout/cell_runs.h"
#include "layout/stretch_maker.h"
#include "platform/thread_sync.h"

namespace qv::layout {

namespace {

// Makes the stretches on several threads, the calling one among them, each
// writing its own stretches to the page sink in turn. A thread takes the next
// stretch, makes it into a buffer of its own, waits until every stretch
// before it is written, writes it and hands the turn on. So the bytes of a
// stretch go to the page file from the core that made them, while they are
// still in its cache. A stretch that outgrows the buffer (a very large tile)
// waits for its turn there and goes on straight into the page.
//
// The picture's bands go through a ring of buffers, band b in buffer b modulo
// their count R: one more than the threads, or one for each band where there
// are fewer bands. Each thread holds at most one stretch that is taken and not
// yet written (it takes the next only after writing its last), and stretches
// are taken and written in page order; so whenever a stretch of band b is
// taken, at most as many stretches as there are threads are unwritten, and
// with R above the number of threads every stretch of band b - R, the
// buffer's last user, is written. The buffer of a band is thus always free
// when the band is first asked for, or decoded ahead after a stretch of the
// band before it. A band is unclaimed, being decoded by the thread that
// claimed it, or ready; the threads that take its other stretches meanwhile
// wait for it to be ready.
//
// A handed-on turn wakes only the thread whose stretch is next, on its own
// condition: the stretches taken and not written lie in [written_, next_),
// at most one a thread, so a table of one slot more than the threads,
// indexed by stretch modulo its size, tells which thread waits for which.
class ParallelWriter {
 public:
  ParallelWriter(const PixelImage& image, const RunSettings& settings, const TileGrid& grid, const PageFrame& frame,
                 const std::vector<Band>& bands, const std::vector<Stretch>& stretches, const WriterSizes& sizes)
      : image_(image),
        settings_(settings),
        grid_(grid),
        frame_(frame),
        bands_(bands),
        stretches_(stretches),
        sizes_(sizes) {}

  // The buffers for up to threads threads: false when not even two threads'
  // can be had.
  bool prepare(int threads) {
    const size_t buffers = sizes_.ringBuffers(size_t(threads));
    try {
      turnWaiters_.assign(size_t(threads) + 1, TurnWaiter{});
      firstStretch_.assign(bands_.size(), stretches_.size());
      for (size_t i = stretches_.size(); i-- > 0;) firstStretch_[stretches_[i].band] = i;
      bandStates_ = std::vector<BandState>(bands_.size());
      ring_.reserve(buffers);
      workers_.reserve(size_t(threads));
      while (ring_.size() < buffers) ring_.emplace_back(sizes_.bandWords);
      while (workers_.size() < size_t(threads)) workers_.push_back(std::make_unique<Worker>(*this));
    } catch (const std::bad_alloc&) {
      // Fewer threads, each with what it needs: a ring cut short keeps one
      // buffer more than threads.
      if (ring_.empty()) return false;
    }
    size_t used = workers_.size();
    if (ring_.size() < buffers) used = std::min(used, ring_.size() - 1);
    if (used < 2) return false;
    ring_.resize(sizes_.ringBuffers(used));
    workers_.resize(used);
    turnWaiters_.resize(used + 1);
    return true;
  }

  // Whether the page sink took every byte. An exception of any thread is
  // thrown again here.
  bool run(ThreadStarter& starter, Sink& page, LayoutProgress* progress) {
    page_ = &page;
    progress_ = progress;
    // Every thread that can be started: the first refusal ends the starting.
    running_ = 1;
    for (size_t i = 1; i < workers_.size(); ++i) {
      Worker* worker = workers_[i].get();
      {
        std::lock_guard<ExclusiveLock> lock(mutex_);
        ++running_;
      }
      if (!starter.start([this, worker] { work(*worker); })) {
        std::lock_guard<ExclusiveLock> lock(mutex_);
        --running_;
        break;
      }
    }
    work(*workers_.front());
    starter.joinAll();
    if (error_) std::rethrow_exception(error_);
    return !stopped_ && written_ == stretches_.size() && page.ok();
  }

 private:
  // Hands the bytes of a thread's stretch to the page, once its turn has come.
  class TurnWriter final : public ByteWriter {
   public:
    TurnWriter(ParallelWriter& writer, Condition& turnCame) : writer_(writer), turnCame_(turnCame) {}

    void begin(size_t stretch) {
      stretch_ = stretch;
      haveTurn_ = false;
    }

    // Waits for the stretch's turn, if no write has yet. False when the run
    // stopped meanwhile.
    bool takeTurn() {
      if (!haveTurn_) haveTurn_ = writer_.waitForTurn(stretch_, turnCame_);
      return haveTurn_;
    }

    bool write(const char* data, size_t size) override {
      if (!takeTurn()) return false;
      writer_.page_->put({data, size});
      return writer_.page_->ok();
    }

   private:
    ParallelWriter& writer_;
    Condition& turnCame_;
    size_t stretch_ = 0;
    bool haveTurn_ = false;
  };

  // What one thread makes its stretches with: every buffer of its own is
  // one that the sizes count.
  struct Worker {
    explicit Worker(ParallelWriter& writer)
        : turn(writer, turnCame),
          maker(writer.image_, writer.settings_, writer.grid_, writer.frame_),
          made(turn, writer.sizes_.stretchBytes) {
      assert(maker.scratchBytes() + made.capacity() == writer.sizes_.threadBytes());
    }
    Condition turnCame;  // this thread's stretch is next, or the run stopped
    TurnWriter turn;
    StretchMaker maker;
    Sink made;
  };

  // A thread that waits for the turn of its stretch.
  struct TurnWaiter {
    Condition* turnCame = nullptr;  // none waits in this slot
    size_t stretch = 0;
  };

  enum class BandStep { unclaimed, decoding, ready };

  struct BandState {
    BandStep step = BandStep::unclaimed;
    const uint32_t* rows = nullptr;  // when ready
  };

  // Claims band b for decoding by this thread. Under the lock.
  bool claim(size_t b) {
    if (bandStates_[b].step != BandStep::unclaimed) return false;
    // The buffer's last band is written through (see the class comment).
    assert(b < ring_.size() || written_ >= firstStretch_[b - ring_.size() + 1]);
    bandStates_[b].step = BandStep::decoding;
    return true;
  }

  // Decodes band b, which this thread has claimed, into its buffer and tells
  // the threads that wait for it; rows that cannot be read stop the run.
  bool decodeClaimed(size_t b) {
    uint32_t* const rows = ring_[b % ring_.size()].data();
    if (!decodeBand(image_, bands_[b], rows)) {
      stop(nullptr);
      return false;
    }
    {
      std::lock_guard<ExclusiveLock> lock(mutex_);
      bandStates_[b].rows = rows;
      bandStates_[b].step = BandStep::ready;
    }
    changed_.notify_all();
    return true;
  }

  // The rows of band b, decoded by this thread when it asks first. False when
  // the run stopped meanwhile.
  bool rowsOf(size_t b, const uint32_t*& rows) {
    {
      std::unique_lock<ExclusiveLock> lock(mutex_);
      if (!claim(b)) {
        changed_.wait(lock, [&] { return stopped_ || bandStates_[b].step == BandStep::ready; });
        rows = bandStates_[b].rows;
        return !stopped_;
      }
    }
    if (!decodeClaimed(b)) return false;
    rows = bandStates_[b].rows;  // this thread's own writing
    return true;
  }

  // Decodes band b now if no thread has taken it on: so the next band is
  // mostly ready before its first stretch is taken, and the threads that take
  // its other stretches do not wait for its decoding.
  void decodeAhead(size_t b) {
    if (b >= bands_.size()) return;
    {
      std::lock_guard<ExclusiveLock> lock(mutex_);
      if (stopped_ || !claim(b)) return;
    }
    decodeClaimed(b);
  }

  bool waitForTurn(size_t stretch, Condition& turnCame) {
    std::unique_lock<ExclusiveLock> lock(mutex_);
    if (!stopped_ && written_ != stretch) {
      // Taken and not written, so no other waiting stretch shares its slot.
      assert(written_ < stretch && stretch < next_);
      TurnWaiter& slot = turnWaiters_[stretch % turnWaiters_.size()];
      assert(slot.turnCame == nullptr);
      slot = {&turnCame, stretch};
      turnCame.wait(lock, [&] { return stopped_ || written_ == stretch; });
      slot = TurnWaiter{};
    }
    return !stopped_;
  }

  // Hands the turn on to stretch i + 1 and wakes the thread that waits for it,
  // if one does yet.
  void handOnTurn(size_t i) {
    Condition* next = nullptr;
    {
      std::lock_guard<ExclusiveLock> lock(mutex_);
      assert(written_ == i);
      written_ = i + 1;
      const TurnWaiter& slot = turnWaiters_[written_ % turnWaiters_.size()];
      if (slot.turnCame != nullptr && slot.stretch == written_) next = slot.turnCame;
    }
    if (next != nullptr) next->notify_one();
  }

  void work(Worker& worker) {
    try {
      for (;;) {
        size_t i;
        {
          std::lock_guard<ExclusiveLock> lock(mutex_);
          if (stopped_ || next_ >= stretches_.size()) break;
          // At most one stretch a thread is taken and not written.
          assert(next_ - written_ < size_t(running_));
          i = next_++;
        }
        const Stretch& stretch = stretches_[i];
        const uint32_t* rows = nullptr;
        if (!rowsOf(stretch.band, rows)) break;
        worker.turn.begin(i);
        worker.maker.make(stretch.first, stretch.end, rows, bands_[stretch.band].top, worker.made);
        worker.made.flush();
        // This thread's turn: the page sink and the progress are its own
        // until it hands the turn on.
        if (!worker.turn.takeTurn()) break;
        if (!worker.made.ok()) {
          stop(nullptr);
          break;
        }
        tellProgress(stretch);
        handOnTurn(i);
        // Only now, with the turn handed on: a band decoded while holding
        // it would keep every later stretch from the page.
        decodeAhead(stretch.band + 1);
      }
    } catch (...) {  // a buffer of the decoding could not be had
      stop(std::current_exception());
    }
    std::lock_guard<ExclusiveLock> lock(mutex_);
    --running_;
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

  // Ends the run: a page sink that failed, or error.
  void stop(std::exception_ptr error) {
    {
      std::lock_guard<ExclusiveLock> lock(mutex_);
      if (!error_) error_ = error;
      stopped_ = true;
    }
    changed_.notify_all();
    for (const std::unique_ptr<Worker>& worker : workers_) worker->turnCame.notify_all();
  }

  const PixelImage& image_;
  const RunSettings& settings_;
  const TileGrid& grid_;
  const PageFrame& frame_;
  const std::vector<Band>& bands_;
  const std::vector<Stretch>& stretches_;
  const WriterSizes& sizes_;
  std::vector<size_t> firstStretch_;  // of each band
  std::vector<PixelWords> ring_;      // band buffers, one more than the threads
  std::vector<std::unique_ptr<Worker>> workers_;
  Sink* page_ = nullptr;
  LayoutProgress* progress_ = nullptr;

  ExclusiveLock mutex_;
  // A band was decoded, or the run stopped.
  Condition changed_;
  std::vector<BandState> bandStates_;
  // Who waits for which turn, by stretch modulo one more than the threads.
  std::vector<TurnWaiter> turnWaiters_;
  int running_ = 0;     // threads at work
  size_t next_ = 0;     // the next stretch to be taken
  size_t written_ = 0;  // stretches written to the page
  bool stopped_ = false;
  std::exception_ptr error_;
};

}  // namespace

std::optional<bool> writeOnThreads(const PixelImage& image, const RunSettings& settings, const TileGrid& grid,
                                   const PageFrame& frame, const std::vector<Band>& bands,
                                   const std::vector<Stretch>& stretches, const WriterSizes& sizes, int threads,
                                   ThreadStarter& starter, Sink& sink, LayoutProgress* progress) {
  ParallelWriter writer(image, settings, grid, frame, bands, stretches, sizes);
  if (!writer.prepare(threads)) return std::nullopt;
  return writer.run(starter, sink, progress);
}

}  // namespace qv::layout
