// The turns of the page writer's threads, played out on one thread: each of
// the threads holds at most one run, and the one whose run is next writes it.
#include "layout/turn_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::layout {
namespace {

// Tiles of 56 x 56 pixels, one a stretch, ten stretches to a band.
constexpr int64_t kTilePixels = 56 * 56;

std::vector<Stretch> oneTileStretches(size_t count, int64_t pixels) {
  std::vector<Stretch> stretches;
  for (size_t i = 0; i < count; ++i) {
    stretches.push_back({int64_t(i), int64_t(i) + 1, i / 10, pixels});
  }
  return stretches;
}

struct Played {
  size_t stopped = 0;  // threads that left while stretches were left to take
  size_t runs = 0;
  bool allWritten = false;
};

// threads threads come to work; in turn each writes the run it holds when
// its turn has come (bytes a pixel of the run's page) and takes the next.
Played play(const std::vector<Stretch>& stretches, size_t threads, uint64_t bytesAPixel) {
  TurnQueue turns(stretches);
  turns.forThreads(threads);
  std::vector<std::optional<StretchRun>> held(threads);
  std::vector<bool> left(threads, false);
  Played played;
  size_t lastTaken = 0;
  auto take = [&](size_t t) {
    StretchRun run;
    if (turns.take(run)) {
      held[t] = run;
      lastTaken = run.end;
      ++played.runs;
    } else {
      left[t] = true;
      if (lastTaken < stretches.size()) ++played.stopped;
    }
  };
  for (size_t t = 0; t < threads; ++t) turns.arrive();
  for (size_t t = 0; t < threads; ++t) take(t);
  Condition unused;
  size_t nextRun = 0;
  for (bool moved = true; moved;) {
    moved = false;
    for (size_t t = 0; t < threads; ++t) {
      if (left[t] || !held[t] || held[t]->number != nextRun) continue;
      const StretchRun run = *held[t];
      EXPECT_TRUE(turns.waitForTurn(run, unused));  // at once: its turn has come
      uint64_t pixels = 0;
      for (size_t s = run.first; s < run.end; ++s) pixels += uint64_t(stretches[s].pixels);
      turns.handOn(run, pixels * bytesAPixel);
      ++nextRun;
      held[t].reset();
      take(t);
      moved = true;
    }
  }
  played.allWritten = turns.allWritten();
  return played;
}

// Where the page so far makes more than 13 bytes a pixel (a photo's table
// page, about 35), a thread that comes for a run after the first is written
// stops while more than three are at work; on pages of fewer bytes (pixel
// art, a few a pixel), and on pictures without pixels, every thread stays.
// Either way every stretch is written.
TEST(TurnQueue, ThreadsStopTakingRunsOnPagesOfManyBytesAPixel) {
  const struct {
    size_t threads;
    uint64_t bytesAPixel;
    int64_t pixelsATile;
    size_t stopped;
  } cases[] = {
      {5, 35, kTilePixels, 2},
      {4, 35, kTilePixels, 1},
      {3, 35, kTilePixels, 0},
      {2, 35, kTilePixels, 0},
      {5, 14, kTilePixels, 2},
      {5, 13, kTilePixels, 0},
      {5, 3, kTilePixels, 0},
      {4, 3, kTilePixels, 0},
      {5, 35, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.threads) + " threads, " + std::to_string(c.bytesAPixel) +
                             " bytes a pixel, " + std::to_string(c.pixelsATile) + " pixels a tile";
    // Runs grow to about kRunBytes at the page's bytes a tile: a band of
    // ten tiles is one run, so there are runs enough for every thread.
    const std::vector<Stretch> stretches = oneTileStretches(400, c.pixelsATile);
    const Played played = play(stretches, c.threads, c.bytesAPixel);
    EXPECT_EQ(played.stopped, c.stopped) << what;
    EXPECT_TRUE(played.allWritten) << what;
    EXPECT_GT(played.runs, c.threads + 10) << what;
  }
}

}  // namespace
}  // namespace qv::layout
