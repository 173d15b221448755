/*
 * Builds the HTML text for runs of equally coloured pixels, as table cells or as floated blocks,
 * depending on the CSS setting. The constructor prepares the text around a colour once, then
 * stores whole cells for the shorter runs with six zeros where the colour goes. An opening for a
 * run of a given length can also be written straight into a buffer, and the row texts wrap the
 * cells in table mode.
 */
#include "layout/cell_markup.h"

#include <algorithm>

namespace qv::layout {

CellMarkup::CellMarkup(const RunSettings& settings, int32_t longestRun)
    : tableMode_(!settings.cssMode),
      omitReturns_(settings.omitReturns),
      transparency_(settings.transparency),
      background_(static_cast<uint32_t>(settings.backgroundValue)),
      scale_(settings.scale),
      property_(backgroundProperty(settings)) {
  const std::string_view lineEnd = omitReturns_ ? "" : "\r\n";
  if (tableMode_) {
    colourLead_.add(" bgcolor=#");
    colourEnd_.add("></td>");
    transparentEnd_.add("></td>");
  } else {
    colourLead_.add("px;");
    colourLead_.add(property_);
    colourLead_.add(":#");
    colourEnd_.add("\">.</div>");
    // The opening stops at the bare width number. In a coloured block the colour lead supplies the
    // unit, so the transparent ending has to bring its own.
    transparentEnd_.add("px\">.</div>");
  }
  colourEnd_.add(lineEnd);
  transparentEnd_.add(lineEnd);

  const int32_t cached = std::min(longestRun, kMostCachedRuns);
  // A negative longest run would turn into a huge size in the cast, hence the floor of 0.
  cells_.reserve(static_cast<size_t>(std::max(cached, 0)));
  for (int32_t length = 1; length <= cached; ++length) {
    CachedCell cell;
    // The cells grow with the length, so the first that does not fit ends the cache.
    if (!cache(cell, length)) break;
    // Lengths are stored without gaps from 1, so a run of length n sits at index n - 1.
    cells_.push_back(cell);
    cachedRuns_ = length;
  }
}

bool CellMarkup::cache(CachedCell& cell, int32_t length) const {
  TextFragment<kCachedRoom>& text = cell.text;
  const int64_t width = length * scale_;
  const bool opened = tableMode_ ? text.add("<td width=") && text.addNumber(width) &&
                                       (length == 1 || (text.add(" colspan=") && text.addNumber(length)))
                                 : text.add("<div style=\"float:left;height:") && text.addNumber(scale_) &&
                                       text.add("px;width:") && text.addNumber(width);
  if (!opened) return false;
  // Table mode, length 3, scale 2: the opening takes 10 + 1 + 9 + 1 = 21 bytes, and the 10-byte
  // colour lead puts the colour at 31.
  cell.openingSize = text.view().size();
  text.add(colourLead_.view());
  cell.colourAt = text.view().size();
  text.add("000000");
  text.add(colourEnd_.view());
  return text.fits();
}

// Must yield the same text as the opening built in cache(). No buffer end is passed, so the caller
// provides the room; the result points just past the text.
char* CellMarkup::appendOpening(char* out, int32_t length) const {
  const int64_t width = length * scale_;
  char* p = out;
  if (!tableMode_) {
    p = appendLiteral(p, "<div style=\"float:left;height:");
    p = appendDecimal(p, scale_);
    p = appendLiteral(p, "px;width:");
    return appendDecimal(p, width);
  }
  p = appendLiteral(p, "<td width=");
  p = appendDecimal(p, width);
  if (length == 1) return p;
  p = appendLiteral(p, " colspan=");
  return appendDecimal(p, length);
}

CellMarkup::RowStart CellMarkup::rowStart(int32_t tileWidth) const {
  RowStart start;
  if (!tableMode_) return start;
  // At most 10 + 20 + 8 + 20 + 2 bytes: it always fits.
  start.add("<tr width=");
  start.addNumber(tileWidth * scale_);
  start.add(" height=");
  start.addNumber(scale_);
  start.add(omitReturns_ ? ">" : ">\r\n");
  return start;
}

std::string_view CellMarkup::rowEnd() const { return tableMode_ ? "</tr>\r\n" : ""; }

}  // namespace qv::layout
