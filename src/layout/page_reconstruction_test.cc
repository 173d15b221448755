// Random small pictures under random settings: the page is read back the way
// a browser lays it out, and must draw the picture exactly.
//
// Table mode: cells are placed as an HTML table places them, each in the
// first free slot of its row, spanning its colspan and rowspan; every slot of
// every tile must be covered by exactly one cell whose colour (or the
// background, for a cell without one) is that of each of its pixels, and
// every size attribute must be its pixel count times the scale.
// CSS mode: the floated cells of a tile division fill its lines from left to
// right, every line exactly, and the tile rows are separated by clearing
// divisions.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/layout_pages.h"
#include "layout/tile_grid.h"

namespace qv {
namespace {

struct Tag {
  std::string textBefore;  // what stands between the previous tag and this one
  bool closing = false;
  std::string name;
  std::map<std::string, std::string> attributes;

  bool has(const std::string& key) const { return attributes.count(key) != 0; }
  int64_t number(const std::string& key, int64_t otherwise = -1) const {
    auto it = attributes.find(key);
    return it == attributes.end() ? otherwise : std::stoll(it->second);
  }
};

// The tags of the page's body, from "<body>" on.
std::vector<Tag> tagsOf(const std::string& page) {
  std::vector<Tag> tags;
  size_t at = page.find("<body>");
  while (at != std::string::npos && at < page.size()) {
    const size_t open = page.find('<', at);
    if (open == std::string::npos) break;
    const size_t close = page.find('>', open);
    Tag tag;
    tag.textBefore = page.substr(at, open - at);
    std::string inside = page.substr(open + 1, close - open - 1);
    if (!inside.empty() && inside[0] == '/') {
      tag.closing = true;
      inside.erase(0, 1);
    }
    size_t p = inside.find(' ');
    tag.name = inside.substr(0, p);
    while (p != std::string::npos && p < inside.size()) {
      ++p;
      const size_t equals = inside.find('=', p);
      const std::string key = inside.substr(p, equals - p);
      size_t valueStart = equals + 1;
      size_t valueEnd;
      if (inside[valueStart] == '"') {
        ++valueStart;
        valueEnd = inside.find('"', valueStart);
        p = valueEnd + 1;
      } else {
        valueEnd = inside.find(' ', valueStart);
        p = valueEnd;
      }
      tag.attributes[key] = inside.substr(valueStart, valueEnd - valueStart);
    }
    tags.push_back(tag);
    at = close + 1;
  }
  return tags;
}

// The CSS declarations of a style, in order.
std::vector<std::pair<std::string, std::string>> declarationsOf(const std::string& style) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t p = 0;
  while (p < style.size()) {
    size_t end = style.find(';', p);
    if (end == std::string::npos) end = style.size();
    const std::string item = style.substr(p, end - p);
    const size_t colon = item.find(':');
    out.emplace_back(item.substr(0, colon), item.substr(colon + 1));
    p = end + 1;
  }
  return out;
}

int64_t pixelsOf(const std::string& length) {  // "12px" -> 12
  EXPECT_EQ(length.substr(length.size() - 2), "px");
  return std::stoll(length);
}

class Reconstruction {
 public:
  Reconstruction(const PixelImage& image, const RunSettings& settings)
      : image_(image),
        settings_(settings),
        grid_(layout::TileGrid::of(image.width, image.height, settings.blockSize)),
        drawn_(image.pixels.size(), 0) {}

  void checkTablePage(const std::string& page) {
    const std::vector<Tag> tags = tagsOf(page);
    std::vector<std::string> open;
    int64_t row = -1, outerCells = 0;
    layout::Tile tile;
    std::vector<int> slots;  // the current tile's slots, 1 once a cell covers them
    for (const Tag& tag : tags) {
      for (char c : tag.textBefore) ASSERT_EQ(c, '\n') << "text in a table page";
      if (tag.name == "body" || tag.name == "html") continue;
      if (tag.closing) {
        ASSERT_FALSE(open.empty());
        ASSERT_EQ(open.back(), tag.name);
        open.pop_back();
        if (tag.name == "table" && isTileTable_) {
          EXPECT_EQ(row + 1, tile.height) << "pixel rows of tile " << tile.row << "," << tile.column;
          for (int covered : slots) EXPECT_EQ(covered, 1) << "a slot without a cell";
          isTileTable_ = false;
        }
        continue;
      }
      open.push_back(tag.name);
      const int64_t scale = settings_.scale;
      if (tag.name == "table" && tag.has("align")) {
        EXPECT_FALSE(grid_.singleTile());
        EXPECT_EQ(tag.number("width"), image_.width * scale);
        EXPECT_EQ(tag.number("height"), image_.height * scale);
        checkBackground(tag, "");
      } else if (tag.name == "table") {
        ASSERT_LT(tileIndex_, tileCount()) << "more tile tables than tiles";
        tile = grid_.tile(static_cast<int32_t>(tileIndex_ / (grid_.lastColumn + 1)),
                          static_cast<int32_t>(tileIndex_ % (grid_.lastColumn + 1)));
        ++tileIndex_;
        isTileTable_ = true;
        EXPECT_EQ(tag.number("width"), tile.width * scale);
        EXPECT_EQ(tag.number("height"), tile.height * scale);
        checkBackground(tag, "#");
        slots.assign(static_cast<size_t>(tile.width * tile.height), 0);
        row = -1;
      } else if (tag.name == "tr" && isTileTable_) {
        ++row;
        ASSERT_LT(row, tile.height);
        EXPECT_EQ(tag.number("width"), tile.width * scale);
        EXPECT_EQ(tag.number("height"), scale);
      } else if (tag.name == "td" && !isTileTable_) {
        // An outer cell, sized like the tile it is about to hold.
        const layout::Tile next = grid_.tile(static_cast<int32_t>(outerCells / (grid_.lastColumn + 1)),
                                             static_cast<int32_t>(outerCells % (grid_.lastColumn + 1)));
        ++outerCells;
        EXPECT_EQ(tag.number("width"), next.width * scale);
        EXPECT_EQ(tag.number("height"), next.height * scale);
      } else if (tag.name == "td") {
        placeCell(tag, tile, static_cast<int32_t>(row), slots);
      }
    }
    EXPECT_TRUE(open.empty()) << "unclosed elements";
    checkAllDrawn();
  }

  void checkCssPage(const std::string& page) {
    const std::vector<Tag> tags = tagsOf(page);
    int depth = 0;
    bool outerSeen = false;
    bool inTile = false;
    int64_t filled = 0;  // output pixels of the current tile's lines so far
    layout::Tile tile;
    int64_t clearings = 0;
    const int64_t scale = settings_.scale;
    std::vector<int64_t> clearingsBeforeTile;
    for (const Tag& tag : tags) {
      if (tag.name != "div") continue;
      if (tag.closing) {
        --depth;
        if (inTile && depth == tileDepth_) {
          EXPECT_EQ(filled, int64_t{tile.width} * tile.height * scale * scale) << "a tile not filled exactly";
          inTile = false;
        }
        continue;
      }
      ++depth;
      const auto declarations = declarationsOf(tag.attributes.at("style"));
      if (declarations[0].first == "width") {
        const bool outer = !grid_.singleTile() && !outerSeen;
        if (outer) {
          outerSeen = true;
          EXPECT_EQ(pixelsOf(declarations[0].second), image_.width * scale);
          EXPECT_EQ(pixelsOf(declarations[1].second), image_.height * scale);
          continue;
        }
        ASSERT_LT(tileIndex_, tileCount());
        tile = grid_.tile(static_cast<int32_t>(tileIndex_ / (grid_.lastColumn + 1)),
                          static_cast<int32_t>(tileIndex_ % (grid_.lastColumn + 1)));
        ++tileIndex_;
        clearingsBeforeTile.push_back(clearings);
        EXPECT_EQ(pixelsOf(declarations[0].second), tile.width * scale);
        EXPECT_EQ(pixelsOf(declarations[1].second), tile.height * scale);
        inTile = true;
        tileDepth_ = depth - 1;
        filled = 0;
      } else if (declarations.size() == 1 && declarations[0].first == "clear") {
        ++clearings;
      } else if (declarations.size() >= 3 && inTile) {
        // float:left; height; width; and the colour unless transparent
        EXPECT_EQ(pixelsOf(declarations[1].second), scale);
        const int64_t width = pixelsOf(declarations[2].second);
        ASSERT_EQ(width % scale, 0);
        const int64_t lineArea = int64_t{tile.width} * scale * scale;
        const int64_t line = filled / lineArea;
        const int64_t x = filled % lineArea / (scale * scale);
        ASSERT_LE(x + width / scale, tile.width) << "a cell overflowing its line";
        const bool coloured = declarations.size() == 4;
        const uint32_t colour = coloured ? colourOf(declarations[3].second.substr(1)) : 0;
        for (int64_t t = 0; t < width / scale; ++t) {
          checkPixel(tile.originX + x + t, tile.originY + line, coloured, colour);
        }
        filled += width * scale;
      }
    }
    EXPECT_EQ(depth, 0) << "unclosed divisions";
    // Every later tile row starts after one more clearing division, and one
    // ends the last tile row.
    if (!grid_.singleTile()) {
      for (size_t i = 0; i < clearingsBeforeTile.size(); ++i) {
        EXPECT_EQ(clearingsBeforeTile[i], static_cast<int64_t>(i) / (grid_.lastColumn + 1));
      }
      EXPECT_EQ(clearings, grid_.lastRow + 1);
    }
    checkAllDrawn();
  }

 private:
  int64_t tileCount() const { return (int64_t{grid_.lastRow} + 1) * (grid_.lastColumn + 1); }

  static uint32_t colourOf(const std::string& digits) { return static_cast<uint32_t>(std::stoul(digits, nullptr, 16)); }

  void checkBackground(const Tag& tag, const std::string& sign) {
    if (settings_.transparency) {
      EXPECT_EQ(tag.attributes.at("bgcolor"), sign + settings_.backgroundText);
    } else {
      EXPECT_FALSE(tag.has("bgcolor"));
    }
  }

  void placeCell(const Tag& cell, const layout::Tile& tile, int32_t row, std::vector<int>& slots) {
    const int64_t colspan = cell.number("colspan", 1);
    const int64_t rowspan = cell.number("rowspan", 1);
    EXPECT_EQ(cell.number("width"), colspan * settings_.scale);
    int64_t x = 0;
    while (x < tile.width && slots[static_cast<size_t>(row * tile.width + x)] != 0) ++x;
    ASSERT_LE(x + colspan, tile.width) << "a cell past the tile's right edge";
    ASSERT_LE(row + rowspan, tile.height) << "a cell below the tile";
    const bool coloured = cell.has("bgcolor");
    const uint32_t colour = coloured ? colourOf(cell.attributes.at("bgcolor").substr(1)) : 0;
    for (int64_t r = row; r < row + rowspan; ++r) {
      for (int64_t c = x; c < x + colspan; ++c) {
        int& slot = slots[static_cast<size_t>(r * tile.width + c)];
        ASSERT_EQ(slot, 0) << "overlapping cells";
        slot = 1;
        checkPixel(tile.originX + c, tile.originY + r, coloured, colour);
      }
    }
  }

  void checkPixel(int64_t x, int64_t y, bool coloured, uint32_t colour) {
    const size_t index = static_cast<size_t>(y * image_.width + x);
    const uint32_t pixel = image_.pixels[index];
    if (coloured) {
      EXPECT_EQ(colour, pixel) << "at " << x << "," << y;
    } else {
      EXPECT_TRUE(settings_.transparency) << "a cell without colour at " << x << "," << y;
      EXPECT_EQ(pixel, static_cast<uint32_t>(settings_.backgroundValue)) << "at " << x << "," << y;
    }
    ++drawn_[index];
  }

  void checkAllDrawn() {
    EXPECT_EQ(tileIndex_, tileCount()) << "tiles";
    for (size_t i = 0; i < drawn_.size(); ++i) ASSERT_EQ(drawn_[i], 1) << "pixel " << i << " drawn that often";
  }

  const PixelImage& image_;
  const RunSettings& settings_;
  layout::TileGrid grid_;
  std::vector<int> drawn_;
  int64_t tileIndex_ = 0;
  bool isTileTable_ = false;
  int tileDepth_ = 0;
};

// Pictures of a few colours with many repeats to the left and above, so that
// runs and rectangles of every shape turn up.
PixelImage randomPicture(std::mt19937& random, std::vector<uint32_t>& palette) {
  PixelImage image;
  image.width = static_cast<int32_t>(random() % 12 + 1);
  image.height = static_cast<int32_t>(random() % 12 + 1);
  palette.clear();
  const size_t colours = random() % 4 + 1;
  for (size_t i = 0; i < colours; ++i) palette.push_back(random() % 4 == 0 ? 0xFFFFFF : random() & 0xFFFFFF);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const unsigned choice = random() % 8;
      if (choice < 3 && x > 0) {
        image.pixels.push_back(image.pixels.back());
      } else if (choice < 6 && y > 0) {
        image.pixels.push_back(image.pixels[image.pixels.size() - static_cast<size_t>(image.width)]);
      } else {
        image.pixels.push_back(palette[random() % palette.size()]);
      }
    }
  }
  return image;
}

RunSettings randomSettings(std::mt19937& random, const std::vector<uint32_t>& palette, bool css) {
  RunSettings settings = css ? testing::cssSettings() : testing::plainTableSettings();
  const auto flag = [&] { return random() % 2 == 0; };
  settings.scale = static_cast<int32_t>(random() % 3 + 1);
  settings.blockSize = random() % 5 == 0 ? 56 : static_cast<int32_t>(random() % 8 + 1);
  settings.compression = flag();
  settings.doctypeFix = flag();
  settings.filterOn = flag();
  settings.filterValue = static_cast<int32_t>(palette[random() % palette.size()]);
  settings.minRunWidth = static_cast<int32_t>(random() % 6) - 1;
  settings.transparency = flag();
  settings.backgroundValue = static_cast<int32_t>(flag() ? palette[random() % palette.size()] : 0xFFFFFF);
  std::snprintf(settings.backgroundText, sizeof settings.backgroundText, "%.6x",
                static_cast<unsigned>(settings.backgroundValue));
  settings.omitReturns = flag();
  settings.fullHeader = flag();
  if (flag()) std::strcpy(settings.backgroundProperty, "background-color");
  return settings;
}

std::string describe(const PixelImage& image, const RunSettings& s) {
  return ::testing::PrintToString(image.width) + "x" + ::testing::PrintToString(image.height) + " scale " +
         std::to_string(s.scale) + " block " + std::to_string(s.blockSize) + " compression " +
         std::to_string(s.compression) + " fix " + std::to_string(s.doctypeFix) + " filter " +
         std::to_string(s.filterOn) + " minRunWidth " + std::to_string(s.minRunWidth) + " transparency " +
         std::to_string(s.transparency) + " omitReturns " + std::to_string(s.omitReturns);
}

TEST(PageReconstruction, TablePagesDrawThePicture) {
  std::mt19937 random(20261222);
  std::vector<uint32_t> palette;
  for (int i = 0; i < 600; ++i) {
    const PixelImage image = randomPicture(random, palette);
    const RunSettings settings = randomSettings(random, palette, false);
    SCOPED_TRACE(describe(image, settings));
    Reconstruction(image, settings).checkTablePage(testing::pageOf(image, settings));
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(PageReconstruction, CssPagesDrawThePicture) {
  std::mt19937 random(7);
  std::vector<uint32_t> palette;
  for (int i = 0; i < 300; ++i) {
    const PixelImage image = randomPicture(random, palette);
    const RunSettings settings = randomSettings(random, palette, true);
    SCOPED_TRACE(describe(image, settings));
    Reconstruction(image, settings).checkCssPage(testing::pageOf(image, settings));
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace qv
