// Bytes from the system's random source: the letters of a temporary page's
// name, the secret that keys a run's digests.
#pragma once

#include <cstdint>
#include <span>

namespace qv {

// Fills bytes from the system's random source. Where that source fails (a
// sandbox that forbids it), the clocks' nanoseconds, mixed, still differ
// between runs and between calls.
void fillFromRandomSource(std::span<uint8_t> bytes);

// Eight bytes of it as one word.
uint64_t randomWord();

}  // namespace qv
