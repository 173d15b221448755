// Makes stretches of the page: the tiles of each, in their frame.
#pragma once

#include <cstdint>

#include "bitmap/pixel_image.h"
#include "layout/page_frame.h"
#include "layout/run_settings.h"
#include "layout/sink.h"
#include "layout/tile_body.h"
#include "layout/tile_grid.h"

namespace qv::layout {

// What one thread needs to make stretches: its own tile body (whose
// coverage scratch is one tile's worth) over the shared, read-only picture.
class StretchMaker {
 public:
  StretchMaker(const PixelImage& image, const RunSettings& settings, const TileGrid& grid, const PageFrame& frame)
      : grid_(grid), frame_(frame), body_(image, settings, grid), columns_(int64_t{grid.lastColumn} + 1) {}

  // rows holds the pixel rows from rowsTop on, down to the stretch's last.
  void make(int64_t first, int64_t end, const uint32_t* rows, int32_t rowsTop, Sink& sink) {
    for (int64_t t = first; t < end; ++t) {
      const Tile tile = grid_.tile(static_cast<int32_t>(t / columns_), static_cast<int32_t>(t % columns_));
      frame_.putTileOpening(sink, tile);
      body_.write(tile, rows, rowsTop, sink);
      frame_.putTileClosing(sink, tile);
    }
  }

  // What it holds for its work (its tile body's coverage).
  size_t scratchBytes() const { return body_.scratchBytes(); }

 private:
  const TileGrid& grid_;
  const PageFrame& frame_;
  TileBody body_;
  int64_t columns_;
};

}  // namespace qv::layout
