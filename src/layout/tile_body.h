// The pixel rows and cells of one tile, written into the sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/pixel_image.h"
#include "layout/cell_markup.h"
#include "layout/cell_runs.h"
#include "layout/run_settings.h"
#include "layout/sink.h"
#include "layout/tile_grid.h"

namespace qv::layout {

// The bytes of a tile body's coverage: one tile's worth where runs grow
// into rectangles and the picture has pixels, else none.
size_t coverageBytes(const PixelImage& image, const RunSettings& settings, const TileGrid& grid);

class TileBody {
 public:
  // The image must hold width x height pixel words when it has pixels.
  TileBody(const PixelImage& image, const RunSettings& settings, const TileGrid& grid);

  // rows holds the picture's rows from rowsTop on, down to the tile's last
  // at least (unread when the picture has no pixels).
  void write(const Tile& tile, const uint32_t* rows, int32_t rowsTop, Sink& sink);

  // What it holds for its work: coverageBytes of the picture and settings.
  size_t scratchBytes() const { return coverage_.size(); }

 private:
  const PixelImage& image_;
  RunRules rules_;
  CellMarkup markup_;
  // Which pixels of the current tile a rectangle has drawn. A rectangle never
  // leaves its tile, so one tile's worth, cleared for each tile, does.
  std::vector<uint8_t> coverage_;
};

}  // namespace qv::layout
