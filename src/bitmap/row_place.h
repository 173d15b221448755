// Where a picture's pixel data lies in its file, and how its rows are laid
// out: what both kinds of rows (at fixed places, or run-length codes) are
// read by.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::bitmap {

struct RowPlace {
  uint64_t dataStart = 0;  // the file offset of the first pixel byte
  size_t width = 0;
  size_t rows = 0;
  bool topDown = false;  // the top row stored first (a negative height)
};

}  // namespace qv::bitmap
