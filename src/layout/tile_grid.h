// The cut of the picture into square tiles of blockSize pixels.
//
// Every tile but the last of its tile row is blockSize wide, every tile but
// the last of its tile column blockSize high; the last ones take what is left,
// between 1 and blockSize pixels, never 0: a width of 112 in tiles of 56 is two
// tile columns, 113 is three with a last one of 1 pixel. A width of 0 or below
// is one tile column of that width, whose tiles then hold no cells (heights
// alike: no pixel rows).
#pragma once

#include <cstdint>

namespace qv::layout {

struct Tile {
  int32_t row = 0;      // tile row index, from the top
  int32_t column = 0;   // tile column index, from the left
  int32_t originX = 0;  // the picture column of the tile's left edge
  int32_t originY = 0;  // the picture row of the tile's top edge
  int32_t width = 0;
  int32_t height = 0;
};

struct TileGrid {
  int32_t blockSize = 1;
  int32_t lastColumn = 0;  // index of the last tile column
  int32_t lastColumnWidth = 0;
  int32_t lastRow = 0;  // index of the last tile row
  int32_t lastRowHeight = 0;

  // blockSize must be at least 1.
  static TileGrid of(int32_t width, int32_t height, int32_t blockSize);

  // One tile holds the whole picture: then the page has no outer frame.
  bool singleTile() const { return lastColumn == 0 && lastRow == 0; }

  Tile tile(int32_t row, int32_t column) const;

  // The largest tile: what one tile's coverage needs (0 when the tiles are
  // empty or of negative size).
  int32_t widestTile() const;
  int32_t tallestTile() const;
};

}  // namespace qv::layout
