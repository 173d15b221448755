#include "layout/tile_grid.h"

namespace qv::layout {

namespace {

struct LastTile {
  int32_t index;
  int32_t size;
};

// Taking blockSize off the size for as long as more than blockSize is left,
// done in one division: a size that is an exact multiple keeps a full last tile.
LastTile lastTileOf(int32_t size, int32_t blockSize) {
  if (size <= blockSize) return {0, size};
  const int64_t index = (int64_t{size} - 1) / blockSize;
  return {static_cast<int32_t>(index), static_cast<int32_t>(size - index * blockSize)};
}

int32_t atLeastZero(int32_t value) { return value < 0 ? 0 : value; }

}  // namespace

TileGrid TileGrid::of(int32_t width, int32_t height, int32_t blockSize) {
  const LastTile column = lastTileOf(width, blockSize);
  const LastTile row = lastTileOf(height, blockSize);
  return {blockSize, column.index, column.size, row.index, row.size};
}

Tile TileGrid::tile(int32_t row, int32_t column) const {
  Tile tile;
  tile.row = row;
  tile.column = column;
  // Both products lie inside the picture, so they fit in 32 bits again.
  tile.originX = static_cast<int32_t>(int64_t{column} * blockSize);
  tile.originY = static_cast<int32_t>(int64_t{row} * blockSize);
  tile.width = column == lastColumn ? lastColumnWidth : blockSize;
  tile.height = row == lastRow ? lastRowHeight : blockSize;
  return tile;
}

int32_t TileGrid::widestTile() const { return atLeastZero(lastColumn > 0 ? blockSize : lastColumnWidth); }

int32_t TileGrid::tallestTile() const { return atLeastZero(lastRow > 0 ? blockSize : lastRowHeight); }

}  // namespace qv::layout
