// A fast digest of bytes, keyed by a secret of the run, to tell whether a
// file's bytes are still those it held when it was first read.
//
// An unkeyed fast hash can be fooled on purpose: whoever knows how it mixes
// its words can choose a change that leaves a block's value where it was.
// Keyed by a secret drawn afresh for each run and never shown, the digest
// is xxHash's XXH3 with that secret in place of its built-in one. Its long
// inputs are an NH-style sum over 64-byte stripes, each 8-byte word taken
// as (word ^ secret word) split into halves that are multiplied, the word
// itself added to the neighbouring lane, and the lanes scrambled with the
// secret every block of stripes; short inputs multiply words xored with the
// secret the same way. With a random secret that is unknown, no change can
// be chosen to keep a value, beyond the chance of a collision of 64-bit
// values. The value depends on nothing but the bytes and the key (XXH3 reads
// its words little-endian on every machine), and is only ever compared
// within one run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qv::bitmap {

// The secret of a run's digests: XXH3's own size of secret (and 56 bytes
// above its least).
struct DigestKey {
  static constexpr size_t kBytes = 192;
  std::array<uint8_t, kBytes> secret{};

  // A key of the system's random source.
  static DigestKey drawn();
};

uint64_t digestBytes(const uint8_t* bytes, size_t size, const DigestKey& key);

}  // namespace qv::bitmap
