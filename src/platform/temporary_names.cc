#include "platform/temporary_names.h"

#include <cstdint>

#ifdef _WIN32
#include <random>
#elif defined(__EMSCRIPTEN__)
#include <time.h>
#include <unistd.h>
#else
#include <sys/random.h>
#include <time.h>
#endif

namespace qv {

namespace {

#ifndef _WIN32
// Where the random source fails (a sandbox that forbids it), the clocks'
// nanoseconds, mixed, still differ between runs and between draws; a name
// that exists anyway is drawn again.
uint64_t mixedClock() {
  timespec wall{}, steady{};
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &steady);
  uint64_t value = static_cast<uint64_t>(wall.tv_sec) * 1000000000u + static_cast<uint64_t>(wall.tv_nsec);
  value ^= (static_cast<uint64_t>(steady.tv_sec) * 1000000000u + static_cast<uint64_t>(steady.tv_nsec)) *
           0x9E3779B97F4A7C15u;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
  return value ^ (value >> 31);
}
#endif

uint64_t randomWord() {
#ifdef _WIN32
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 32) ^ device();
#else
  uint64_t value = 0;
#ifdef __EMSCRIPTEN__
  // WebAssembly's C library has no getrandom; its getentropy asks the
  // runtime's random source (the browser's or node's crypto).
  if (getentropy(&value, sizeof value) == 0) return value;
#else
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
#endif
  return mixedClock();
#endif
}

}  // namespace

std::string randomLetters() {
  std::string letters;
  uint64_t bits = randomWord();
  for (size_t i = 0; i < kTemporaryLetters; ++i) {
    letters += static_cast<char>('a' + bits % 26);
    bits /= 26;
  }
  return letters;
}

std::string temporaryPageName(std::string_view directory, std::string_view letters) {
  std::string name(directory);
  name.append(kTemporaryPrefix);
  name.append(letters);
  name.append(kTemporarySuffix);
  return name;
}

}  // namespace qv
