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

// Loads the bytes as a file's content (the picture top row first).
inline Loaded loadBytes(const std::vector<uint8_t>& bytes) {
  MemoryReader reader(bytes.data(), bytes.size());
  Loaded loaded{LoadStatus::loaded, {}};
  loaded.status = loadBitmap(reader, loaded.image);
  return loaded;
}

// The picture's pixel words with its rows turned round: the order in which a
// file of positive height stores them, bottom row first.
inline PixelWords bottomRowFirst(const PixelImage& image) {
  PixelWords words;
  const size_t width = image.hasPixels() ? static_cast<size_t>(image.width) : 0;
  for (size_t end = image.pixels.size(); width > 0 && end >= width; end -= width) {
    words.insert(words.end(), image.pixels.begin() + static_cast<ptrdiff_t>(end - width),
                 image.pixels.begin() + static_cast<ptrdiff_t>(end));
  }
  return words;
}

// The bytes cut after their first length bytes.
inline std::vector<uint8_t> cutAfter(std::vector<uint8_t> bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

}  // namespace qv::testing
