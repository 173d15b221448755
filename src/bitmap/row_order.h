// Where a row of the file goes in the pixel array.
//
// The pixel array keeps the rows bottom row first until flipRows turns it
// round. A bitmap normally stores its rows that way too; one with a negative
// height stores them top row first, so its rows are laid down from the end of
// the array and come out upright after the flip like any other.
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
  uint32_t* row(size_t fileRow) const { return pixels + (topDown ? rows - 1 - fileRow : fileRow) * width; }
};

}  // namespace qv::bitmap
