// Run-length encoded bitmaps: RLE8 (compression 1, 8 bits per pixel) and
// RLE4 (compression 2, 4 bits per pixel).
//
// The data is a sequence of two-byte codes, rows in file order:
//
//   n, v      (n > 0) a run of n pixels. RLE8: n pixels of index v.
//             RLE4: n pixels alternating the high and low four bits of v.
//   0, 0      end of row: go to the start of the next row
//   0, 1      end of bitmap
//   0, 2, dx, dy   move dx pixels right and dy rows on
//   0, n      (n >= 3) n pixels given as they are: n bytes (RLE8) or n
//             four-bit indexes, high bits first (RLE4), padded to an even
//             number of bytes
//
// Pixels the codes never reach keep palette entry 0. Runs and literal pixels
// that go past the end of a row are dropped (they do not wrap), and the
// decoding simply stops at the end of the data, at a code that moves past
// the last row, or at the end of the file.
#pragma once

#include "bitmap/byte_source.h"
#include "bitmap/palette.h"
#include "bitmap/row_order.h"

namespace qv::bitmap {

enum class RunLengthKind { rle8, rle4 };

// Decodes into the rows order gives; every pixel must already hold palette
// entry 0.
void readRunLengthPixels(ByteSource& source, RunLengthKind kind, const Palette& palette, const RowOrder& order);

}  // namespace qv::bitmap
