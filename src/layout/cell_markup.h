// The text of pixel rows and cells.
//
// Table mode: a pixel row is "<tr width=W height=S>" ... "</tr>\r\n", W the tile
// width and S the scale in output pixels; a run is a cell
//     <td width=1 bgcolor=#rrggbb></td>                       one pixel
//     <td width=8 colspan=4 rowspan=2 bgcolor=#rrggbb></td>   a run of 4 at scale 2
// Cells carry no height: a cell spanning rows covers those rows' heights.
// CSS mode: no row markup; a run is a floated division
//     <div style="float:left;height:2px;width:8px;background:#rrggbb">.</div>
// and the divisions of a pixel row add up to one line of the tile.
//
// A transparent cell (transparency on and the whole pixel word equal to the
// background colour) leaves its colour out: no " bgcolor=#..." in a table
// cell, the style ending in "px" right after the width in a division.
// Every cell is followed by a line feed unless returns are omitted; "</tr>\r\n"
// keeps its line feed even then, so a pixel row of a table is one line.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "layout/run_settings.h"
#include "layout/text_fragment.h"
#include "primitives/colour_codes.h"
#include "primitives/decimal_text.h"

namespace qv::layout {

class CellMarkup {
 public:
  using RowStart = TextFragment<64>;

  // The room a cell needs at the write position: a cached cell is one fixed
  // copy of kCachedRoom bytes (its text and scratch past it); a cell written
  // piece by piece takes at most 79 (the longest opening: CSS, two 20-digit
  // numbers) + 29 (a row span) + 36 (the colour lead) + 8 (colour digits) +
  // 12 (the end) bytes.
  static constexpr size_t kCachedRoom = 96;
  static constexpr size_t kCellRoom = 256;

  // longestRun is the widest tile: the cells of runs up to that length are
  // cached (up to a bound; longer runs are written piece by piece).
  CellMarkup(const RunSettings& settings, int32_t longestRun);

  // The start of each pixel row of a tile tileWidth pixels wide; empty in CSS mode.
  RowStart rowStart(int32_t tileWidth) const;
  // "</tr>\r\n" in table mode, empty in CSS mode.
  std::string_view rowEnd() const;

  // Writes one cell at out, where at least kCellRoom bytes are free up to
  // roomEnd, and returns its end. rowSpan is 1 in CSS mode.
  //
  // The one cache of the cell writer: for each run length up to a bound, the
  // whole text of a coloured cell one row high with "000000" where the colour
  // digits go ("<td width=8 colspan=4 bgcolor=#000000></td>\r\n"), made once
  // per page. Such a cell, nearly every cell of a photo, is that text copied
  // at once and the digits put in. Every other cell of a cached length takes
  // the opening from the same text ("<td width=8 colspan=4") and adds the
  // rest piece by piece.
  char* appendCell(char* out, const char* roomEnd, uint32_t colour, int32_t length, int32_t rowSpan) const {
    static_assert(kCachedRoom <= kCellRoom && sizeof(RowStart) <= kCellRoom);
    assert(roomEnd - out >= static_cast<ptrdiff_t>(kCellRoom));
    (void)roomEnd;
    const bool transparent = transparency_ && colour == background_;
    char* p;
    if (length <= cachedRuns_) {
      const CachedCell& cached = cells_[static_cast<size_t>(length) - 1];
      if (rowSpan == 1 && !transparent && colour <= 0xFFFFFFu) {
        cached.text.appendTo(out);
        putSixDigits(out + cached.colourAt, colour);
        return out + cached.text.view().size();
      }
      cached.text.appendTo(out);
      p = out + cached.openingSize;
    } else {
      p = appendOpening(out, length);
    }
    if (rowSpan > 1) {
      p = appendLiteral(p, " rowspan=");
      p = appendUnsigned(p, static_cast<uint64_t>(rowSpan));
    }
    if (transparent) return transparentEnd_.appendTo(p);
    p = colourLead_.appendTo(p);
    p = appendColour(p, colour);
    return colourEnd_.appendTo(p);
  }

 private:
  // Runs longer than this are rare enough to be written piece by piece.
  static constexpr int32_t kMostCachedRuns = 1024;

  struct CachedCell {
    TextFragment<kCachedRoom> text;  // the coloured cell one row high, "000000" for its digits
    size_t openingSize = 0;          // "<td width=8 colspan=4" or "<div style=\"float:left;height:2px;width:8"
    size_t colourAt = 0;             // where the six digits go
  };

  static void putSixDigits(char* out, uint32_t colour) {
    std::memcpy(out, &kHexPairs[2 * (colour >> 16)], 2);
    std::memcpy(out + 2, &kHexPairs[2 * ((colour >> 8) & 0xFF)], 2);
    std::memcpy(out + 4, &kHexPairs[2 * (colour & 0xFF)], 2);
  }

  char* appendOpening(char* out, int32_t length) const;
  bool cache(CachedCell& cell, int32_t length) const;

  bool tableMode_;
  bool omitReturns_;
  bool transparency_;
  uint32_t background_;
  int64_t scale_;
  std::string_view property_;      // "background" or "background-color"
  std::vector<CachedCell> cells_;  // cells_[length - 1]
  int32_t cachedRuns_ = 0;
  TextFragment<64> colourLead_;      // " bgcolor=#" or "px;background:#"
  TextFragment<16> colourEnd_;       // "></td>\r\n" or "\">.</div>\r\n"
  TextFragment<16> transparentEnd_;  // "></td>\r\n" or "px\">.</div>\r\n"
};

}  // namespace qv::layout
