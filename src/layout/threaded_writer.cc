#include "layout/threaded_writer.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

#include "layout/band_ring.h"
#include "layout/stretch_maker.h"
#include "layout/turn_queue.h"

namespace qv::layout {

namespace {

// The tile rows that the stretch ends, each told once, as the page is
// written one tile row after the other.
void tellTileRowsEnded(const TileGrid& grid, const Stretch& stretch, LayoutProgress* progress) {
  if (progress == nullptr) return;
  const int64_t columns = int64_t{grid.lastColumn} + 1;
  const int64_t tileRows = int64_t{grid.lastRow} + 1;
  for (int64_t k = stretch.first / columns; k < tileRows && (k + 1) * columns <= stretch.end; ++k) {
    if ((k + 1) * columns > stretch.first) progress->tileRowsDone(k + 1, tileRows);
  }
}

// What the threads work from, all of it read only.
struct PageWork {
  const PixelImage& image;
  const RunSettings& settings;
  const TileGrid& grid;
  const PageFrame& frame;
  const std::vector<Band>& bands;
  const std::vector<Stretch>& stretches;
  const WriterSizes& sizes;
};

// What one thread makes its stretches with: every buffer of its own is one
// that the sizes count.
struct Worker {
  Worker(const PageWork& work, TurnQueue& turns, Sink& page)
      : turn(turns, page),
        maker(work.image, work.settings, work.grid, work.frame),
        made(turn, work.sizes.stretchBytes) {
    assert(maker.scratchBytes() + made.capacity() == work.sizes.threadBytes());
  }
  TurnWriter turn;
  StretchMaker maker;
  Sink made;
  std::exception_ptr error;  // that ended its work
};

// The threads' life: their buffers had, the threads started, each taking
// runs of stretches until none is left, and all of them ended. A thread takes
// the next run (TurnQueue), asks for its band's rows (BandRing), makes it
// into a buffer of its own and writes it in its turn. So the bytes of a run
// go to the page file from the core that made them, while they are still in
// its cache. A run that outgrows the buffer (a very large tile) waits for
// its turn there and goes on straight into the page.
class ParallelWriter {
 public:
  ParallelWriter(const PageWork& work, Sink& page)
      : work_(work), page_(page), ring_(work.image, work.bands, work.stretches), turns_(work.stretches) {}

  // The buffers for up to threads threads: false when not even two threads'
  // can be had.
  bool prepare(size_t threads) {
    const size_t buffers = work_.sizes.ringBuffers(threads);
    try {
      turns_.forThreads(threads);
      ring_.grow(buffers, work_.sizes.bandWords);
      workers_.reserve(threads);
      while (workers_.size() < threads) workers_.push_back(std::make_unique<Worker>(work_, turns_, page_));
    } catch (const std::bad_alloc&) {
      // Fewer threads, each with what it needs: a ring cut short keeps one
      // buffer more than threads.
      if (ring_.buffers() == 0) return false;
    } catch (const std::length_error&) {
      // The same where a buffer is more than a 32-bit target can address.
      if (ring_.buffers() == 0) return false;
    }
    size_t used = workers_.size();
    if (ring_.buffers() < buffers) used = std::min(used, ring_.buffers() - 1);
    if (used < 2) return false;
    ring_.keep(work_.sizes.ringBuffers(used));
    // What the ring's invariant rests on.
    assert(ring_.buffers() > used || ring_.buffers() == work_.sizes.bands);
    workers_.resize(used);
    turns_.forThreads(used);
    return true;
  }

  // Whether the page sink took every byte. An exception of any thread is
  // thrown again here.
  bool run(ThreadStarter& starter, LayoutProgress* progress) {
    progress_ = progress;
    // Every thread that can be started: the first refusal ends the starting.
    for (size_t i = 1; i < workers_.size(); ++i) {
      Worker* worker = workers_[i].get();
      if (!starter.start([this, worker] { work(*worker); })) break;
    }
    work(*workers_.front());
    starter.joinAll();
    for (const std::unique_ptr<Worker>& worker : workers_) {
      if (worker->error) std::rethrow_exception(worker->error);
    }
    return !turns_.stopped() && turns_.allWritten() && page_.ok();
  }

 private:
  void work(Worker& worker) {
    try {
      StretchRun run;
      while (turns_.take(run)) {
        if (!makeAndWrite(worker, run)) {
          stop();
          break;
        }
      }
    } catch (...) {  // a buffer of the decoding could not be had
      worker.error = std::current_exception();
      stop();
    }
  }

  // False when the run is to end.
  bool makeAndWrite(Worker& worker, const StretchRun& run) {
    // The run's tiles, all of one band, follow one another.
    const Stretch stretch{work_.stretches[run.first].first, work_.stretches[run.end - 1].end,
                          work_.stretches[run.first].band};
    const uint32_t* rows = nullptr;
    if (!ring_.rowsFor(stretch.band, rows)) return false;
    worker.turn.begin(run);
    worker.maker.make(stretch.first, stretch.end, rows, work_.bands[stretch.band].top, worker.made);
    ring_.doneWith(stretch.band, run.end - run.first);
    worker.made.flush();
    // This thread's turn: the page sink and the progress are its own until
    // it hands the turn on.
    if (!worker.turn.takeTurn() || !worker.made.ok()) return false;
    tellTileRowsEnded(work_.grid, stretch, progress_);
    worker.turn.handOn();
    // Only now, with the turn handed on: a band decoded while holding it
    // would keep every later stretch from the page.
    return ring_.decodeAhead(stretch.band + 1);
  }

  // Ends the run: the page sink failed, rows could not be read, or a thread
  // met an exception.
  void stop() {
    ring_.stop();
    turns_.stop();
  }

  const PageWork& work_;
  Sink& page_;
  LayoutProgress* progress_ = nullptr;
  BandRing ring_;
  TurnQueue turns_;
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace

std::optional<bool> writeOnThreads(const PixelImage& image, const RunSettings& settings, const TileGrid& grid,
                                   const PageFrame& frame, const std::vector<Band>& bands,
                                   const std::vector<Stretch>& stretches, const WriterSizes& sizes, int threads,
                                   ThreadStarter& starter, Sink& sink, LayoutProgress* progress) {
  const PageWork work{image, settings, grid, frame, bands, stretches, sizes};
  ParallelWriter writer(work, sink);
  if (!writer.prepare(static_cast<size_t>(std::max(threads, 0)))) return std::nullopt;
  return writer.run(starter, progress);
}

}  // namespace qv::layout
