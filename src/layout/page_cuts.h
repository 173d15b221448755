// How the work on a page is cut: the picture into bands of whole tile rows,
// the page into stretches of whole tiles, each within one band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/pixel_image.h"
#include "layout/tile_grid.h"

namespace qv::layout {

// A band of the picture: whole tile rows, firstTileRow up to (not including)
// endTileRow, which cover the pixel rows top to top + rows - 1. The picture
// is decoded a band at a time, just before the band's tiles are made, so it
// never has to be held whole.
struct Band {
  int64_t firstTileRow = 0;
  int64_t endTileRow = 0;
  int32_t top = 0;
  int32_t rows = 0;
};

// A stretch of the page: the tiles from first up to (not including) end, in
// page order (tile rows from the top, tiles of a row from the left), all of
// one band. The markup of a tile depends only on its pixels, its place in
// the grid and the settings, so stretches can be made in any order and on
// any thread, and written one after the other they give the page.
struct Stretch {
  int64_t first = 0;
  int64_t end = 0;
  size_t band = 0;
};

// The bands of the picture, from the top: tile rows together up to at least
// 64K pixels (a wide picture's band is one tile row, a narrow one's several,
// so that a band is worth one read of the file).
std::vector<Band> bandsOf(const TileGrid& grid, int32_t imageWidth);

// The most pixel rows a band holds.
int32_t tallestBand(const std::vector<Band>& bands);

// Decodes the band's rows into dest (room for band.rows x width words);
// false when the picture's file could not be read. A picture without pixels
// has nothing to decode.
bool decodeBand(const PixelImage& image, const Band& band, uint32_t* dest);

// The pixel words of the tallest band (none for a picture without pixels).
size_t bandWords(const PixelImage& image, const std::vector<Band>& bands);

// Room for the tallest band: bandWords of them.
PixelWords bandScratch(const PixelImage& image, const std::vector<Band>& bands);

// The stretches of the page, band by band: about 32K pixels each in a table
// page, 16K in a CSS page, a mebibyte or so of page either way.
std::vector<Stretch> stretchesOf(const TileGrid& grid, int32_t imageWidth, const std::vector<Band>& bands,
                                 bool cssMode);

}  // namespace qv::layout
