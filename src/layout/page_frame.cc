/*
 * Writes the markup around the tile bodies into a Sink, as nested tables or as floated CSS
 * divisions. A page is the head, then for each tile in page order its opening, its body and its
 * closing, then the page end. In a table page of several tiles the two sides are not symmetrical:
 * a tile's table and cell are closed by the opening of the next tile, and only the last tile has a
 * closing of its own. Each call works from the tile and the fixed settings alone, with no state
 * kept between calls.
 */
#include "layout/page_frame.h"

#include <string_view>

#include "layout/title_text.h"
#include "primitives/bounded_text.h"

namespace qv::layout {

namespace {

constexpr std::string_view kDoctype =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n";
constexpr std::string_view kMetaHeadEnd =
    "</title><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\" /></head>\r\n";

// The division's own background is always white and it is centred by its margins.
constexpr std::string_view kDivisionStyleEnd =
    ":#fff;color:#000;font-size:1px;line-height:1px;padding:0;margin:0 auto\">\r\n\r\n";

constexpr std::string_view kTileWrapper = "<div style=\"float:left\">";
constexpr std::string_view kTileWrapperEnd = "</div></div>";
constexpr std::string_view kClearing = "<div style=\"clear:both\"></div>";

}  // namespace

// The settings are held by reference and must outlive the frame, while the grid is copied.
PageFrame::PageFrame(const RunSettings& settings, const TileGrid& grid, int32_t imageWidth, int32_t imageHeight)
    : settings_(settings), grid_(grid), imageWidth_(imageWidth), imageHeight_(imageHeight) {}

void PageFrame::putHead(Sink& sink, const char* title) const {
  if (settings_.fullHeader) sink.put(kDoctype);
  sink.put("<html>\r\n<head><title>");
  putTitle(sink, title);
  sink.put(settings_.fullHeader ? kMetaHeadEnd : "</title></head>\r\n");
  sink.put("<body>\r\n");
}

void PageFrame::putTileOpening(Sink& sink, const Tile& tile) const {
  if (settings_.cssMode) {
    putCssOpening(sink, tile);
  } else {
    putTableOpening(sink, tile);
  }
}

// A single tile gets no outer table or cell, so the one closing table tag of putPageEnd belongs to
// the tile table itself.
void PageFrame::putTableOpening(Sink& sink, const Tile& tile) const {
  if (grid_.singleTile()) {
    putTileTable(sink, tile.width, tile.height);
    return;
  }
  // A 64-bit scale makes the products below 64-bit too, so a large picture at a large scale does
  // not overflow.
  const int64_t scale = settings_.scale;
  const bool laterTileRow = tile.row > 0 && tile.column == 0;
  // Each branch stops inside an unfinished cell tag, because the width and height that follow are
  // written the same way for all three.
  if (isFirst(tile)) {
    // The outer table names its colour without the "#" that the tile tables carry.
    putTable(sink, "<table align=center width=", imageWidth_ * scale, imageHeight_ * scale,
             " bgcolor=", " cellpadding=0 cellspacing=0 border=0>\r\n<tr align=left><td");
  } else if (laterTileRow) {
    sink.put("</table></td></tr><tr align=left><td");
  } else {
    sink.put(settings_.omitReturns ? "</table></td><td" : "</table></td>\r\n<td");
  }
  sink.put(" width=");
  sink.putNumber(tile.width * scale);
  sink.put(" height=");
  sink.putNumber(tile.height * scale);
  sink.put(laterTileRow || settings_.omitReturns ? ">" : ">\r\n");
  putTileTable(sink, tile.width, tile.height);
}

void PageFrame::putTileTable(Sink& sink, int32_t width, int32_t height) const {
  const int64_t scale = settings_.scale;
  putTable(sink, "<table width=", width * scale, height * scale, " bgcolor=#", " cellpadding=0 cellspacing=0>\r\n");
}

void PageFrame::putTable(Sink& sink, std::string_view lead, int64_t width, int64_t height, std::string_view colourLead,
                         std::string_view rest) const {
  sink.put(lead);
  sink.putNumber(width);
  sink.put(" height=");
  sink.putNumber(height);
  if (settings_.transparency) {
    sink.put(colourLead);
    sink.put(bufferText(settings_.backgroundText));
  }
  sink.put(rest);
}

void PageFrame::putCssOpening(Sink& sink, const Tile& tile) const {
  if (grid_.singleTile()) {
    putDivision(sink, tile.width, tile.height);
    return;
  }
  if (isFirst(tile)) putDivision(sink, imageWidth_, imageHeight_);
  // Ends the floats of the tile row above, so that this tile starts below them at the left edge.
  if (tile.row > 0 && tile.column == 0) {
    sink.put(kClearing);
    sink.put(lineEnd());
  }
  sink.put(kTileWrapper);
  putDivision(sink, tile.width, tile.height);
}

// Serves the outer division and the tile divisions alike. Sizes are given in picture pixels and
// scaled here: 3 pixels at scale 2 become 6px.
void PageFrame::putDivision(Sink& sink, int32_t width, int32_t height) const {
  const int64_t scale = settings_.scale;
  sink.put("<div style=\"width:");
  sink.putNumber(width * scale);
  sink.put("px;height:");
  sink.putNumber(height * scale);
  sink.put("px;");
  sink.put(backgroundProperty(settings_));
  sink.put(kDivisionStyleEnd);
}

void PageFrame::putTileClosing(Sink& sink, const Tile& tile) const {
  if (grid_.singleTile()) return;  // the page end closes the only tile
  if (!settings_.cssMode) {
    // The last tile closes its tile table, outer cell and outer row; the
    // page end then closes the outer table.
    if (isLast(tile)) sink.put("</table>\r\n</td></tr>\r\n");
    // An earlier tile is left open on purpose: the next tile's opening begins by closing its table
    // and cell.
    return;
  }
  sink.put(kTileWrapperEnd);
  sink.put(lineEnd());
  if (isLast(tile)) sink.put(kClearing);  // the page end's own line feed follows
}

// Closes the one element still open, which is the outer frame of a tiled page or the only tile of
// a single-tile page.
void PageFrame::putPageEnd(Sink& sink) const {
  sink.put(settings_.cssMode ? "\r\n</div>\r\n</body>\r\n</html>" : "</table>\r\n</body>\r\n</html>");
}

}  // namespace qv::layout
