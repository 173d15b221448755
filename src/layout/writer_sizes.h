// The buffers of the page writer's threads, sized once: the memory bound
// that decides how many threads write the page and the allocations of those
// threads both read these figures, so that a buffer counted nowhere here has
// no size to be made with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/pixel_image.h"
#include "layout/page_cuts.h"
#include "layout/run_settings.h"
#include "layout/tile_grid.h"

namespace qv::layout {

// What the threads beyond the first may hold together, over what one thread
// writing straight into the page needs (one band's rows, one tile's
// coverage): the ring's further band buffers, the other threads' coverage
// and every thread's stretch buffer. Fewer threads are used where more would
// pass it (a page of very large tiles is written by one), so that the peak on
// every number of processors stays within the one-processor peak and this.
inline constexpr size_t kMostThreadMemory = size_t{32} << 20;

// What each thread's stretch buffer holds at most. A stretch whose page text
// passes it (a very large tile) is made into it up to there, and the rest
// straight into the page once the stretch's turn has come.
inline constexpr size_t kStretchBuffer = size_t{2} << 20;

struct WriterSizes {
  size_t bands = 0;          // of the picture: the ring never holds more buffers
  size_t bandWords = 0;      // one band buffer's pixel words (the tallest band's)
  size_t coverageBytes = 0;  // one thread's tile coverage, where runs grow into rectangles
  size_t stretchBytes = kStretchBuffer;

  static WriterSizes of(const PixelImage& image, const RunSettings& settings, const TileGrid& grid,
                        const std::vector<Band>& bands);

  // The band buffers of the ring for that many threads: one more than the
  // threads, so that the next band can be decoded ahead, but never more than
  // there are bands.
  size_t ringBuffers(size_t threads) const;

  // What one thread holds of its own besides the ring.
  uint64_t threadBytes() const;

  // What that many threads hold over one thread writing straight into the
  // page (one band buffer, one coverage, no stretch buffer).
  uint64_t beyondOneThread(size_t threads) const;
};

// The number of threads, at most wanted, whose memory stays within
// kMostThreadMemory; 1 when not even two threads' does.
int threadsWithinMemory(const WriterSizes& sizes, int wanted);

}  // namespace qv::layout
