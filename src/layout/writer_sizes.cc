#include "layout/writer_sizes.h"

#include <algorithm>

#include "layout/tile_body.h"

namespace qv::layout {

WriterSizes WriterSizes::of(const PixelImage& image, const RunSettings& settings, const TileGrid& grid,
                            const std::vector<Band>& bands) {
  WriterSizes sizes;
  sizes.bands = bands.size();
  sizes.bandWords = layout::bandWords(image, bands);
  sizes.coverageBytes = layout::coverageBytes(image, settings, grid);
  return sizes;
}

size_t WriterSizes::ringBuffers(size_t threads) const { return std::min(bands, threads + 1); }

uint64_t WriterSizes::threadBytes() const { return uint64_t{coverageBytes} + uint64_t{stretchBytes}; }

uint64_t WriterSizes::beyondOneThread(size_t threads) const {
  const uint64_t band = uint64_t{bandWords} * sizeof(uint32_t);
  const uint64_t furtherBuffers = std::max<size_t>(ringBuffers(threads), 1) - 1;
  return furtherBuffers * band + threads * threadBytes() - coverageBytes;
}

int threadsWithinMemory(const WriterSizes& sizes, int wanted) {
  for (int threads = wanted; threads >= 2; --threads) {
    if (sizes.beyondOneThread(size_t(threads)) <= kMostThreadMemory) return threads;
  }
  return 1;
}

}  // namespace qv::layout
