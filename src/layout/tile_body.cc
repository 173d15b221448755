#include "layout/tile_body.h"

#include <cstring>

namespace qv::layout {

namespace {

// Hands the runs of the walk to the markup, straight into the sink's buffer.
class CellWriter {
 public:
  CellWriter(Sink& sink, const CellMarkup& markup, int32_t tileWidth)
      : sink_(sink), markup_(markup), rowStart_(markup.rowStart(tileWidth)), rowEnd_(markup.rowEnd()) {}

  void rowStart(int32_t) { sink_.commit(rowStart_.appendTo(sink_.claim(sizeof(CellMarkup::RowStart)))); }
  void rowEnd(int32_t) { sink_.put(rowEnd_); }
  void cell(int32_t, uint32_t colour, int32_t length, int32_t rowSpan) {
    sink_.commit(markup_.appendCell(sink_.claim(CellMarkup::kCellRoom), colour, length, rowSpan));
  }

 private:
  Sink& sink_;
  const CellMarkup& markup_;
  const CellMarkup::RowStart rowStart_;
  const std::string_view rowEnd_;
};

}  // namespace

TileBody::TileBody(const PixelImage& image, const RunSettings& settings, const TileGrid& grid)
    : image_(image), rules_(RunRules::from(settings)), markup_(settings, grid.widestTile()) {
  if (rules_.compress && image.hasPixels()) {
    coverage_.resize(static_cast<size_t>(grid.widestTile()) * static_cast<size_t>(grid.tallestTile()));
  }
}

void TileBody::write(const Tile& tile, Sink& sink) {
  TileView view;
  view.width = tile.width;
  view.height = tile.height;
  if (image_.hasPixels()) {
    view.pixels = image_.pixels.data() + static_cast<ptrdiff_t>(tile.originY) * image_.width + tile.originX;
    view.stride = image_.width;
  }
  if (!coverage_.empty()) {
    view.coverage = coverage_.data();
    std::memset(view.coverage, 0, static_cast<size_t>(tile.width) * static_cast<size_t>(tile.height));
  }
  CellWriter writer(sink, markup_, tile.width);
  walkTile(view, rules_, writer);
}

}  // namespace qv::layout
