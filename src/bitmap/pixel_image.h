// The decoded picture.
#pragma once

#include <cstdint>
#include <vector>

namespace qv {

// width x height pixel words, row after row with no gap. A pixel word holds
// blue in bits 0-7, green in 8-15 and red in 16-23, so colours read as
// 0xRRGGBB; bits 24-31 are always 0. Straight after loading the rows stand
// bottom row first, as a bitmap stores them; after flipRows the top row is
// first, which is the order the page writer walks.
//
// Width and height keep the values the file gives (a top-down file's height
// made positive). A width or height of 0 or below leaves the picture without
// pixel words.
struct PixelImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;

  bool hasPixels() const { return width > 0 && height > 0; }
};

}  // namespace qv
