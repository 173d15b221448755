// The buffers of the page writer's threads, sized once: the memory bound
// that decides how many threads write the page and the allocations of those
// threads both read these figures, so that a buffer of the writer's own
// counted nowhere here has no size to be made with. They count the writer's
// buffers only: the decoding of a band (PixelImage::decodeRows) keeps buffers
// of its own for the length of each call (a read of 64 KiB of the file), which
// are not counted here.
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

// What each thread's stretch buffer holds at most: a run of stretches
// (about TurnQueue::kRunBytes of page) with room to spare for a run whose
// tiles make more page than those before them. A run whose page text passes
// it (a very large tile) is made into it up to there, and the rest straight
// into the page once the run's turn has come. Four threads at 4096 pixels
// wide then hold 4 x 5 MiB and the ring's four further band buffers (3.5 MiB),
// about 23.5 MiB, within kMostThreadMemory; wider pictures get fewer threads
// (three at 16384 pixels, whose bands are 3.5 MiB each).
inline constexpr size_t kStretchBuffer = size_t{5} << 20;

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
