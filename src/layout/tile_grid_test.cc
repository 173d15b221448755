/*
 * Checks the tile arithmetic against tables of expected numbers. The tests build grids from a
 * width, a height and a block size alone, with no pixels, so sizes up to INT32_MAX cost no memory.
 * Many cases sit where the division turns: at an exact multiple, one above it, and at 0 or below.
 */
#include "layout/tile_grid.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace qv::layout {
namespace {

TEST(TileGrid, LastTiles) {
  struct Case {
    int32_t width, height, blockSize;
    int32_t lastColumn, lastColumnWidth, lastRow, lastRowHeight;
    bool single;
  };
  // The last index is (size - 1) / blockSize: 100 in tiles of 56 gives 99 / 56 = 1, and 100 - 56 =
  // 44 is left. Without the - 1, 112 would give index 2 and an empty last tile. Sizes up to
  // blockSize skip the division, so -3 stays -3.
  const std::vector<Case> cases = {
      // clang-format off
      {56, 56, 56, 0, 56, 0, 56, true},
      {57, 10, 56, 1, 1, 0, 10, false},
      {112, 1, 56, 1, 56, 0, 1, false},  // an exact multiple: no empty third column
      {113, 1, 56, 2, 1, 0, 1, false},
      {40, 100, 56, 0, 40, 1, 44, false},
      {1, 1, 1, 0, 1, 0, 1, true},
      {5, 3, 1, 4, 1, 2, 1, false},
      {0, 5, 56, 0, 0, 0, 5, true},      // one tile column 0 pixels wide
      {4, 0, 56, 0, 4, 0, 0, true},      // no pixel rows
      {-3, 70, 56, 0, -3, 1, 14, false}, // a negative size is one tile of that size
      {10, -7, 2, 4, 2, 0, -7, false},
      {INT32_MAX, 1, 1, INT32_MAX - 1, 1, 0, 1, false},
      {INT32_MAX, INT32_MAX, INT32_MAX, 0, INT32_MAX, 0, INT32_MAX, true},
      {INT32_MAX, 3, INT32_MAX - 1, 1, 1, 0, 3, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    const TileGrid grid = TileGrid::of(c.width, c.height, c.blockSize);
    // A failed EXPECT does not stop the loop, so the message must tell which case it was.
    const auto what = ::testing::Message() << c.width << " x " << c.height << " in " << c.blockSize;
    EXPECT_EQ(grid.lastColumn, c.lastColumn) << what;
    EXPECT_EQ(grid.lastColumnWidth, c.lastColumnWidth) << what;
    EXPECT_EQ(grid.lastRow, c.lastRow) << what;
    EXPECT_EQ(grid.lastRowHeight, c.lastRowHeight) << what;
    EXPECT_EQ(grid.singleTile(), c.single) << what;
  }
}

TEST(TileGrid, Tiles) {
  // 57 is 56 + 1 and 130 is 56 + 56 + 18, so the last tile is short both ways, 1 by 18.
  const TileGrid grid = TileGrid::of(57, 130, 56);
  struct Case {
    int32_t row, column;
    int32_t originX, originY, width, height;
  };
  const std::vector<Case> cases = {
      // clang-format off
      {0, 0, 0, 0, 56, 56},
      {0, 1, 56, 0, 1, 56},
      {1, 0, 0, 56, 56, 56},
      {2, 0, 0, 112, 56, 18},
      {2, 1, 56, 112, 1, 18},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Tile tile = grid.tile(c.row, c.column);
    EXPECT_EQ(tile.row, c.row);
    EXPECT_EQ(tile.column, c.column);
    EXPECT_EQ(tile.originX, c.originX) << c.row << "," << c.column;
    EXPECT_EQ(tile.originY, c.originY) << c.row << "," << c.column;
    EXPECT_EQ(tile.width, c.width) << c.row << "," << c.column;
    EXPECT_EQ(tile.height, c.height) << c.row << "," << c.column;
  }
}

// The coverage of one tile is as large as the largest tile, and nothing for
// tiles of no pixels.
TEST(TileGrid, LargestTile) {
  struct Case {
    int32_t width, height, blockSize, widest, tallest;
  };
  // A block size far above the picture must give the picture's 4096, or the coverage would be
  // sized for the block. Negative sizes become 0 before they are turned into size_t, where -5
  // would be huge.
  const std::vector<Case> cases = {
      {57, 130, 56, 56, 56}, {20, 30, 56, 20, 30}, {4096, 4096, INT32_MAX, 4096, 4096},
      {0, 9, 4, 0, 4},       {-5, -5, 56, 0, 0},
  };
  for (const Case& c : cases) {
    const TileGrid grid = TileGrid::of(c.width, c.height, c.blockSize);
    EXPECT_EQ(grid.widestTile(), c.widest) << c.width << " x " << c.height;
    EXPECT_EQ(grid.tallestTile(), c.tallest) << c.width << " x " << c.height;
  }
}

}  // namespace
}  // namespace qv::layout
