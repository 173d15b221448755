#include "platform/grid_writes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

constexpr uint64_t kStep = kWriteGrid;

// The pieces of a write of size bytes at offset, each as (offset, size), and
// whether the bytes went out whole and in order.
std::vector<std::pair<uint64_t, size_t>> piecesOf(uint64_t offset, size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 % 251);
  std::vector<std::pair<uint64_t, size_t>> pieces;
  std::string out;
  uint64_t at = offset;
  EXPECT_TRUE(writeOnGrid(offset, data.data(), size, [&](const char* piece, size_t pieceSize) {
    EXPECT_EQ(piece, data.data() + (at - offset));
    pieces.emplace_back(at, pieceSize);
    out.append(piece, pieceSize);
    at += pieceSize;
    return true;
  }));
  EXPECT_EQ(out, data);
  return pieces;
}

// The piece up to the next step of the grid, then whole steps, then the
// rest; a write within one step, or one that ends on it, no more pieces
// than it needs.
TEST(GridWrites, AWriteIsCutOnTheFilesGrid) {
  using Pieces = std::vector<std::pair<uint64_t, size_t>>;
  const struct {
    uint64_t offset;
    size_t size;
    Pieces pieces;
  } cases[] = {
      {0, 0, {}},
      {0, 100, {{0, 100}}},
      {0, kStep, {{0, kStep}}},
      {0, 2 * kStep + 5, {{0, kStep}, {kStep, kStep}, {2 * kStep, 5}}},
      {10, kStep - 10, {{10, kStep - 10}}},
      {10, kStep - 9, {{10, kStep - 10}, {kStep, 1}}},
      {kStep - 1, 1, {{kStep - 1, 1}}},
      {kStep - 1, 2, {{kStep - 1, 1}, {kStep, 1}}},
      // A run of four mebibytes and a little, begun off the grid.
      {3 * kStep + 12345,
       4 * kStep + 300,
       {{3 * kStep + 12345, kStep - 12345},
        {4 * kStep, kStep},
        {5 * kStep, kStep},
        {6 * kStep, kStep},
        {7 * kStep, 12345 + 300}}},
      // Past 4 GiB, as a 32-bit size would not reach.
      {(uint64_t{5} << 32) + 7, kStep, {{(uint64_t{5} << 32) + 7, kStep - 7}, {(uint64_t{5} << 32) + kStep, 7}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(piecesOf(c.offset, c.size), c.pieces) << "at " << c.offset << ", " << c.size << " bytes";
  }
}

// A piece that fails ends the writing: no later piece is tried.
TEST(GridWrites, AFailedPieceEndsTheWrite) {
  const std::string data(3 * kStep, 'x');
  int calls = 0;
  EXPECT_FALSE(writeOnGrid(kStep / 2, data.data(), data.size(), [&](const char*, size_t) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace qv
