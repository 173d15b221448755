// The decoding of run-length encoded bitmaps (the codes: run_length_codes.h).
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
#include "bitmap/run_length_codes.h"

namespace qv::bitmap {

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
