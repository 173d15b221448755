// Reads a page back the way a browser lays it out and tells whether it draws
// the picture exactly: for the layout tests and the page writer's fuzz target.
//
// The head must be the page's own, with the title escaped: no "<" or ">" in
// it, every "&" the start of "&amp;", "&lt;" or "&gt;", and the text, those
// read back, the title given. Every element is closed, in order.
//
// Table mode. Each tile table stands alone in the body (a picture of one
// tile) or in the cell of a centred outer table that has a row per tile row
// and a cell per tile, sized like the tile it holds. Inside a tile table the
// cells are placed as a table places them: each in the first free slot of
// its row, covering its colspan and rowspan. Every slot of every tile is
// covered by exactly one cell, within the tile, and every size attribute is
// its pixel count times the scale.
//
// CSS mode. Each tile division stands alone in the body or in a floated
// wrapper inside the outer division, with a clearing division before each
// later tile row and after the last. The floated cells of a tile division
// fill its lines from the left, each line exactly, one line per pixel row.
//
// In both modes each pixel is drawn by exactly one cell, in its colour or,
// for a cell without one, as the background with transparency on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bitmap/pixel_image.h"
#include "layout/run_settings.h"
#include "layout/tile_grid.h"
#include "support/picture_words.h"

namespace qv::testing {

namespace page_reading {

// The body of a page is first cut by tagsOf() into a flat list of these, which readTables() or
// readCss() then walks with a stack of open elements. Every text in a tag is a view into the page
// string, so nothing is copied and a tag must not outlive the page. Text after the last tag
// belongs to no tag, so tagsOf() checks it itself.
struct Tag {
  bool closing = false;
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> attributes;  // in page order
  std::string_view textBefore;                                            // between the previous tag and this one

  // Gives the first attribute of that name, or null. The pointer leads into attributes, so it
  // holds only while that list is left alone. A repeated key is not noticed here; attributesAre()
  // refuses it where the whole list is compared.
  const std::string_view* find(std::string_view key) const {
    for (const auto& attribute : attributes) {
      if (attribute.first == key) return &attribute.second;
    }
    return nullptr;
  }
};

// A decimal number as the page writes it: an optional "-" and digits.
inline std::optional<int64_t> numberOf(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // Eighteen digits always fit an int64_t, so the loop below cannot overflow. A leading zero is
  // refused because the page is compared as text: "0" is a number, "07" is not. A lone "-" is
  // empty by now and is refused as well.
  if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// At least six lower-case hex digits, padded with zeros: 0xFF gives "0000ff". Colours are compared
// with this as text, so "FF0000" or a short "f00" in a page counts as a wrong colour.
inline std::string colourDigits(uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "%.6x", static_cast<unsigned>(word));
  return text;
}

// Reads one page for one picture. fault() checks the head, cuts the body into tags and lets the
// mode's reader follow them; openTileTable() or openTileDivision() sets up the current tile, and
// placeCell() or placeFloat() hands each pixel of a cell to drawPixel(), which counts it. The
// counts are compared at the end. Nothing is reset between pages, so each page needs a Reader of
// its own.
class Reader {
 public:
  // Keeps references to image and settings, so both must outlive the Reader. drawn_ takes its size
  // from words_, which works only because words_ is declared before it.
  Reader(const PixelImage& image, const RunSettings& settings)
      : image_(image),
        settings_(settings),
        scale_(settings.scale),
        grid_(layout::TileGrid::of(image.width, image.height, settings.blockSize)),
        words_(allRows(image)),
        drawn_(words_.size(), 0) {}

  std::string fault(const std::string& title, const std::string& page) {
    if (settings_.scale < 1 || settings_.blockSize < 1) return "settings not finished (scale or tile size below 1)";
    const std::string_view body = headAndEnd(title, page);
    // An empty body and a failed head both come back as an empty view, so only fault_ tells them
    // apart.
    if (!fault_.empty()) return fault_;
    std::vector<Tag> tags;
    if (!tagsOf(body, tags)) return fault_;
    if (settings_.cssMode) {
      readCss(tags);
    } else {
      readTables(tags);
    }
    if (!fault_.empty()) return fault_;
    // A picture without pixels leaves the loop below nothing to count, so a tile that is missing
    // there shows only in this number.
    if (tilesSeen_ != tileCount()) return "tiles: " + std::to_string(tilesSeen_) + " of " + std::to_string(tileCount());
    for (size_t i = 0; i < drawn_.size(); ++i) {
      // The index counts row by row from the top left: in a picture 10 wide, pixel 23 is x 3 in
      // row 2. A count of 0 is a pixel no cell covered, 2 or more a pixel drawn again.
      if (drawn_[i] != 1) return "pixel " + std::to_string(i) + " drawn " + std::to_string(drawn_[i]) + " times";
    }
    return "";
  }

 private:
  // Keeps the first fault and drops later ones, which may only follow from it. The result is
  // always false so that a check can end with "return fail(...)"; headAndEnd(), which returns a
  // view, adds an empty one after a comma.
  bool fail(const std::string& what) {
    if (fault_.empty()) fault_ = what;
    return false;
  }

  // The grid holds the last row and column, not their number, hence the + 1. Both are widened
  // first, so neither the sums nor the product is worked out in 32 bits.
  int64_t tileCount() const { return (int64_t{grid_.lastRow} + 1) * (int64_t{grid_.lastColumn} + 1); }
  int64_t columns() const { return int64_t{grid_.lastColumn} + 1; }
  std::string_view backgroundText() const {
    // strnlen stops after kSettingTextSize characters, so the text needs no closing zero within
    // them. The view leads into settings_.
    return {settings_.backgroundText, strnlen(settings_.backgroundText, kSettingTextSize)};
  }
  std::string_view property() const { return backgroundProperty(settings_); }

  // Checks the head (title included) and the page end; gives the body between.
  std::string_view headAndEnd(const std::string& title, const std::string& page) {
    std::string start = settings_.fullHeader ? "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                                               "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
                                             : "";
    // The start ends with the opening title tag, so the title's text begins at start.size().
    start += "<html>\r\n<head><title>";
    if (page.compare(0, start.size(), start) != 0) return fail("the page does not start with its head"), "";
    const size_t titleEnd = page.find("</title>", start.size());
    if (titleEnd == std::string::npos) return fail("the title is not closed"), "";
    std::string read;
    // Undoes the escaping while it checks it. For "a&amp;b" the '&' at 1 matches five characters,
    // i moves on by four and the loop's own step by one, so the next character read is the "b" and
    // the title reads "a&b".
    for (size_t i = start.size(); i < titleEnd; ++i) {
      const char c = page[i];
      if (c == '<' || c == '>') return fail("markup in the title"), "";
      if (c != '&') {
        read += c;
        continue;
      }
      bool known = false;
      for (const auto& [entity, letter] : {std::pair{"&amp;", '&'}, std::pair{"&lt;", '<'}, std::pair{"&gt;", '>'}}) {
        // No entity contains '<', so a match cannot run on into the closing title tag.
        if (page.compare(i, std::strlen(entity), entity) == 0) {
          read += letter;
          i += std::strlen(entity) - 1;
          known = true;
          break;
        }
      }
      if (!known) return fail("an '&' in the title that starts no entity"), "";
    }
    if (read != title) return fail("the title reads \"" + read + "\", not \"" + title + "\""), "";
    const std::string headEnd =
        std::string(settings_.fullHeader
                        ? "</title><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\" /></head>\r\n"
                        : "</title></head>\r\n") +
        "<body>\r\n";
    if (page.compare(titleEnd, headEnd.size(), headEnd) != 0) return fail("the head does not end as it should"), "";
    const std::string_view end = "</body>\r\n</html>";
    // titleEnd is where the closing title tag starts, and headEnd begins with that same tag, so
    // their sum is the first byte after the body tag's line end.
    const size_t bodyStart = titleEnd + headEnd.size();
    // The length is tested first: it keeps the end from overlapping the head, and the subtraction
    // in the second test from going below zero on a short page.
    if (page.size() < bodyStart + end.size() || page.compare(page.size() - end.size(), end.size(), end) != 0) {
      return fail("the page does not end with \"</body>\\r\\n</html>\""), "";
    }
    // A view into page, which must stay alive as long as the tags cut from it.
    return std::string_view(page).substr(bodyStart, page.size() - end.size() - bodyStart);
  }

  // The tags of the body: <name key=value key="value">, </name>.
  bool tagsOf(std::string_view body, std::vector<Tag>& tags) {
    size_t at = 0;
    while (at < body.size()) {
      const size_t open = body.find('<', at);
      if (open == std::string_view::npos) {
        if (!lineEndsOnly(body.substr(at))) return fail("text after the last tag");
        break;
      }
      // The first '>' ends the tag, even one inside a quoted value, so a value holding '>' leads
      // to a fault further on.
      const size_t close = body.find('>', open);
      if (close == std::string_view::npos) return fail("a tag that does not end");
      Tag tag;
      tag.textBefore = body.substr(at, open - at);
      std::string_view inside = body.substr(open + 1, close - open - 1);
      if (!inside.empty() && inside[0] == '/') {
        tag.closing = true;
        inside.remove_prefix(1);
      }
      // p is the blank before the next attribute, or npos when none follows. In "td width=3" it
      // starts at 2, the key runs from 3 to the '=' at 8 and the value is "3". A blank at the end
      // of a tag is a fault, since an attribute must follow it.
      size_t p = inside.find(' ');
      tag.name = inside.substr(0, p);
      if (tag.name.empty()) return fail("a tag without a name");
      while (p != std::string_view::npos) {
        ++p;
        const size_t equals = inside.find('=', p);
        if (equals == std::string_view::npos) return fail("an attribute without a value");
        const std::string_view key = inside.substr(p, equals - p);
        size_t valueStart = equals + 1;
        size_t valueEnd;
        if (valueStart < inside.size() && inside[valueStart] == '"') {
          ++valueStart;
          valueEnd = inside.find('"', valueStart);
          if (valueEnd == std::string_view::npos) return fail("a quoted value that does not end");
          p = valueEnd + 1 < inside.size() ? valueEnd + 1 : std::string_view::npos;
          if (p != std::string_view::npos && inside[p] != ' ') return fail("no blank after a quoted value");
        } else {
          valueEnd = inside.find(' ', valueStart);
          // p must take the result before valueEnd is replaced: npos is what ends the loop. With
          // the tag's length in p instead, the loop would look for one more attribute and report a
          // fault.
          p = valueEnd;
          if (valueEnd == std::string_view::npos) valueEnd = inside.size();
        }
        tag.attributes.emplace_back(key, inside.substr(valueStart, valueEnd - valueStart));
      }
      if (tag.closing && !tag.attributes.empty()) return fail("a closing tag with attributes");
      tags.push_back(std::move(tag));
      at = close + 1;
    }
    return true;
  }

  // The attributes of tag must be exactly these keys and values, in this
  // order; an empty value in wanted stands for "left out".
  bool attributesAre(const Tag& tag, std::initializer_list<std::pair<std::string_view, std::string>> wanted) {
    // i moves only over attributes the tag really has. One that should be left out is not skipped:
    // it meets the next wanted key and fails there, or is left over and fails after the loop.
    size_t i = 0;
    for (const auto& [key, value] : wanted) {
      if (value.empty()) continue;
      if (i >= tag.attributes.size() || tag.attributes[i].first != key || tag.attributes[i].second != value) {
        std::string what = "<";
        what.append(tag.name);
        for (const auto& [k, v] : tag.attributes) what.append(" ").append(k).append("=").append(v);
        what.append(">: attribute ").append(key).append(" is not ").append(value);
        return fail(what);
      }
      ++i;
    }
    if (i != tag.attributes.size()) return fail("<" + std::string(tag.name) + "> has attributes of its own");
    return true;
  }

  // Nothing but line ends, each CR LF.
  static bool lineEndsOnly(std::string_view text) {
    // Goes in pairs, so a lone "\r" at the end gives a piece of one character and is refused. An
    // empty text passes.
    for (size_t i = 0; i < text.size(); i += 2) {
      if (text.substr(i, 2) != "\r\n") return false;
    }
    return true;
  }

  // Guards the text between tags. Any other text there, even a blank, is a fault, except the "."
  // of a CSS cell, which readCss() checks itself.
  bool onlyLineFeeds(const Tag& tag) {
    if (!lineEndsOnly(tag.textBefore)) {
      return fail("text \"" + std::string(tag.textBefore) + "\" before <" + std::string(tag.name) + ">");
    }
    return true;
  }

  // Tiles are numbered row by row: with 3 columns, index 5 is row 1, column 2. CSS mode needs this
  // because its tile divisions carry no row of their own.
  layout::Tile tileAt(int64_t index) const {
    return grid_.tile(static_cast<int32_t>(index / columns()), static_cast<int32_t>(index % columns()));
  }

  // Draws pixel (x, y) of the picture by a cell that carries colour (or none).
  bool drawPixel(int64_t x, int64_t y, const std::string_view* colour) {
    // Relies on x and y lying in the picture. placeCell() and placeFloat() see to it by holding a
    // cell inside its tile before they draw.
    const size_t index = static_cast<size_t>(y * image_.width + x);
    const uint32_t pixel = words_[index];
    const bool transparent = settings_.transparency && pixel == static_cast<uint32_t>(settings_.backgroundValue);
    const std::string where = " at " + std::to_string(x) + "," + std::to_string(y);
    // The two tests make colour and transparency exact opposites: a background pixel must have no
    // colour even if the right one is given, and every other pixel must have one.
    if (colour == nullptr && !transparent) return fail("a cell without colour" + where);
    if (colour != nullptr && transparent) return fail("a background cell with a colour" + where);
    if (colour != nullptr && *colour != colourDigits(pixel)) {
      return fail("colour " + std::string(*colour) + " for " + colourDigits(pixel) + where);
    }
    // Only counts; whether each pixel was drawn exactly once is decided at the end of fault().
    ++drawn_[index];
    return true;
  }

  // ---- table mode ----

  enum class Kind { outerTable, outerRow, outerCell, tileTable, tileRow, cell };

  // An element still open. The kind tells apart what the name cannot, such as an outer "td" from
  // one in a tile; the name is kept to match the closing tag.
  struct Open {
    Kind kind;
    std::string_view name;
  };

  // With transparency off this is empty, which attributesAre() takes as "left out". A tile table
  // passes "#" as the sign, the outer table none.
  std::string tableColour(std::string_view sign) const {
    return settings_.transparency ? std::string(sign) + std::string(backgroundText()) : std::string();
  }

  bool openTileTable(const Tag& tag, const layout::Tile& tile) {
    tile_ = tile;
    ++tilesSeen_;
    // The first "tr" moves this to 0, so row_ + 1 is the number of rows seen, also for a tile that
    // has none.
    row_ = -1;
    // One slot per pixel of the tile, all free. A tile without width or height gets none, so its
    // closing check finds no slot uncovered.
    slots_.assign(tile.width > 0 && tile.height > 0 ? static_cast<size_t>(tile.width) * tile.height : 0, 0);
    return attributesAre(tag, {{"width", std::to_string(tile.width * scale_)},
                               {"height", std::to_string(tile.height * scale_)},
                               {"bgcolor", tableColour("#")},
                               {"cellpadding", "0"},
                               {"cellspacing", "0"}});
  }

  bool placeCell(const Tag& cell) {
    const std::string_view* colspanText = cell.find("colspan");
    const std::string_view* rowspanText = cell.find("rowspan");
    // A span is written only when it is above 1.
    const std::optional<int64_t> colspan = colspanText ? numberOf(*colspanText) : 1;
    const std::optional<int64_t> rowspan = rowspanText ? numberOf(*rowspanText) : 1;
    // A missing span counts as 1, but a written one must be at least 2, so colspan="1" is a fault
    // although it would draw the same.
    if (!colspan || !rowspan || (colspanText && *colspan < 2) || (rowspanText && *rowspan < 2)) {
      return fail("a span that is no number above 1");
    }
    const std::string_view* colour = cell.find("bgcolor");
    if (colour != nullptr) {
      if (colour->empty() || (*colour)[0] != '#') return fail("a cell colour without '#'");
      // From here colour leads to the digits without '#', the form drawPixel() compares. They are
      // kept in a member so that the pointer stays good after this block.
      colour = &(colourText_ = colour->substr(1));
    }
    if (!attributesAre(cell, {{"width", std::to_string(*colspan * scale_)},
                              {"colspan", colspanText ? std::string(*colspanText) : ""},
                              {"rowspan", rowspanText ? std::string(*rowspanText) : ""},
                              {"bgcolor", colour ? "#" + std::string(*colour) : ""}})) {
      return false;
    }
    const int64_t width = tile_.width;
    // Slots taken by a rowspan from above are passed over. If a cell of 2 by 2 starts row 0 of a
    // tile 4 wide, the first cell of row 1 lands at x 2. In a full row x reaches the width, and
    // the next test refuses the cell.
    int64_t x = 0;
    while (x < width && slots_[static_cast<size_t>(row_ * width + x)] != 0) ++x;
    if (x + *colspan > width) return fail("a cell past the tile's right edge in row " + std::to_string(row_));
    if (row_ + *rowspan > tile_.height) return fail("a cell below the tile");
    for (int64_t r = row_; r < row_ + *rowspan; ++r) {
      for (int64_t c = x; c < x + *colspan; ++c) {
        uint8_t& slot = slots_[static_cast<size_t>(r * width + c)];
        // The first slot is free, but the span may still run into one held from above: with slot 2
        // taken, a cell of colspan 3 starting at 0 collides there.
        if (slot != 0) return fail("overlapping cells");
        slot = 1;
        if (!drawPixel(tile_.originX + c, tile_.originY + r, colour)) return false;
      }
    }
    return true;
  }

  // Follows the tags with a stack of open elements. An opening tag is accepted only under the
  // parent it belongs to, and what an element must contain is checked when it closes, since only
  // then are its counts complete.
  void readTables(const std::vector<Tag>& tags) {
    std::vector<Open> open;
    int64_t outerRows = 0, outerCells = 0, tablesInCell = 0;
    bool outerSeen = false;
    for (const Tag& tag : tags) {
      if (!onlyLineFeeds(tag)) return;
      if (tag.closing) {
        if (open.empty() || open.back().name != tag.name) {
          fail("</" + std::string(tag.name) + "> closes " + (open.empty() ? "nothing" : std::string(open.back().name)));
          return;
        }
        const Kind kind = open.back().kind;
        open.pop_back();
        if (kind == Kind::tileTable) {
          if (row_ + 1 != std::max<int64_t>(tile_.height, 0)) {
            fail("tile " + std::to_string(tile_.row) + "," + std::to_string(tile_.column) + " has " +
                 std::to_string(row_ + 1) + " rows");
            return;
          }
          // The number of rows alone does not show a row that ends too early; a slot still free
          // does.
          for (uint8_t slot : slots_) {
            if (slot == 0) {
              fail("a slot without a cell in tile " + std::to_string(tile_.row) + "," + std::to_string(tile_.column));
              return;
            }
          }
        } else if (kind == Kind::outerRow && outerCells != columns()) {
          fail("an outer row of " + std::to_string(outerCells) + " cells");
          return;
        } else if (kind == Kind::outerCell && tablesInCell != 1) {
          fail("an outer cell without its tile table");
          return;
        } else if (kind == Kind::outerTable && outerRows != int64_t{grid_.lastRow} + 1) {
          fail("an outer table of " + std::to_string(outerRows) + " rows");
          return;
        }
        continue;
      }
      // No branch below accepts a cell as parent, so nothing can open inside one, and atBody keeps
      // the body apart from a real cell.
      const Kind parent = open.empty() ? Kind::cell : open.back().kind;  // cell: the body
      const bool atBody = open.empty();
      bool ok = true;
      if (tag.name == "table" && atBody && grid_.singleTile() && tilesSeen_ == 0) {
        ok = openTileTable(tag, grid_.tile(0, 0));
        open.push_back({Kind::tileTable, tag.name});
      } else if (tag.name == "table" && atBody && !grid_.singleTile() && !outerSeen) {
        outerSeen = true;
        ok = attributesAre(tag, {{"align", "center"},
                                 {"width", std::to_string(image_.width * scale_)},
                                 {"height", std::to_string(image_.height * scale_)},
                                 {"bgcolor", tableColour("")},
                                 {"cellpadding", "0"},
                                 {"cellspacing", "0"},
                                 {"border", "0"}});
        open.push_back({Kind::outerTable, tag.name});
      } else if (tag.name == "tr" && !atBody && parent == Kind::outerTable) {
        // Counts the rows opened so far, so the current row's index is outerRows - 1. The cells
        // start again at 0 for each row.
        ++outerRows;
        outerCells = 0;
        ok = attributesAre(tag, {{"align", "left"}});
        open.push_back({Kind::outerRow, tag.name});
      } else if (tag.name == "td" && !atBody && parent == Kind::outerRow) {
        // Must come before the grid is asked for the tile, so that row and column stay within it.
        if (outerCells >= columns() || outerRows > int64_t{grid_.lastRow} + 1) {
          fail("more outer cells than tiles");
          return;
        }
        const layout::Tile next = grid_.tile(static_cast<int32_t>(outerRows - 1), static_cast<int32_t>(outerCells));
        ++outerCells;
        tablesInCell = 0;
        ok = attributesAre(
            tag, {{"width", std::to_string(next.width * scale_)}, {"height", std::to_string(next.height * scale_)}});
        open.push_back({Kind::outerCell, tag.name});
      } else if (tag.name == "table" && !atBody && parent == Kind::outerCell && tablesInCell == 0) {
        ++tablesInCell;
        // outerCells already counts the cell around this table, so - 1 gives the tile whose size
        // that cell was checked against.
        ok = openTileTable(tag, grid_.tile(static_cast<int32_t>(outerRows - 1), static_cast<int32_t>(outerCells - 1)));
        open.push_back({Kind::tileTable, tag.name});
      } else if (tag.name == "tr" && !atBody && parent == Kind::tileTable) {
        ++row_;
        // Keeps row_ within the tile, which placeCell() needs to index its slots.
        if (row_ >= tile_.height) {
          fail("more rows than the tile's height");
          return;
        }
        ok = attributesAre(tag, {{"width", std::to_string(tile_.width * scale_)}, {"height", std::to_string(scale_)}});
        open.push_back({Kind::tileRow, tag.name});
      } else if (tag.name == "td" && !atBody && parent == Kind::tileRow) {
        ok = placeCell(tag);
        open.push_back({Kind::cell, tag.name});
      } else {
        fail("<" + std::string(tag.name) + "> where it does not belong");
        return;
      }
      if (!ok) return;
    }
    if (!open.empty()) fail("<" + std::string(open.back().name) + "> is not closed");
  }

  // ---- CSS mode ----

  std::string divisionStyle(int64_t width, int64_t height) const {
    // The style is compared as one text, so the order of its parts and the missing blanks count
    // too. 3 by 2 pixels at scale 4 start with "width:12px;height:8px;".
    return "width:" + std::to_string(width * scale_) + "px;height:" + std::to_string(height * scale_) + "px;" +
           std::string(property()) + ":#fff;color:#000;font-size:1px;line-height:1px;padding:0;margin:0 auto";
  }

  bool openTileDivision(const Tag& tag, int64_t clearings) {
    if (tilesSeen_ >= tileCount()) return fail("more tile divisions than tiles");
    tile_ = tileAt(tilesSeen_);
    // Before tile row r there must have been r clearings: none before row 0, two before row 2.
    // Without them the floated wrappers of two rows would run together.
    if (!grid_.singleTile() && clearings != tile_.row) {
      return fail("tile row " + std::to_string(tile_.row) + " after " + std::to_string(clearings) + " clearings");
    }
    ++tilesSeen_;
    filled_ = 0;
    return attributesAre(tag, {{"style", divisionStyle(tile_.width, tile_.height)}});
  }

  // A floated cell: "float:left;height:Spx;width:Wpx" and ";property:#digits" unless transparent.
  bool placeFloat(const Tag& tag) {
    const std::string_view* style = tag.find("style");
    if (style == nullptr || tag.attributes.size() != 1) return fail("a cell division without its one style");
    const std::string lead = "float:left;height:" + std::to_string(scale_) + "px;width:";
    if (style->substr(0, lead.size()) != lead) return fail("a cell style \"" + std::string(*style) + "\"");
    std::string_view rest = style->substr(lead.size());
    const size_t px = rest.find("px");
    if (px == std::string_view::npos) return fail("a cell width without px");
    const std::optional<int64_t> width = numberOf(rest.substr(0, px));
    // At scale 4 a width of 12 is 3 pixels, while 10 would end inside a pixel.
    if (!width || *width < scale_ || *width % scale_ != 0) return fail("a cell width that is no multiple of the scale");
    rest.remove_prefix(px + 2);
    const std::string_view* colour = nullptr;
    if (!rest.empty()) {
      const std::string colourLead = ";" + std::string(property()) + ":#";
      if (rest.substr(0, colourLead.size()) != colourLead) return fail("a cell style \"" + std::string(*style) + "\"");
      // Takes all that is left of the style, so anything after the digits, even a ";", makes the
      // colour differ and is reported by drawPixel().
      colourText_ = rest.substr(colourLead.size());
      colour = &colourText_;
    }
    const int64_t length = *width / scale_;
    // Both divisions below are by the tile's width, so a tile without pixels must be turned away
    // first.
    if (tile_.width <= 0 || tile_.height <= 0) return fail("a cell in a tile without pixels");
    const int64_t line = filled_ / tile_.width;
    const int64_t x = filled_ % tile_.width;
    if (line >= tile_.height) return fail("more lines of cells than the tile's height");
    if (x + length > tile_.width) return fail("a cell overflowing its line");
    for (int64_t t = 0; t < length; ++t) {
      if (!drawPixel(tile_.originX + x + t, tile_.originY + line, colour)) return false;
    }
    filled_ += length;
    return true;
  }

  // Every element here is a "div", so the parent on the stack and the style decide what a division
  // is. The order of the tiles comes from tilesSeen_ alone.
  void readCss(const std::vector<Tag>& tags) {
    enum class Div { outer, wrapper, tile, cell, clearing };
    std::vector<Div> open;
    int64_t clearings = 0, tilesInWrapper = 0;
    bool outerSeen = false, cellText = false;
    for (const Tag& tag : tags) {
      if (tag.name != "div") {
        fail("<" + std::string(tag.name) + "> in a CSS page");
        return;
      }
      if (cellText) {
        // The tag right after a cell's opening must be its closing one, with just the "." between
        // them, so a cell can hold no division.
        if (tag.textBefore != "." || !tag.closing) {
          fail("a cell whose text is not \".\"");
          return;
        }
        cellText = false;
      } else if (!onlyLineFeeds(tag)) {
        return;
      }
      if (tag.closing) {
        if (open.empty()) {
          fail("</div> closes nothing");
          return;
        }
        const Div kind = open.back();
        open.pop_back();
        if (kind == Div::tile &&
            filled_ != (tile_.width > 0 && tile_.height > 0 ? int64_t{tile_.width} * tile_.height : 0)) {
          fail("tile " + std::to_string(tile_.row) + "," + std::to_string(tile_.column) + " not filled exactly");
          return;
        }
        if (kind == Div::wrapper && tilesInWrapper != 1) {
          fail("a wrapper without its tile division");
          return;
        }
        // One clearing before each later tile row and one after the last add up to the number of
        // rows: 3 rows need 3.
        if (kind == Div::outer && clearings != int64_t{grid_.lastRow} + 1) {
          fail("clearing divisions: " + std::to_string(clearings));
          return;
        }
        continue;
      }
      const std::string_view* style = tag.find("style");
      if (style == nullptr) {
        fail("a division without style");
        return;
      }
      bool ok = true;
      if (open.empty() && grid_.singleTile() && tilesSeen_ == 0) {
        ok = openTileDivision(tag, 0);
        open.push_back(Div::tile);
      } else if (open.empty() && !grid_.singleTile() && !outerSeen) {
        outerSeen = true;
        ok = attributesAre(tag, {{"style", divisionStyle(image_.width, image_.height)}});
        open.push_back(Div::outer);
      } else if (!open.empty() && open.back() == Div::outer && *style == "clear:both") {
        ++clearings;
        // A clearing is right only after a full tile row, and only once. With 3 columns, the first
        // may follow tile 3; a second one there makes clearings 2 against 1 finished row.
        const bool beforeLaterRow = tilesSeen_ > 0 && tilesSeen_ % columns() == 0;
        if (!beforeLaterRow || clearings != tilesSeen_ / columns()) {
          fail("a clearing division after tile " + std::to_string(tilesSeen_));
          return;
        }
        open.push_back(Div::clearing);
      } else if (!open.empty() && open.back() == Div::outer && *style == "float:left") {
        tilesInWrapper = 0;
        open.push_back(Div::wrapper);
      } else if (!open.empty() && open.back() == Div::wrapper && tilesInWrapper == 0) {
        ++tilesInWrapper;
        ok = openTileDivision(tag, clearings);
        open.push_back(Div::tile);
      } else if (!open.empty() && open.back() == Div::tile) {
        ok = placeFloat(tag);
        cellText = true;
        open.push_back(Div::cell);
      } else {
        fail("a division where it does not belong: \"" + std::string(*style) + "\"");
        return;
      }
      if (!ok) return;
    }
    if (!open.empty()) fail("a division is not closed");
  }

  const PixelImage& image_;
  const RunSettings& settings_;
  const int64_t scale_;
  layout::TileGrid grid_;
  std::vector<uint32_t> words_;  // the picture, top row first
  // How often each pixel was drawn, by the same index as words_.
  std::vector<int> drawn_;
  std::string fault_;
  // Tiles opened so far; in CSS mode also the index of the next one.
  int64_t tilesSeen_ = 0;
  // The tile being read, set when its table or division opens; the rows, slots and fill below
  // belong to it.
  layout::Tile tile_;
  int64_t row_ = -1;            // table mode: the tile's current row
  std::vector<uint8_t> slots_;  // table mode: the tile's slots, 1 once a cell covers them
  int64_t filled_ = 0;          // CSS mode: pixels of the tile's lines filled so far
  // The current cell's colour digits without '#', a view into the page. Each coloured cell
  // overwrites it.
  std::string_view colourText_;
};

}  // namespace page_reading

// The first way in which page, written for the top-down image with these
// settings (scale and tile size at least 1) and this title, does not draw
// the picture; empty when it draws it exactly.
inline std::string pageFault(const PixelImage& image, const RunSettings& settings, const std::string& title,
                             const std::string& page) {
  return page_reading::Reader(image, settings).fault(title, page);
}

}  // namespace qv::testing
