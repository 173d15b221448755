// Writes to the page file cut on the file's grid of a mebibyte.
//
// The page's writes come as runs of a few mebibytes that begin anywhere in
// the file. A long write in one call gets the page cache's large folios,
// which cost the kernel more when the machine's memory is fragmented, and
// pieces off the mebibyte boundaries cost more than pieces on them (the
// write floor of bench/write_floor.cc in the photo page's pieces of 1.1 MB
// took 7 to 9 % longer than in pieces of a mebibyte). Cut on the grid, a run
// goes out in the pieces that the floor writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// The step of the grid: file offsets k x kWriteGrid.
inline constexpr uint64_t kWriteGrid = uint64_t{1} << 20;

// Writes size bytes of data that go to the file at offset as pieces that
// each stay within one step of the grid: the piece up to the next step, then
// whole steps, then the rest. write(const char*, size_t) writes a piece and
// returns false when it failed, which ends the writing. A write that stays
// within one step is one piece.
template <typename WritePiece>
bool writeOnGrid(uint64_t offset, const char* data, size_t size, WritePiece&& write) {
  while (size > 0) {
    const uint64_t toStep = kWriteGrid - offset % kWriteGrid;
    const size_t piece = toStep < size ? static_cast<size_t>(toStep) : size;
    if (!write(data, piece)) return false;
    data += piece;
    size -= piece;
    offset += piece;
  }
  return true;
}

}  // namespace qv
