#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"

namespace qv {
namespace {

// A clock that moves on a quarter of a second each time the pause sleeps.
struct FakeClock {
  int64_t quarterSeconds;
  int sleeps = 0;
};

TEST(WaitWholeSeconds, EndsWhenAReadingIsTheFirstPlusN) {
  for (int64_t startQuarter : {0, 1, 3}) {
    FakeClock clock{startQuarter};
    waitWholeSeconds(
        3, [&] { return clock.quarterSeconds / 4; },
        [&] {
          ++clock.sleeps;
          ++clock.quarterSeconds;
        });
    const int64_t start = startQuarter / 4;
    EXPECT_EQ(clock.quarterSeconds / 4, start + 3);
    // Whole-second readings: the real wait lies between n - 1 and n seconds.
    EXPECT_GT(clock.sleeps, 4 * 2);
    EXPECT_LE(clock.sleeps, 4 * 3);
  }
}

TEST(WaitWholeSeconds, ZeroSecondsDoesNotSleep) {
  int sleeps = 0;
  waitWholeSeconds(
      0, [] { return int64_t{100}; }, [&] { ++sleeps; });
  EXPECT_EQ(sleeps, 0);
}

}  // namespace
}  // namespace qv
