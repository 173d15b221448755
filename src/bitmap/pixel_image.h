// The decoded picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/large_blocks.h"

namespace qv {

// The pixel array: a large one in huge pages, its words written first by the
// decoding (see LargeBlockAllocator).
using PixelWords = std::vector<uint32_t, LargeBlockAllocator<uint32_t>>;

// Rows of a picture decoded from its file when they are asked for.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Writes the rows top to top + count - 1 (counted from the top, within the
  // picture) into dest, width words a row with no gap. Safe to call from
  // several threads at once.
  virtual void decodeRows(int32_t top, int32_t count, uint32_t* dest) const = 0;
};

// width x height pixel words, row after row with no gap. A pixel word holds
// blue in bits 0-7, green in 8-15 and red in 16-23, so colours read as
// 0xRRGGBB; bits 24-31 are always 0. The top row comes first, whichever
// order the file stores its rows in: the order the page writer walks.
//
// The words are either all in pixels, decoded at once, or decoded from the
// file a band of rows at a time by rowSource (pixels then stays empty), so
// that a large picture never has to be held whole.
//
// Width and height keep the values the file gives (a top-down file's height
// made positive). A width or height of 0 or below leaves the picture without
// pixel words.
struct PixelImage {
  int32_t width = 0;
  int32_t height = 0;
  PixelWords pixels;
  std::shared_ptr<const RowSource> rowSource;

  bool hasPixels() const { return width > 0 && height > 0; }

  // True when every row is in pixels already.
  bool decodedWhole() const { return rowSource == nullptr; }

  // The rows top to top + count - 1: a pointer into pixels when the picture
  // is decoded whole, else the rows decoded into scratch (count x width
  // words), and scratch.
  const uint32_t* rows(int32_t top, int32_t count, uint32_t* scratch) const {
    if (decodedWhole()) return pixels.data() + static_cast<ptrdiff_t>(top) * width;
    rowSource->decodeRows(top, count, scratch);
    return scratch;
  }
};

}  // namespace qv
