// The order in which the page writer's threads take stretches and write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "layout/page_cuts.h"
#include "layout/sink.h"
#include "platform/streams.h"
#include "platform/thread_sync.h"

namespace qv::layout {

// Stretches [first, end) of one band, taken together by one thread: the
// number-th run taken.
struct StretchRun {
  size_t number = 0;
  size_t first = 0;
  size_t end = 0;
};

// Runs of stretches are taken in page order, and each is written by the
// thread that took it once every run before it is written: its turn. A run
// is one stretch until the first is written, then as many stretches of its
// band as make about kRunBytes of page at the page's bytes a tile so far: a
// thread's work then outweighs a hand-over of the turn where stretches make
// little page (pixel art), and the first write still starts early. On a
// small page a run is at most a part of each thread's share of the page's
// tiles, down to about a mebibyte, so that the threads share the page evenly
// (a 1024 x 1024 photo would otherwise have nine runs, and its four threads
// four buffers of 4 MiB to touch).
//
// The invariant: the runs taken and not written lie in [writtenRuns_,
// nextRun_), at most one for each thread (a thread takes the next only after
// writing its last, or gives up). So a table of one slot more than the
// threads, indexed by run number modulo its size, gives each waiting thread
// a slot of its own, and a handed-on turn wakes only the thread whose run is
// next, on its own condition.
class TurnQueue {
 public:
  // About what a run makes of page, within a stretch buffer: few hand-overs
  // of the turn (the photo's 600 MB table page has about 225), and the page
  // file cuts the run's write on its grid (see platform/grid_writes.h).
  static constexpr uint64_t kRunBytes = uint64_t{4} << 20;
  // A run is at most this part of each thread's share of the page's tiles,
  // but may always make this much page: where it makes less, the hand-overs
  // of the turn weigh (pixel art).
  static constexpr uint64_t kShareOfThreads = 4;
  static constexpr uint64_t kLeastRunBytes = uint64_t{1} << 20;

  explicit TurnQueue(const std::vector<Stretch>& stretches) : stretches_(stretches) {}

  // Room for that many threads (std::bad_alloc when there is none); fewer
  // than the last time needs no new room.
  void forThreads(size_t threads);

  // The next run, into run; false when every stretch is taken or the queue
  // stopped.
  bool take(StretchRun& run);

  // Waits until the run, taken by this thread, is next to be written; false
  // when the queue stopped.
  bool waitForTurn(const StretchRun& run, Condition& turnCame);

  // The run, whose turn it was, is written, bytes of page: the turn goes to
  // the next.
  void handOn(const StretchRun& run, uint64_t bytes);

  // Wakes every waiting thread, and none waits or takes again.
  void stop();

  bool stopped() const;
  bool allWritten() const;

 private:
  // A thread that waits for the turn of its run.
  struct Waiter {
    Condition* turnCame = nullptr;  // none waits in this slot
    size_t run = 0;
  };

  const std::vector<Stretch>& stretches_;
  mutable ExclusiveLock mutex_;
  std::vector<Waiter> waiters_;  // by run number modulo one more than the threads
  size_t nextRun_ = 0;
  size_t writtenRuns_ = 0;
  size_t next_ = 0;     // the next stretch to be taken
  size_t written_ = 0;  // stretches written
  uint64_t writtenBytes_ = 0;
  uint64_t writtenTiles_ = 0;
  bool stopped_ = false;
};

// Hands the bytes of a thread's run to the page once its turn has come,
// waiting for it at the first write.
class TurnWriter final : public ByteWriter {
 public:
  TurnWriter(TurnQueue& turns, Sink& page) : turns_(turns), page_(page) {}

  // The run that is written next.
  void begin(const StretchRun& run) {
    run_ = run;
    haveTurn_ = false;
    bytes_ = 0;
  }

  // Waits for the run's turn, if no write has yet. False when the queue
  // stopped meanwhile. From here the page sink is this thread's until handOn.
  bool takeTurn() {
    if (!haveTurn_) haveTurn_ = turns_.waitForTurn(run_, turnCame_);
    return haveTurn_;
  }

  bool write(const char* data, size_t size) override {
    if (!takeTurn()) return false;
    page_.put({data, size});
    bytes_ += size;
    return page_.ok();
  }

  void handOn() { turns_.handOn(run_, bytes_); }

 private:
  TurnQueue& turns_;
  Sink& page_;
  Condition turnCame_;  // this thread's run is next, or the queue stopped
  StretchRun run_;
  uint64_t bytes_ = 0;
  bool haveTurn_ = false;
};

}  // namespace qv::layout
