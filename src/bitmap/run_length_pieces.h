// The index of a run-length picture's codes, made from pieces of the file
// walked on several threads.
//
// Codes have no fixed places, but a code's length follows from its own bytes
// alone, never from the row or column it falls in, and every code is an even
// number of bytes long. So the codes can be walked from any even offset as if
// a code began there. Such a walk may begin inside a literal and take its
// pixels for codes, but once it comes to a place where a true code begins, it
// reads every code from there on as the walk from the first code does.
//
// Each piece of the codes is walked on its own from the piece's first byte,
// noting only what moves the decoding to another row (ends of rows, moves
// down, the end of the bitmap) and how many pixels lie between them. Then
// the walk from the first code takes the pieces in turn: it reads codes one
// by one only until it ends a row where the walk of that piece ended one
// too, and from there takes the piece's notes whole, up to where that walk
// stopped. The index is the one that walking every code in turn makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "bitmap/run_length.h"
#include "platform/streams.h"
#include "platform/thread_starter.h"

namespace qv::bitmap {

// The bytes a piece holds at least: enough that walking it outweighs a
// thread's start.
inline constexpr uint64_t kRunLengthPiece = uint64_t{2} << 20;

// The index of the codes from begin to the end of the file, as
// indexRunLengthRows makes it, for a picture of width x rows; walked in
// pieces of pieceBytes (even; a test's small pieces), those past the first
// on the other threads given. Nothing when a read of the codes the picture
// uses fails.
std::optional<RunLengthIndex> indexRunLengthInPieces(const RandomAccessFile& file, uint64_t begin, RunLengthKind kind,
                                                     size_t width, size_t rows, size_t groupRows, WorkThreads threads,
                                                     uint64_t pieceBytes = kRunLengthPiece);

}  // namespace qv::bitmap
