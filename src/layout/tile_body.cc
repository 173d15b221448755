#include "layout/tile_body.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "primitives/colour_codes.h"

namespace qv::layout {

namespace {

// Hands the runs of the walk to the markup, straight into the sink's buffer.
// It writes on from where it is as long as the buffer has room, and tells the
// sink how far it got only when the room runs short and at the end, so that
// the write position can stay in a register. Room is made for a whole pixel
// row at its start, or, for tiles too wide for that, before each piece.
class CellWriter {
 public:
  CellWriter(Sink& sink, const CellMarkup& markup, int32_t tileWidth)
      : sink_(sink), markup_(markup), rowStart_(markup.rowStart(tileWidth)) {
    rowEnd_.add(markup.rowEnd());
    const CellMarkup::SingleCell single = markup.singleCell();
    std::memcpy(single_, single.text.view().data(), single.text.view().size());
    singleSize_ = single.text.view().size();
    singleColourAt_ = single.colourAt;
    // Six-digit colours only, and none at all when the template is not usable.
    singleBelow_ = single.usable ? 0x1000000u : 0u;
    leftOut_ = single.leftOut;
    // The colour end follows the digits: at least "></td>" or "\">.</div>".
    uint16_t after = 0;
    std::memcpy(&after, single_ + singleColourAt_ + 6, 2);
    afterDigits_ = uint64_t{after} << 48;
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
    // The cell of a photo: a copy of the writer's own template and the digits.
    if (length == 1 && rowSpan == 1 && colour < singleBelow_ && colour != leftOut_) {
      if (singleSize_ <= kShortSingle) {
        std::memcpy(at_, single_, kShortSingle);
      } else {
        std::memcpy(at_, single_, sizeof single_);
      }
      putDigits(at_ + singleColourAt_, colour);
      at_ += singleSize_;
      return;
    }
    at_ = markup_.appendCell(at_, colour, length, rowSpan);
  }

 private:
  // Room for any one piece: a cell, a row start or a row end with the
  // scratch of their fragment copies.
  static constexpr size_t kRoom = CellMarkup::kCellRoom;
  static_assert(sizeof(CellMarkup::RowStart) <= kRoom && CellMarkup::kSingleCellRoom <= kRoom &&
                kRoom <= Sink::kLargestClaim);

  // A table's single cell is shorter than this, a CSS one longer.
  static constexpr size_t kShortSingle = 48;

  // The six digits of a colour at out, over the template's "000000". On a
  // little-endian machine as one store of eight bytes that also puts back
  // the two template bytes after the digits.
  void putDigits(char* out, uint32_t colour) const {
    if constexpr (std::endian::native == std::endian::little) {
      uint16_t pairs[3];
      std::memcpy(&pairs[0], &kHexPairs[2 * (colour >> 16)], 2);
      std::memcpy(&pairs[1], &kHexPairs[2 * ((colour >> 8) & 0xFF)], 2);
      std::memcpy(&pairs[2], &kHexPairs[2 * (colour & 0xFF)], 2);
      const uint64_t bytes = uint64_t{pairs[0]} | uint64_t{pairs[1]} << 16 | uint64_t{pairs[2]} << 32 | afterDigits_;
      std::memcpy(out, &bytes, 8);
    } else {
      appendColour(out, colour);
    }
  }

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
  // The single cell's template, copied whole (its bytes past the text are scratch).
  char single_[CellMarkup::kSingleCellRoom] = {};
  size_t singleSize_ = 0;
  size_t singleColourAt_ = 0;
  uint32_t singleBelow_ = 0;  // the colours below this take the template
  uint32_t leftOut_ = 0;
  uint64_t afterDigits_ = 0;  // the two template bytes after the digits, in a little-endian word's top bytes
  char* at_ = nullptr;
  char* end_ = nullptr;
  size_t rowRoom_ = 0;
  bool wholeRows_ = false;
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
  writer.finish();
}

}  // namespace qv::layout
