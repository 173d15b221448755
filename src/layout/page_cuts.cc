#include "layout/page_cuts.h"

#include <algorithm>

namespace qv::layout {

namespace {

// A band holds tile rows up to at least this many pixels: a wide picture's
// band is one tile row, a narrow one's several, so that a band is worth one
// read of the file.
constexpr int64_t kBandPixels = int64_t{1} << 16;

// About this many pixels make a stretch of a table page, half as many of a
// CSS page: a mebibyte or so of page either way (a pixel takes up to about
// 36 bytes in a table, 75 in CSS), so that a stretch fits well within a
// thread's stretch buffer (see writer_sizes.h), which a run of stretches
// fills. Large enough that handing it over costs nothing next to making it,
// small enough that the stretches in flight stay a few megabytes. Every tile counts a little more than its
// pixels for its frame, so that pictures of many tiny tiles are cut too.
constexpr int64_t kStretchPixels = int64_t{1} << 15;
constexpr int64_t kTileWeight = 64;

}  // namespace

std::vector<Band> bandsOf(const TileGrid& grid, int32_t imageWidth) {
  const int64_t tileRows = int64_t{grid.lastRow} + 1;
  const int64_t width = std::max<int64_t>(imageWidth, 0);
  std::vector<Band> bands;
  Band open;
  for (int64_t k = 0; k < tileRows; ++k) {
    const Tile tile = grid.tile(static_cast<int32_t>(k), 0);
    if (open.endTileRow == open.firstTileRow) open = {k, k, tile.originY, 0};
    open.endTileRow = k + 1;
    open.rows += std::max(tile.height, 0);
    if (int64_t{open.rows} * width >= kBandPixels || k + 1 == tileRows) {
      bands.push_back(open);
      open = {k + 1, k + 1, 0, 0};
    }
  }
  return bands;
}

int32_t tallestBand(const std::vector<Band>& bands) {
  int32_t rows = 0;
  for (const Band& band : bands) rows = std::max(rows, band.rows);
  return rows;
}

bool decodeBand(const PixelImage& image, const Band& band, uint32_t* dest) {
  return !image.hasPixels() || image.decodeRows(band.top, band.rows, dest);
}

size_t bandWords(const PixelImage& image, const std::vector<Band>& bands) {
  if (!image.hasPixels()) return 0;
  return static_cast<size_t>(tallestBand(bands)) * static_cast<size_t>(image.width);
}

PixelWords bandScratch(const PixelImage& image, const std::vector<Band>& bands) {
  return PixelWords(bandWords(image, bands));
}

// Within each band, whole tile rows go together while they stay below the
// stretch size; a tile row above it is cut into stretches of about equal
// numbers of tiles.
std::vector<Stretch> stretchesOf(const TileGrid& grid, int32_t imageWidth, const std::vector<Band>& bands,
                                 bool cssMode) {
  const int64_t stretchPixels = cssMode ? kStretchPixels / 2 : kStretchPixels;
  const int64_t columns = int64_t{grid.lastColumn} + 1;
  const int64_t width = std::max<int64_t>(imageWidth, 0);
  std::vector<Stretch> stretches;
  for (size_t b = 0; b < bands.size(); ++b) {
    Stretch open{bands[b].firstTileRow * columns, bands[b].firstTileRow * columns, b};
    int64_t openWeight = 0;
    for (int64_t k = bands[b].firstTileRow; k < bands[b].endTileRow; ++k) {
      const int64_t height = std::max<int64_t>(grid.tile(static_cast<int32_t>(k), 0).height, 0);
      const int64_t weight = height * width + columns * kTileWeight;
      if (openWeight > 0 && openWeight + weight > stretchPixels) {
        stretches.push_back(open);
        open = {open.end, open.end, b};
        openWeight = 0;
      }
      if (weight <= stretchPixels) {
        open.end += columns;
        openWeight += weight;
        continue;
      }
      const int64_t parts = std::min(columns, (weight + stretchPixels - 1) / stretchPixels);
      const int64_t perPart = (columns + parts - 1) / parts;
      for (int64_t c = 0; c < columns; c += perPart) {
        stretches.push_back({open.end + c, open.end + std::min(columns, c + perPart), b});
      }
      open = {open.end + columns, open.end + columns, b};
    }
    if (open.end > open.first) stretches.push_back(open);
  }
  return stretches;
}

}  // namespace qv::layout
