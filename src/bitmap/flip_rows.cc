// Turning the rows round, in place: the first row changes places with the
// last, the second with the one before the last, and so on; a middle row
// stays where it is. No second copy of the picture is made.
#include <algorithm>
#include <cstddef>

#include "bitmap/bitmap_reader.h"

namespace qv {

void flipRows(PixelImage& image) {
  if (!image.hasPixels()) return;
  const size_t width = static_cast<size_t>(image.width);
  const size_t rows = static_cast<size_t>(image.height);
  if (image.pixels.size() != width * rows) return;  // not a picture this reader made
  uint32_t* top = image.pixels.data();
  uint32_t* bottom = top + (rows - 1) * width;
  for (; top < bottom; top += width, bottom -= width) std::swap_ranges(top, top + width, bottom);
}

}  // namespace qv
