// Writes the page that redraws the picture: the head, the tiles in their
// frame, and the page end.
//
// Every line of the page ends in CR LF, and the writer's own texts carry it:
// the page's bytes are final as they leave the writer, and the page file
// writes them as they come, on every platform.
#pragma once

#include <cstdint>

#include "bitmap/pixel_image.h"
#include "layout/layout_progress.h"
#include "layout/run_settings.h"
#include "layout/sink.h"
#include "platform/thread_starter.h"

namespace qv {

// The most threads a page is written with. Each makes runs of stretches and
// writes its own in turn, and the page file takes one write at a time: on
// the benchmark's pictures (bench/versus-copy --hot, runs of 4 MiB) four
// wrote every page as fast as five, with less memory, and as fast as five
// that stood down to three once the page made more than 13 bytes a pixel;
// the run-length palette's faster (1.44 against 1.63 x the write floor).
inline constexpr int kMostPageThreads = 4;

// The threads to write a page with on a machine of that many processors.
int pageThreadsFor(int processors);

// The pixels of picture that give each thread of the page writer work enough
// to outweigh its start and its hand-overs of the turn. Pictures of less than
// twice as many are written by one thread: below about a megapixel five
// threads were no faster than one, and on pictures of 640 x 360 and less they
// were slower (docs/performance.md, "Threads and the picture's size").
inline constexpr int64_t kPixelsPerPageThread = int64_t{1} << 18;

// The threads to write the page of a picture of that many pixels with: one
// for each kPixelsPerPageThread of them, within pageThreadsFor(processors).
int pageThreadsFor(int processors, int64_t pixels);

// The threads to write a page with: up to count, the calling one among them,
// the others from starter (none without one).
struct PageThreads {
  int count = 1;
  ThreadStarter* starter = nullptr;
};

// Writes the whole page for the top-down image into sink, reading the
// options from settings; title is the page title. Returns sink.ok() after
// the last flush: false when any byte could not be written or the
// picture's rows could not be read. A buffer that the page needs and cannot
// have throws std::bad_alloc, from whichever thread it was missed on.
//
// With more than one thread, each makes stretches of the page (runs of whole
// tiles in page order) into a buffer of its own and writes each to sink when
// every stretch before it is written; the page is byte for byte the same for
// every number of threads. Threads that cannot be started, or whose buffers
// cannot be had, are done without, down to the calling thread alone; so are
// those whose buffers would pass layout::kMostThreadMemory. One thread, or a
// picture of one stretch, writes straight into sink as it goes. progress is
// told after each tile row, in order, by one thread at a time.
bool writeLayout(const PixelImage& image, const RunSettings& settings, const char* title, Sink& sink,
                 LayoutProgress* progress = nullptr, PageThreads threads = {});

}  // namespace qv
