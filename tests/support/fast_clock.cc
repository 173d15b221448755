// A clock for LD_PRELOAD that makes the program's closing pauses end at once.
//
// The POSIX platform pauses by reading time() until it passes the first
// reading plus the pause's seconds, sleeping 50 ms with nanosleep() between
// readings. Preloaded, this library answers time() with a clock that starts
// at the real time of the first call and moves one second on at every later
// call, and lets nanosleep() return at once: a pause of n seconds becomes n
// readings and no waiting. Nothing the program writes depends on either, so
// pages and transcripts stay byte for byte the same.
//
// With QV_FAST_CLOCK_MONOTONIC_STEP=S in the environment (seconds, e.g.
// 0.25), clock_gettime(CLOCK_MONOTONIC) also moves S seconds on per reading,
// so that what the program shows after a while of work (the progress line)
// shows on a small picture, at the same point of every run. Every other
// clock is the real one.
//
//   LD_PRELOAD=build/tests/support/libqv_fast_clock.so build/quorvendaliska ...
//   c++ -std=c++20 -shared -fPIC -O2 -o fast_clock.so tests/support/fast_clock.cc -ldl
//
// Built for a 32-bit target, it takes the same _FILE_OFFSET_BITS=64 and
// _TIME_BITS=64 as the program, so that it stands in for the 64-bit calls.
//
// Under AddressSanitizer add verify_asan_link_order=0 to ASAN_OPTIONS, since
// this library then stands before the sanitizer's runtime.
#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);

// The C library's clock_gettime, which this library's own stands before. A
// 32-bit target built with a 64-bit time_t calls it by another name.
#if defined(__USE_TIME_BITS64)
constexpr const char* kClockGettimeName = "__clock_gettime64";
#else
constexpr const char* kClockGettimeName = "clock_gettime";
#endif

int realClockGettime(clockid_t clock, timespec* now) {
  static const auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, kClockGettimeName));
  return real(clock, now);
}

std::atomic<time_t> lastWholeSecond{0};

// Nanoseconds the monotonic clock moves per reading; 0 leaves it real.
int64_t monotonicStep() {
  static const int64_t step = [] {
    const char* text = std::getenv("QV_FAST_CLOCK_MONOTONIC_STEP");
    return text == nullptr ? int64_t{0} : static_cast<int64_t>(std::strtod(text, nullptr) * 1e9);
  }();
  return step;
}

std::atomic<int64_t> monotonicReadings{0};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) time_t time(time_t* result) {
  time_t reading = lastWholeSecond.load();
  time_t next = 0;
  do {
    if (reading == 0) {
      timespec now{};
      realClockGettime(CLOCK_REALTIME, &now);
      next = now.tv_sec;
    } else {
      next = reading + 1;
    }
  } while (!lastWholeSecond.compare_exchange_weak(reading, next));
  if (result != nullptr) *result = next;
  return next;
}

__attribute__((visibility("default"))) int nanosleep(const timespec*, timespec* remaining) {
  if (remaining != nullptr) *remaining = timespec{};
  return 0;
}

__attribute__((visibility("default"))) int clock_gettime(clockid_t clock, timespec* now) {
  const int64_t step = monotonicStep();
  if (clock != CLOCK_MONOTONIC || step == 0) return realClockGettime(clock, now);
  // Starts well above zero, as a real monotonic clock does after boot.
  const int64_t nanoseconds = int64_t{1000} * 1000 * 1000 * 1000 + step * monotonicReadings.fetch_add(1);
  now->tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  now->tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  return 0;
}

}  // extern "C"
