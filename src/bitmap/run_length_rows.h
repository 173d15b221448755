// The rows of a run-length bitmap in a file on a disk, decoded when the page
// writer asks for them, a band at a time.
//
// Run-length codes have no fixed places: a row's codes begin wherever the
// codes before them end. So the loading reads all the codes once, drawing
// nothing, and notes where the decoding enters each group of rows (an
// index of a few bytes per group); a band is then decoded from the entry
// of its first group, read from the file again in chunks, passing over the
// group's rows above the band. The rows are the same as those of the whole
// decoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/palette.h"
#include "bitmap/pixel_image.h"
#include "bitmap/run_length.h"
#include "platform/streams.h"

namespace qv::bitmap {

class RunLengthRows final : public RowSource {
 public:
  // The file must stay open as long as the rows are read.
  RunLengthRows(const RandomAccessFile& file, RunLengthKind kind, const Palette& palette, size_t width, size_t rows,
                bool topDown, RunLengthIndex index);
  RunLengthRows(const RunLengthRows&) = delete;
  RunLengthRows& operator=(const RunLengthRows&) = delete;

  void decodeRows(int32_t top, int32_t count, uint32_t* dest) const override;

  // Rows in a group: enough for a few thousand pixels, so that the index
  // stays small and a band passes over few rows above it.
  static size_t groupRowsFor(size_t width);

 private:
  const RandomAccessFile& file_;
  RunLengthKind kind_;
  Palette palette_;
  size_t width_;
  size_t rows_;
  bool topDown_;
  RunLengthIndex index_;
};

}  // namespace qv::bitmap
