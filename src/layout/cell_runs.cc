#include "layout/cell_runs.h"

namespace qv::layout {

RunRules RunRules::from(const RunSettings& settings) {
  RunRules rules;
  rules.tableMode = !settings.cssMode;
  rules.compress = rules.tableMode && (settings.compression || settings.filterOn);
  rules.doctypeFix = rules.tableMode && settings.doctypeFix;
  rules.filterOn = rules.tableMode && settings.filterOn;
  rules.filterValue = static_cast<uint32_t>(settings.filterValue);
  rules.minRunWidth = settings.minRunWidth;
  return rules;
}

int32_t verticalRun(const TileView& tile, uint32_t colour, int32_t m, int32_t x, int32_t atMost) {
  // Rows m + 1 up to the second-to-last (height - 2) may join; the last row never.
  const int32_t lastJoinable = tile.height - 2;
  int32_t height = 1;
  for (int32_t r = m + 1; r <= lastJoinable && height < atMost; ++r) {
    const ptrdiff_t below = static_cast<ptrdiff_t>(r) * tile.stride + x;
    if (tile.pixels[below] != colour || tile.coverage[static_cast<ptrdiff_t>(r) * tile.width + x] != 0) break;
    ++height;
  }
  return height;
}

}  // namespace qv::layout
