// Writes the page that redraws the picture: the head, the tiles in their
// frame, and the page end.
//
// Every line of the page ends in CR LF, and the writer's own texts carry it:
// the page's bytes are final as they leave the writer, and the page file
// writes them as they come, on every platform.
#pragma once

#include "bitmap/pixel_image.h"
#include "layout/run_settings.h"
#include "layout/sink.h"

namespace qv {

// Told after each tile row, so that a long conversion can show how far it is.
class LayoutProgress {
 public:
  virtual ~LayoutProgress() = default;
  virtual void tileRowsDone(int64_t done, int64_t total) = 0;
};

// Writes the whole page for the top-down image into sink, reading the
// options from settings; title is the page title. Returns sink.ok() after
// the last flush: false when any byte could not be written.
bool writeLayout(const PixelImage& image, const RunSettings& settings, const char* title, Sink& sink,
                 LayoutProgress* progress = nullptr);

}  // namespace qv
