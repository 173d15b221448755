// The walk through one tile: pixel rows from the top, runs from the left.
//
// A run is a stretch of one pixel row of one colour (the whole pixel word is
// compared). It stops at the tile's right edge, at a pixel that is already
// covered, and with the DOCTYPE fix before the tile's last column, which so
// always gets a cell of its own in every pixel row. In table mode the tile's
// last pixel row is one cell per pixel: it gives the tile table its columns.
//
// Block compression grows a run downwards into a rectangle: the row span is
// the height of the shortest column of same-coloured, uncovered pixels below
// the run, never reaching the tile's last pixel row. The rectangle's pixels
// are marked covered, and the walk skips them when it reaches their rows.
//
// Which runs may grow: compression or the filter colour is on, the run is
// longer than minRunWidth, and
//   - with the filter colour, the run has that colour;
//   - with the DOCTYPE fix, the run does not start in the tile's last column.
// With both the filter colour and the DOCTYPE fix on, both tests apply.
//
// CSS mode has no row spans, no covered pixels and no DOCTYPE fix: its runs
// are as long as the colours allow, also in the tile's last row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "layout/run_settings.h"

namespace qv::layout {

struct RunRules {
  bool tableMode = true;
  bool compress = false;  // runs may grow downwards at all
  bool doctypeFix = false;
  bool filterOn = false;
  uint32_t filterValue = 0;
  int32_t minRunWidth = 0;

  // CSS mode takes none of compression, filter colour and DOCTYPE fix, even
  // when the settings still carry them.
  static RunRules from(const RunSettings& settings);

  bool mayGrow(int32_t x, int32_t length, uint32_t colour, int32_t tileWidth) const {
    return length > minRunWidth && !(doctypeFix && x == int64_t{tileWidth} - 1) && !(filterOn && colour != filterValue);
  }
};

// One tile of the picture as the walk reads it.
struct TileView {
  const uint32_t* pixels = nullptr;  // the tile's top-left pixel; unread when width or height is 0 or below
  ptrdiff_t stride = 0;              // the picture width: from a pixel to the one below it
  uint8_t* coverage = nullptr;       // width x height bytes, all 0 at the start; needed only to compress
  int32_t width = 0;
  int32_t height = 0;
};

// The row span of the run of length pixels from the tile's row m, column x:
// 1 for the run's own row, plus each row below it in which every pixel under
// the run has the run's colour, down to the tile's second-to-last row, so
// that a run in the last two rows never grows. That is the height of the
// shortest of the run's columns.
//
// No pixel below the run can be covered yet: a rectangle from an earlier row
// that reached below the run would also cover the run's own pixel in that
// column, where no run starts or passes; those from earlier in the run's row
// stand beside it. So the coverage is not looked at.
inline int32_t verticalRun(const TileView& tile, uint32_t colour, int32_t m, int32_t x, int32_t length);

// Visits the pixel rows and runs of one tile, telling visitor
//   rowStart(m), then cell(x, colour, length, rowSpan) per run, then rowEnd(m).
template <class Visitor>
void walkTile(const TileView& tile, const RunRules& rules, Visitor& visitor);

// ---------------------------------------------------------------------------

inline int32_t verticalRun(const TileView& tile, uint32_t colour, int32_t m, int32_t x, int32_t length) {
  // Rows m + 1 up to the second-to-last (height - 2) may join; the last row never.
  const int64_t lastJoinable = int64_t{tile.height} - 2;
  if (m + 1 > lastJoinable) return 1;
  const uint32_t* below = tile.pixels + static_cast<ptrdiff_t>(m + 1) * tile.stride + x;
  // In a photo the pixel below is nearly always another colour.
  if (below[0] != colour) return 1;
  int32_t span = 1;
  for (int32_t r = m + 1; r <= lastJoinable; ++r, below += tile.stride) {
    // The whole row under the run at once, without a branch per pixel.
    uint32_t differs = 0;
    for (int32_t t = 0; t < length; ++t) differs |= below[t] ^ colour;
    if (differs != 0) break;
    ++span;
  }
  return span;
}

namespace detail {

constexpr uint64_t kEightCovered = 0x0101010101010101u;

// Marks the rectangle below its first row. The first row itself needs no
// mark: the walk has passed it and nothing looks back at it.
inline void cover(const TileView& tile, int32_t m, int32_t x, int32_t length, int32_t rowSpan) {
  uint8_t* row = tile.coverage + static_cast<ptrdiff_t>(m + 1) * tile.width + x;
  for (int32_t r = m + 1; r < m + rowSpan; ++r, row += tile.width) {
    // Rectangles are mostly narrow: eight marks at a time rather than a call.
    int32_t t = 0;
    for (; length - t >= 8; t += 8) std::memcpy(row + t, &kEightCovered, 8);
    for (; t < length; ++t) row[t] = 1;
  }
}

template <bool kCompress, class Visitor>
void walkRows(const TileView& tile, const RunRules& rules, Visitor& visitor) {
  // Sizes as a header gives them, so limits below them are counted in 64 bits.
  const int32_t width = tile.width;
  const int64_t runLimit = rules.doctypeFix ? int64_t{width} - 1 : width;
  for (int32_t m = 0; m < tile.height; ++m) {
    visitor.rowStart(m);
    if (width <= 0) {  // a tile of no pixels: rows without cells, nothing read
      visitor.rowEnd(m);
      continue;
    }
    const uint32_t* row = tile.pixels + static_cast<ptrdiff_t>(m) * tile.stride;
    const uint8_t* covered = kCompress ? tile.coverage + static_cast<ptrdiff_t>(m) * width : nullptr;
    // The last row of a table is one cell per pixel.
    const bool singlePixels = rules.tableMode && m == int64_t{tile.height} - 1;
    int32_t x = 0;
    while (x < width) {
      if constexpr (kCompress) {
        if (covered[x] != 0) {  // drawn by a rectangle from above
          while (x < width && covered[x] != 0) ++x;
          continue;
        }
      }
      const uint32_t colour = row[x];
      int32_t length = 1;
      if (!singlePixels) {
        while (x + length < runLimit && row[x + length] == colour && (!kCompress || covered[x + length] == 0)) {
          ++length;
        }
      }
      int32_t rowSpan = 1;
      if constexpr (kCompress) {
        if (rules.mayGrow(x, length, colour, width)) {
          rowSpan = verticalRun(tile, colour, m, x, length);
          cover(tile, m, x, length, rowSpan);
        }
      }
      visitor.cell(x, colour, length, rowSpan);
      x += length;
    }
    visitor.rowEnd(m);
  }
}

}  // namespace detail

template <class Visitor>
void walkTile(const TileView& tile, const RunRules& rules, Visitor& visitor) {
  if (rules.compress) {
    detail::walkRows<true>(tile, rules, visitor);
  } else {
    detail::walkRows<false>(tile, rules, visitor);
  }
}

}  // namespace qv::layout
