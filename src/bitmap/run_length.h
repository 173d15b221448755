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

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/byte_source.h"
#include "bitmap/palette.h"
#include "bitmap/row_order.h"

namespace qv::bitmap {

enum class RunLengthKind { rle8, rle4 };

// Where the decoding enters a row: the file offset of the row's first code
// and the column of its first pixel (not 0 after a move). The decoding goes
// on from there alone, so a band of rows can be decoded by itself.
struct RunLengthEntry {
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  uint64_t offset = 0;
  uint32_t row = kNone;  // the file row; kNone for a group no code enters
  uint32_t x = 0;
};

// For each group of groupRows file rows, the first row the decoding enters
// (a move can pass over rows, and over whole groups, which then keep palette
// entry 0); and the file offset where the decoding ends.
struct RunLengthIndex {
  size_t groupRows = 1;
  std::vector<RunLengthEntry> groups;
  uint64_t end = 0;
};

// Reads the codes from the source's next byte to their end, drawing
// nothing, and notes where each group of rows begins.
RunLengthIndex indexRunLengthRows(ByteSource& source, RunLengthKind kind, size_t width, size_t rows, size_t groupRows);

// Decodes the codes from entry from on (the source at its offset), of a
// picture of rows file rows, into window, which holds the file rows
// windowTop to windowTop + window.rows - 1 and must already hold palette
// entry 0; the decoding stops once it passes them.
void readRunLengthBand(ByteSource& source, RunLengthKind kind, const Palette& palette, const RunLengthEntry& from,
                       size_t rows, const RowOrder& window, size_t windowTop);

}  // namespace qv::bitmap
