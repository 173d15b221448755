// The page made and written by several threads.
#pragma once

#include <vector>

#include "bitmap/pixel_image.h"
#include "layout/layout_progress.h"
#include "layout/page_cuts.h"
#include "layout/page_frame.h"
#include "layout/run_settings.h"
#include "layout/sink.h"
#include "layout/tile_grid.h"

namespace qv::layout {

// True where the standard library has threads (not in MinGW-w64's win32
// thread model); elsewhere the page is written on one thread.
bool haveThreads();

// Makes the stretches on threads threads, the calling one among them, and
// writes them to sink in page order, telling progress after each tile row.
// False when a thread could not be started or a buffer not had, or when
// the page sink failed.
bool writeOnThreads(const PixelImage& image, const RunSettings& settings, const TileGrid& grid, const PageFrame& frame,
                    std::vector<Band> bands, std::vector<Stretch> stretches, int threads, Sink& sink,
                    LayoutProgress* progress);

}  // namespace qv::layout
