#include "layout/tile_body.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qv::layout {

namespace {

// Hands the runs of the walk to the markup, straight into the sink's buffer.
// It writes on from where it is as long as the buffer has room, and tells the
// sink how far it got only when the room runs short and at the end, so that
// the write position can stay in a register. Every piece (a row start, a
// cell, a row end) needs CellMarkup::kCellRoom bytes of room: made for a
// whole pixel row at its start, or, for tiles too wide for that, before each
// piece.
class CellWriter {
 public:
  CellWriter(Sink& sink, const CellMarkup& markup, int32_t tileWidth)
      : sink_(sink), markup_(markup), rowStart_(markup.rowStart(tileWidth)) {
    rowEnd_.add(markup.rowEnd());
    // The row start, a cell per pixel and the row end.
    rowRoom_ = (static_cast<size_t>(std::max(tileWidth, 0)) + 2) * kRoom;
    wholeRows_ = rowRoom_ <= sink_.capacity();
    at_ = sink_.claim(kRoom, end_);
  }

  // Hands what was written to the sink.
  void finish() { sink_.commit(at_); }

  void rowStart(int32_t) {
    reserve(wholeRows_ ? rowRoom_ : kRoom);
    at_ = rowStart_.appendTo(at_);
  }
  void rowEnd(int32_t) {
    if (!wholeRows_) reserve(kRoom);
    at_ = rowEnd_.appendTo(at_);
  }
  void cell(int32_t, uint32_t colour, int32_t length, int32_t rowSpan) {
    if (!wholeRows_) reserve(kRoom);
    at_ = markup_.appendCell(at_, end_, colour, length, rowSpan);
  }

 private:
  static constexpr size_t kRoom = CellMarkup::kCellRoom;
  static_assert(sizeof(CellMarkup::RowStart) <= kRoom && sizeof(TextFragment<16>) <= kRoom &&
                kRoom <= Sink::kLargestClaim);

  void reserve(size_t room) {
    if (static_cast<size_t>(end_ - at_) < room) {
      sink_.commit(at_);
      at_ = sink_.claim(room, end_);
    }
  }

  Sink& sink_;
  const CellMarkup& markup_;
  const CellMarkup::RowStart rowStart_;
  TextFragment<16> rowEnd_;  // "</tr>\r\n", or nothing in CSS mode
  char* at_ = nullptr;
  char* end_ = nullptr;
  size_t rowRoom_ = 0;
  bool wholeRows_ = false;
};

}  // namespace

size_t coverageBytes(const PixelImage& image, const RunSettings& settings, const TileGrid& grid) {
  if (!RunRules::from(settings).compress || !image.hasPixels()) return 0;
  return static_cast<size_t>(grid.widestTile()) * static_cast<size_t>(grid.tallestTile());
}

TileBody::TileBody(const PixelImage& image, const RunSettings& settings, const TileGrid& grid)
    : image_(image),
      rules_(RunRules::from(settings)),
      markup_(settings, grid.widestTile()),
      coverage_(coverageBytes(image, settings, grid)) {}

void TileBody::write(const Tile& tile, const uint32_t* rows, int32_t rowsTop, Sink& sink) {
  TileView view;
  view.width = tile.width;
  view.height = tile.height;
  if (image_.hasPixels()) {
    view.pixels = rows + static_cast<ptrdiff_t>(tile.originY - rowsTop) * image_.width + tile.originX;
    view.stride = image_.width;
  }
  if (!coverage_.empty()) {
    view.coverage = coverage_.data();
    std::memset(view.coverage, 0, static_cast<size_t>(tile.width) * static_cast<size_t>(tile.height));
  }
  CellWriter writer(sink, markup_, tile.width);
  walkTile(view, rules_, writer);
  writer.finish();
}

}  // namespace qv::layout
