// The page made and written by several threads.
#pragma once

#include <optional>
#include <vector>

#include "bitmap/pixel_image.h"
#include "layout/layout_progress.h"
#include "layout/page_cuts.h"
#include "layout/page_frame.h"
#include "layout/run_settings.h"
#include "layout/sink.h"
#include "layout/tile_grid.h"
#include "layout/writer_sizes.h"
#include "platform/thread_starter.h"

namespace qv::layout {

// Makes the stretches on up to threads threads, the calling one among them
// and the others from starter, and writes them to sink in page order,
// telling progress after each tile row. Their buffers are those of sizes,
// the figures that threadsWithinMemory chose threads by. A thread that cannot
// be started leaves the page to those that did, down to the calling thread
// alone. Nothing when the buffers for two threads cannot be had (the page is
// then written by the calling thread alone, as with one thread); else
// whether the picture's rows were read and the page sink took every byte.
// An exception in any thread (a buffer of the decoding that cannot be had)
// comes out here, once every thread has ended.
std::optional<bool> writeOnThreads(const PixelImage& image, const RunSettings& settings, const TileGrid& grid,
                                   const PageFrame& frame, const std::vector<Band>& bands,
                                   const std::vector<Stretch>& stretches, const WriterSizes& sizes, int threads,
                                   ThreadStarter& starter, Sink& sink, LayoutProgress* progress);

}  // namespace qv::layout
