// Bitmap bytes handed to the program's own reader, as the reader's tests load them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bitmap/bitmap_reader.h"
#include "support/memory_reader.h"
#include "support/picture_words.h"

namespace qv::testing {

struct Loaded {
  LoadStatus status;
  PixelImage image;
  std::vector<uint32_t> words;  // all its rows, top row first
};

// Loads the bytes as a file's content, read as a file on a disk or as a pipe.
inline Loaded loadAs(const std::vector<uint8_t>& bytes, bool randomAccess) {
  Loaded loaded{LoadStatus::loaded, {}, {}};
  loaded.status = loadBitmap(std::make_unique<MemoryReader>(bytes, randomAccess), loaded.image);
  loaded.words = allRows(loaded.image);
  return loaded;
}

// Loads the bytes as a file on a disk; as a pipe they must load alike.
inline Loaded loadBytes(const std::vector<uint8_t>& bytes) {
  Loaded loaded = loadAs(bytes, true);
  const Loaded piped = loadAs(bytes, false);
  if (piped.status != loaded.status || piped.image.width != loaded.image.width ||
      piped.image.height != loaded.image.height || piped.words != loaded.words) {
    throw std::logic_error("the bytes load otherwise through a pipe");
  }
  return loaded;
}

// The picture's pixel words with its rows turned round: the order in which a
// file of positive height stores them, bottom row first.
inline std::vector<uint32_t> bottomRowFirst(const PixelImage& image) {
  const std::vector<uint32_t> rows = allRows(image);
  std::vector<uint32_t> words;
  const size_t width = image.hasPixels() ? static_cast<size_t>(image.width) : 0;
  for (size_t end = rows.size(); width > 0 && end >= width; end -= width) {
    words.insert(words.end(), rows.begin() + static_cast<ptrdiff_t>(end - width),
                 rows.begin() + static_cast<ptrdiff_t>(end));
  }
  return words;
}

// The bytes cut after their first length bytes.
inline std::vector<uint8_t> cutAfter(std::vector<uint8_t> bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

}  // namespace qv::testing
