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

#include <cstdint>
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

  // The most room one cell takes in the sink, the scratch of its fragment
  // copies included: the longest opening (CSS, two 20-digit numbers: 79), a
  // row span (29), the colour lead (36), eight colour digits and the end (12),
  // plus the 64 bytes a fragment copy may write past its text. A single
  // cell (below) copied at once takes at most 96.
  static constexpr size_t kCellRoom = 256;

  // longestRun is the widest tile: the openings of runs up to that length
  // are made here once (up to a bound, longer runs are written digit by digit).
  CellMarkup(const RunSettings& settings, int32_t longestRun);

  // The start of each pixel row of a tile tileWidth pixels wide; empty in CSS mode.
  RowStart rowStart(int32_t tileWidth) const;
  // "</tr>\r\n" in table mode, empty in CSS mode.
  std::string_view rowEnd() const;

  // The cell that photos are made of: one pixel, one row, coloured, in a
  // colour of six digits. Its whole text with "000000" where the digits go,
  // so that a writer may copy it at once and put the digits in; not usable
  // when too long for its fragment.
  static constexpr size_t kSingleCellRoom = 96;
  struct SingleCell {
    TextFragment<kSingleCellRoom> text;
    size_t colourAt = 0;
    bool usable = false;
    // The background colour when transparent cells leave it out, otherwise
    // a word above 0xFFFFFF, which no single cell has.
    uint32_t leftOut = 0xFFFFFFFFu;
  };
  SingleCell singleCell() const;

  // Writes one cell at out (kCellRoom bytes of room) and returns its end.
  // rowSpan is 1 in CSS mode.
  char* appendCell(char* out, uint32_t colour, int32_t length, int32_t rowSpan) const {
    const bool transparent = transparency_ && colour == background_;
    char* p;
    if (length <= cachedRuns_) {
      const Opening& opening = openings_[static_cast<size_t>(length) - 1];
      // Most cells are coloured and one row high: one copy up to the colour digits.
      if (rowSpan == 1 && !transparent && opening.coloured.fits()) {
        return colourEnd_.appendTo(appendColour(opening.coloured.appendTo(out), colour));
      }
      p = opening.plain.appendTo(out);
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
  // Runs longer than this are rare enough to be written digit by digit.
  static constexpr int32_t kMostCachedRuns = 1024;

  struct Opening {
    TextFragment<64> plain;     // "<td width=8 colspan=4" or "<div style=\"float:left;height:2px;width:8"
    TextFragment<64> coloured;  // the same with the colour lead, when it fits
  };

  char* appendOpening(char* out, int32_t length) const;
  bool makeOpening(TextFragment<64>& opening, int32_t length) const;

  bool tableMode_;
  bool omitReturns_;
  bool transparency_;
  uint32_t background_;
  int64_t scale_;
  std::string_view property_;  // "background" or "background-color"
  std::vector<Opening> openings_;  // openings_[length - 1]
  int32_t cachedRuns_ = 0;
  TextFragment<64> colourLead_;      // " bgcolor=#" or "px;background:#"
  TextFragment<16> colourEnd_;       // "></td>\r\n" or "\">.</div>\r\n"
  TextFragment<16> transparentEnd_;  // "></td>\r\n" or "px\">.</div>\r\n"
};

}  // namespace qv::layout
