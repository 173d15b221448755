#include "platform/thread_starter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <new>
#include <thread>
#include <vector>

#include "support/refusing_threads.h"

namespace qv {
namespace {

// Pieces that the threads of a fan-out take in turn until none is left, as
// the reader's work does.
struct Pieces {
  explicit Pieces(size_t count) : done(count) {}
  std::atomic<size_t> next{0};
  std::vector<std::atomic<int>> done;
  void takeAll() {
    for (size_t k = next++; k < done.size(); k = next++) ++done[k];
  }
  bool eachOnce() const {
    for (const std::atomic<int>& piece : done) {
      if (piece != 1) return false;
    }
    return true;
  }
};

// The calling thread runs out of memory while the others still work on its
// locals: the call ends, and the exception goes on, only once they are done.
TEST(RunOnThreads, TheCallersExceptionWaitsForTheOthers) {
  SystemThreads system;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> begun{0};
  std::atomic<int> ended{0};
  EXPECT_THROW(runOnThreads({4, &system}, 4,
                            [&] {
                              if (std::this_thread::get_id() == caller) {
                                while (begun < 3) std::this_thread::yield();
                                throw std::bad_alloc();
                              }
                              ++begun;
                              std::this_thread::sleep_for(std::chrono::milliseconds(50));
                              ++ended;
                            }),
               std::bad_alloc);
  EXPECT_EQ(ended, 3);
}

// However many threads come (some starts refused, none asked for, the
// pieces fewer than the threads), every piece is taken once, and no more
// threads are started than there are pieces to share.
TEST(RunOnThreads, EveryPieceIsTakenOnceOnTheThreadsThereAre) {
  struct Case {
    const char* what;
    int count;
    int refusedStart;  // from 1; 0 refuses none
    size_t most;
    int started;
  };
  for (const Case& c : {Case{"four threads", 4, 0, 64, 3}, Case{"the second start refused", 4, 2, 64, 1},
                        Case{"every start refused", 4, 1, 64, 0}, Case{"one thread", 1, 0, 64, 0},
                        Case{"two pieces for four threads", 4, 0, 2, 1}, Case{"no pieces", 4, 0, 0, 0}}) {
    SCOPED_TRACE(c.what);
    testing::RefusingThreads starter(c.refusedStart);
    Pieces pieces(c.most);
    runOnThreads({c.count, &starter}, c.most, [&] { pieces.takeAll(); });
    EXPECT_TRUE(pieces.eachOnce());
    EXPECT_EQ(starter.started, c.started);
  }
}

// A thread of its own that runs out of memory leaves its pieces to the
// others; the call ends as if it had not been started.
TEST(RunOnThreads, AnotherThreadOutOfMemoryLeavesItsPiecesToTheOthers) {
  SystemThreads system;
  const std::thread::id caller = std::this_thread::get_id();
  Pieces pieces(100);
  runOnThreads({4, &system}, 100, [&] {
    if (std::this_thread::get_id() != caller) throw std::bad_alloc();
    pieces.takeAll();
  });
  EXPECT_TRUE(pieces.eachOnce());
}

// A starter's threads are many starts over, the same one used again.
TEST(SystemThreads, StartsAndJoinsManyThreadsOverAndOver) {
  SystemThreads system;
  std::atomic<int> ran{0};
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(system.start([&] { ++ran; }));
    system.joinAll();
    EXPECT_EQ(ran, 40 * (round + 1));
  }
}

}  // namespace
}  // namespace qv
