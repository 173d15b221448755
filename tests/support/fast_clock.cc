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
//   LD_PRELOAD=build/tests/support/libqv_fast_clock.so build/quorvendaliska ...
//   c++ -std=c++20 -shared -fPIC -O2 -o fast_clock.so tests/support/fast_clock.cc
//
// Under AddressSanitizer add verify_asan_link_order=0 to ASAN_OPTIONS, since
// this library then stands before the sanitizer's runtime.
#include <time.h>

#include <atomic>

namespace {

std::atomic<time_t> lastReading{0};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) time_t time(time_t* result) {
  time_t reading = lastReading.load();
  time_t next = 0;
  do {
    if (reading == 0) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      next = now.tv_sec;
    } else {
      next = reading + 1;
    }
  } while (!lastReading.compare_exchange_weak(reading, next));
  if (result != nullptr) *result = next;
  return next;
}

__attribute__((visibility("default"))) int nanosleep(const timespec*, timespec* remaining) {
  if (remaining != nullptr) *remaining = timespec{};
  return 0;
}

}  // extern "C"
