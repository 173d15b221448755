// The rows of a run-length bitmap, decoded when the page writer asks for
// them, a band at a time.
//
// Run-length codes have no fixed places: a row's codes begin wherever the
// codes before them end. So the loading reads all the codes once, drawing
// nothing, and notes where the decoding enters each group of rows (an
// index of a few bytes per group); a band is then decoded from the entry
// of its first group, read from the file again in chunks, passing over the
// group's rows above the band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitmap/palette.h"
#include "bitmap/pixel_image.h"
#include "bitmap/row_place.h"
#include "bitmap/run_length.h"
#include "platform/streams.h"
#include "platform/thread_starter.h"

namespace qv::bitmap {

// The rows of a run-length picture, and the file offset where the decoding
// of its codes ends: past the code that ends it, or the file's end within
// or after its last code. Rows: nothing when the codes cannot be read.
struct IndexedRunLength {
  std::shared_ptr<const RowSource> rows;
  uint64_t codesEnd = 0;
};

// Reads the codes from place.dataStart on for the index (codes of a few
// mebibytes or more in pieces, on the threads given); the rows of the
// picture then, read from file, which the source keeps open. No rows when
// the codes cannot be read (a read error; a file cut short is no error).
IndexedRunLength runLengthRows(std::shared_ptr<const RandomAccessFile> file, RunLengthKind kind, const Palette& palette,
                               const RowPlace& place, WorkThreads threads = {});

// The same, the index made from codes: a source at place.dataStart that
// gives the bytes file holds there (a pipe's, held as they are read).
IndexedRunLength runLengthRows(std::shared_ptr<const RandomAccessFile> file, RunLengthKind kind, const Palette& palette,
                               const RowPlace& place, ByteSource& codes);

// Rows in a group: enough for a few thousand pixels, so that the index
// stays small and a band passes over few rows above it.
size_t runLengthGroupRows(size_t width);

}  // namespace qv::bitmap
