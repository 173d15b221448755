// Where a row of the file goes in a band of pixel rows.
//
// A band holds the rows top row first, the order the page writer walks. A
// bitmap normally stores its rows bottom row first, so its rows are laid
// down from the end of the band; one with a negative height stores them top
// row first, in the band's own order. Each row goes straight to its place:
// the band never needs turning round.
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
