// The order in which the page writer's threads take stretches and write them.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "layout/sink.h"
#include "platform/streams.h"
#include "platform/thread_sync.h"

namespace qv::layout {

// Stretches are taken in page order, and each is written by the thread that
// took it once every stretch before it is written: its turn.
//
// The invariant: the stretches taken and not written lie in [written_,
// next_), at most one for each thread (a thread takes the next only after
// writing its last, or gives up). So a table of one slot more than the
// threads, indexed by stretch modulo its size, gives each waiting thread a
// slot of its own, and a handed-on turn wakes only the thread whose stretch
// is next, on its own condition.
class TurnQueue {
 public:
  explicit TurnQueue(size_t stretches) : stretches_(stretches) {}

  // Room for that many threads (std::bad_alloc when there is none); fewer
  // than the last time needs no new room.
  void forThreads(size_t threads);

  // The next stretch, into stretch; false when every one is taken or the
  // queue stopped.
  bool take(size_t& stretch);

  // Waits until the stretch, taken by this thread, is next to be written;
  // false when the queue stopped.
  bool waitForTurn(size_t stretch, Condition& turnCame);

  // The stretch, whose turn it was, is written: the turn goes to the next.
  void handOn(size_t stretch);

  // Wakes every waiting thread, and none waits or takes again.
  void stop();

  bool stopped() const;
  bool allWritten() const;

 private:
  // A thread that waits for the turn of its stretch.
  struct Waiter {
    Condition* turnCame = nullptr;  // none waits in this slot
    size_t stretch = 0;
  };

  const size_t stretches_;
  mutable ExclusiveLock mutex_;
  std::vector<Waiter> waiters_;  // by stretch modulo one more than the threads
  size_t next_ = 0;              // the next stretch to be taken
  size_t written_ = 0;           // stretches written
  bool stopped_ = false;
};

// Hands the bytes of a thread's stretch to the page once the stretch's turn
// has come, waiting for it at the first write.
class TurnWriter final : public ByteWriter {
 public:
  TurnWriter(TurnQueue& turns, Sink& page) : turns_(turns), page_(page) {}

  // The stretch that is written next.
  void begin(size_t stretch) {
    stretch_ = stretch;
    haveTurn_ = false;
  }

  // Waits for the stretch's turn, if no write has yet. False when the queue
  // stopped meanwhile. From here the page sink is this thread's until handOn.
  bool takeTurn() {
    if (!haveTurn_) haveTurn_ = turns_.waitForTurn(stretch_, turnCame_);
    return haveTurn_;
  }

  bool write(const char* data, size_t size) override {
    if (!takeTurn()) return false;
    page_.put({data, size});
    return page_.ok();
  }

  void handOn() { turns_.handOn(stretch_); }

 private:
  TurnQueue& turns_;
  Sink& page_;
  Condition turnCame_;  // this thread's stretch is next, or the queue stopped
  size_t stretch_ = 0;
  bool haveTurn_ = false;
};

}  // namespace qv::layout
