/*
 * Sizes the colour table from the header, reads it in one block and spreads it over 256 pixel
 * words, filling the tail from entry 0.
 */
#include "bitmap/palette.h"

#include <cstddef>

namespace qv::bitmap {

uint32_t paletteEntryCount(const BitmapHeader& header) {
  const uint32_t full = uint32_t{1} << header.depth;  // depth is 1, 2, 4 or 8 here
  if (!header.coreHeader && header.coloursUsed >= 1 && header.coloursUsed <= full) return header.coloursUsed;
  return full;
}

Palette readPalette(ByteSource& source, const BitmapHeader& header) {
  const uint32_t count = paletteEntryCount(header);
  const size_t entrySize = header.coreHeader ? 3 : 4;
  // Room for 256 entries of 4 bytes, the largest table; zeroed so that entries a short read does
  // not reach come out 0.
  uint8_t raw[256 * 4] = {};
  source.read(raw, count * entrySize);

  Palette palette;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = raw + i * entrySize;
    palette.colours[i] = uint32_t{entry[0]} | (uint32_t{entry[1]} << 8) | (uint32_t{entry[2]} << 16);
  }
  for (uint32_t i = count; i < palette.colours.size(); ++i) palette.colours[i] = palette.colours[0];
  return palette;
}

}  // namespace qv::bitmap
