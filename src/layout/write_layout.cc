#include "layout/write_layout.h"

#include "layout/page_frame.h"
#include "layout/tile_body.h"
#include "layout/tile_grid.h"

namespace qv {

bool writeLayout(const PixelImage& image, const RunSettings& settings, const char* title, Sink& sink,
                 LayoutProgress* progress) {
  // A picture that claims more pixels than it holds would be read past its end.
  if (image.hasPixels() &&
      image.pixels.size() / static_cast<size_t>(image.width) < static_cast<size_t>(image.height)) {
    return false;
  }
  // The front raises a scale or tile size below 1 already; done again here so
  // that no caller can make the grid divide by zero.
  RunSettings checked = settings;
  if (checked.scale < 1) checked.scale = 1;
  if (checked.blockSize < 1) checked.blockSize = kDefaultBlockSize;

  const layout::TileGrid grid = layout::TileGrid::of(image.width, image.height, checked.blockSize);
  const layout::PageFrame frame(checked, grid, image.width, image.height);
  layout::TileBody body(image, checked, grid);

  frame.putHead(sink, title);
  const int64_t tileRows = int64_t{grid.lastRow} + 1;
  for (int32_t k = 0; k <= grid.lastRow; ++k) {
    for (int32_t c = 0; c <= grid.lastColumn; ++c) {
      const layout::Tile tile = grid.tile(k, c);
      frame.putTileOpening(sink, tile);
      body.write(tile, sink);
      frame.putTileClosing(sink, tile);
    }
    if (progress != nullptr) progress->tileRowsDone(int64_t{k} + 1, tileRows);
  }
  frame.putPageEnd(sink);
  sink.flush();
  return sink.ok();
}

}  // namespace qv
