// Where a row of the file goes in the pixel array.
//
// The pixel array holds the rows top row first, the order the page writer
// walks. A bitmap normally stores its rows bottom row first, so its rows are
// laid down from the end of the array; one with a negative height stores
// them top row first, in the array's own order. Each row goes straight to its
// place: the array never needs turning round.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::bitmap {

struct RowOrder {
  uint32_t* pixels = nullptr;
  size_t width = 0;
  size_t rows = 0;
  bool topDown = false;

  // The array row for the file's row number fileRow (counted in file order).
  uint32_t* row(size_t fileRow) const { return pixels + (topDown ? fileRow : rows - 1 - fileRow) * width; }
};

}  // namespace qv::bitmap
