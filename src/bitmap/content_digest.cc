#include "bitmap/content_digest.h"

#include <cstring>

namespace qv::bitmap {

namespace {

// Odd 64-bit constants with their bits well spread, so that a multiply
// carries every bit of a word into the high half of the result.
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9u;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63u;

constexpr uint64_t rotateLeft(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

uint64_t word(const uint8_t* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// One word into a lane: the multiply spreads it upwards, the rotation
// brings the high bits down for the next word.
constexpr uint64_t mixIn(uint64_t lane, uint64_t value) { return rotateLeft(lane + value * kPrime2, 31) * kPrime1; }

// Every bit of the input to every bit of the output.
constexpr uint64_t avalanche(uint64_t value) {
  value ^= value >> 33;
  value *= kPrime2;
  value ^= value >> 29;
  value *= kPrime3;
  value ^= value >> 32;
  return value;
}

}  // namespace

uint64_t digestBytes(const uint8_t* bytes, size_t size) {
  uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  size_t at = 0;
  for (; at + 32 <= size; at += 32) {
    lanes[0] = mixIn(lanes[0], word(bytes + at));
    lanes[1] = mixIn(lanes[1], word(bytes + at + 8));
    lanes[2] = mixIn(lanes[2], word(bytes + at + 16));
    lanes[3] = mixIn(lanes[3], word(bytes + at + 24));
  }
  uint64_t digest = rotateLeft(lanes[0], 1) + rotateLeft(lanes[1], 7) + rotateLeft(lanes[2], 12) +
                    rotateLeft(lanes[3], 18) + static_cast<uint64_t>(size);
  for (; at + 8 <= size; at += 8) digest = rotateLeft(digest ^ mixIn(0, word(bytes + at)), 27) * kPrime1 + kPrime4;
  for (; at < size; ++at) digest = rotateLeft(digest ^ (bytes[at] * kPrime3), 11) * kPrime1;
  return avalanche(digest);
}

}  // namespace qv::bitmap
