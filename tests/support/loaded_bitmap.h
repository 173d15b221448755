// Bitmap bytes handed to the program's own reader, as the reader's tests load them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/bitmap_reader.h"
#include "support/memory_reader.h"

namespace qv::testing {

struct Loaded {
  LoadStatus status;
  PixelImage image;
};

// Loads the bytes as a file's content; the rows stay in the reader's order
// (bottom row first).
inline Loaded loadBytes(const std::vector<uint8_t>& bytes) {
  MemoryReader reader(bytes.data(), bytes.size());
  Loaded loaded{LoadStatus::loaded, {}};
  loaded.status = loadBitmap(reader, loaded.image);
  return loaded;
}

// The bytes cut after their first length bytes.
inline std::vector<uint8_t> cutAfter(std::vector<uint8_t> bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

}  // namespace qv::testing
