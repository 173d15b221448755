// The decoded picture.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/large_blocks.h"

namespace qv {

// The pixel array: a large one in huge pages, its words written first by the
// decoding (see LargeBlockAllocator).
using PixelWords = std::vector<uint32_t, LargeBlockAllocator<uint32_t>>;

// width x height pixel words, row after row with no gap. A pixel word holds
// blue in bits 0-7, green in 8-15 and red in 16-23, so colours read as
// 0xRRGGBB; bits 24-31 are always 0. The top row comes first, whichever
// order the file stores its rows in: the order the page writer walks.
//
// Width and height keep the values the file gives (a top-down file's height
// made positive). A width or height of 0 or below leaves the picture without
// pixel words.
struct PixelImage {
  int32_t width = 0;
  int32_t height = 0;
  PixelWords pixels;

  bool hasPixels() const { return width > 0 && height > 0; }
};

}  // namespace qv
