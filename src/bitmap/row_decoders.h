// Turning the bytes of an uncompressed pixel row into pixel words.
//
// The depth decides how many pixels a byte holds:
//
//   1 bit    8 pixels a byte, the leftmost in the most significant bit
//   2 bits   4 a byte, likewise from the top
//   4 bits   2 a byte, the left pixel in the high four bits
//   8 bits   1 a byte
//   (each of these a palette index)
//   16 bits  a little-endian 16-bit value a pixel, cut up by channel masks
//   24 bits  blue, green, red bytes; with bit fields a little-endian
//            24-bit value a pixel, cut up by channel masks
//   32 bits  a little-endian 32-bit value a pixel, cut up by channel masks
//
// Each row takes ceil(width x depth / 8) bytes, padded with unused bytes to a
// multiple of 4. Depths 17 to 23 are read as 24 and depths above 24 as 32.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/channel_masks.h"
#include "bitmap/palette.h"

namespace qv::bitmap {

enum class RowFormat { index1, index2, index4, index8, masked16, bgr24, masked24, masked32, bgrx32 };

struct RowDecoder {
  RowFormat format = RowFormat::bgr24;
  const Palette* palette = nullptr;  // for the index formats
  PixelChannels channels;            // for the masked formats

  unsigned bitsPerPixel() const;

  // Bytes that hold count pixels, the last byte perhaps partly used.
  uint64_t bytesFor(uint64_t count) const { return (count * bitsPerPixel() + 7) / 8; }

  // Decodes count pixels from bytes (which begin on a pixel boundary at the
  // start of a byte) into out.
  void decode(const uint8_t* bytes, uint32_t* out, size_t count) const;
};

}  // namespace qv::bitmap
