// Everything of the page around the tile bodies: the head, the frame that
// places the tiles, and the page end.
//
// Table mode. A picture of one tile is its tile table alone, not centred:
//     <table width=W height=H bgcolor=#ffffff cellpadding=0 cellspacing=0>
//     ...pixel rows...
//     </table>
// More tiles stand in the cells of a centred outer table, one outer row per
// tile row, each tile's outer cell sized like its tile. The outer table names
// its colour without "#" ("bgcolor=ffffff"), the tile tables with it; without
// transparency neither carries a colour. The opening of the first tile of a
// later tile row has no line feed whichever way returns go, so that tile's
// "<table width=" follows its "<td ...>" on the same line.
//
// CSS mode. A picture of one tile is its tile division alone. More tiles:
//     <div style="width:W;height:H;...margin:0 auto">          the outer division
//     <div style="float:left"><div style="...tile...">       each tile, side by side
//     ...cells...
//     </div></div>
//     <div style="clear:both"></div>                          before each later tile row
//     ...
//     <div style="clear:both"></div>                          after the last tile row
//     </div>                                                  the page end closes the outer one
// Floated wrappers with a clearing division between tile rows render exactly
// like the picture; inline-block wrappers would not (the line break between
// them becomes a blank that pushes the tiles apart). The separators add line
// feeds only where returns are kept.
#pragma once

#include <cstdint>
#include <string_view>

#include "layout/run_settings.h"
#include "layout/sink.h"
#include "layout/tile_grid.h"

namespace qv::layout {

class PageFrame {
 public:
  PageFrame(const RunSettings& settings, const TileGrid& grid, int32_t imageWidth, int32_t imageHeight);

  void putHead(Sink& sink, const char* title) const;
  // What goes before the tile's body, including the outer frame before the first tile.
  void putTileOpening(Sink& sink, const Tile& tile) const;
  // What goes after the tile's body.
  void putTileClosing(Sink& sink, const Tile& tile) const;
  void putPageEnd(Sink& sink) const;

 private:
  bool isFirst(const Tile& tile) const { return tile.row == 0 && tile.column == 0; }
  bool isLast(const Tile& tile) const { return tile.row == grid_.lastRow && tile.column == grid_.lastColumn; }
  std::string_view lineEnd() const { return settings_.omitReturns ? "" : "\r\n"; }

  void putTableOpening(Sink& sink, const Tile& tile) const;
  void putTileTable(Sink& sink, int32_t width, int32_t height) const;
  // A table opening: lead, width, " height=", height, the background colour
  // after colourLead when transparency is on, then rest.
  void putTable(Sink& sink, std::string_view lead, int64_t width, int64_t height, std::string_view colourLead,
                std::string_view rest) const;
  void putCssOpening(Sink& sink, const Tile& tile) const;
  void putDivision(Sink& sink, int32_t width, int32_t height) const;

  const RunSettings& settings_;
  TileGrid grid_;
  int32_t imageWidth_;
  int32_t imageHeight_;
};

}  // namespace qv::layout
