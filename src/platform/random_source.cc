#include "platform/random_source.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// The clocks' words, one after another, where the random source failed.
void fillFromClocks(std::span<uint8_t> bytes) {
  for (size_t at = 0; at < bytes.size(); at += sizeof(uint64_t)) {
    const uint64_t value = mixedClock() ^ (at * 0xD6E8FEB86659FD93u);
    std::memcpy(bytes.data() + at, &value, std::min(sizeof value, bytes.size() - at));
  }
}
#endif

}  // namespace

void fillFromRandomSource(std::span<uint8_t> bytes) {
#ifdef _WIN32
  std::random_device device;
  for (size_t at = 0; at < bytes.size(); at += sizeof(unsigned)) {
    const unsigned value = device();
    std::memcpy(bytes.data() + at, &value, std::min(sizeof value, bytes.size() - at));
  }
#else
  // getentropy gives at most 256 bytes a call; WebAssembly's C library has
  // no getrandom, and its getentropy asks the runtime's random source (the
  // browser's or node's crypto).
  for (size_t at = 0; at < bytes.size();) {
    const size_t part = std::min<size_t>(256, bytes.size() - at);
#ifdef __EMSCRIPTEN__
    const bool got = getentropy(bytes.data() + at, part) == 0;
#else
    const bool got = getrandom(bytes.data() + at, part, GRND_NONBLOCK) == static_cast<ssize_t>(part);
#endif
    if (!got) return fillFromClocks(bytes.subspan(at));
    at += part;
  }
#endif
}

uint64_t randomWord() {
  std::array<uint8_t, sizeof(uint64_t)> bytes{};
  fillFromRandomSource(bytes);
  uint64_t value = 0;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

}  // namespace qv
