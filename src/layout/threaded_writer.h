// The page made and written by several threads.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "bitmap/pixel_image.h"
#include "layout/layout_progress.h"
#include "layout/page_cuts.h"
#include "layout/page_frame.h"
#include "layout/run_settings.h"
#include "layout/sink.h"
#include "platform/thread_starter.h"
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

// The number of threads, at most wanted, whose memory stays within
// kMostThreadMemory; 1 when not even two threads' does.
int threadsWithinMemory(const PixelImage& image, const RunSettings& settings, const TileGrid& grid,
                        const std::vector<Band>& bands, int wanted);

// Makes the stretches on up to threads threads, the calling one among them
// and the others from starter, and writes them to sink in page order,
// telling progress after each tile row. A thread that cannot be started
// leaves the page to those that did, down to the calling thread alone.
// Nothing when the buffers for two threads cannot be had (the page is then
// written by the calling thread alone, as with one thread); else whether
// the picture's rows were read and the page sink took every byte. An exception in any thread (a buffer of the
// decoding that cannot be had) comes out here, once every thread has ended.
std::optional<bool> writeOnThreads(const PixelImage& image, const RunSettings& settings, const TileGrid& grid,
                                   const PageFrame& frame, const std::vector<Band>& bands,
                                   const std::vector<Stretch>& stretches, int threads, ThreadStarter& starter,
                                   Sink& sink, LayoutProgress* progress);

}  // namespace qv::layout
