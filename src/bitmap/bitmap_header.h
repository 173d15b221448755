// The headers at the front of a bitmap file.
//
// A bitmap starts with a 14-byte file header:
//
//   offset 0   2 bytes  "BM"
//          2   4        file size (unused)
//          6   2 + 2    reserved
//         10   4        bfOffBits: where the pixel data starts
//
// and goes on with an info header whose first four bytes give its own size.
// The sizes in use, and what they hold beyond the common fields:
//
//   12   the OS/2 core header: 16-bit width and height, planes, depth; no
//        compression, and 3-byte palette entries (blue, green, red)
//   40   the Windows header: 32-bit signed width and height, planes, depth,
//        compression, image size, resolution, colours used, colours
//        important; 4-byte palette entries (blue, green, red, reserved).
//        With bit-field compression the red, green and blue masks (and, for
//        compression 6, the alpha mask) follow it as 4-byte words.
//   52   the 40 bytes, then the red, green and blue masks
//   56   ... and the alpha mask
//   108  the 56 bytes, then colour space fields (skipped)
//   124  the 108 bytes, then intent and profile fields (skipped)
//
// Any other size is read as the 40-byte header. All fields are little-endian.
// Fields the file does not reach read as 0.
#pragma once

#include <cstdint>

#include "bitmap/byte_source.h"

namespace qv::bitmap {

inline constexpr uint32_t kCompressionNone = 0;
inline constexpr uint32_t kCompressionRle8 = 1;
inline constexpr uint32_t kCompressionRle4 = 2;
inline constexpr uint32_t kCompressionBitFields = 3;
inline constexpr uint32_t kCompressionAlphaBitFields = 6;

struct ChannelMasks {
  uint32_t red = 0;
  uint32_t green = 0;
  uint32_t blue = 0;
};

struct BitmapHeader {
  uint32_t pixelDataOffset = 0;  // bfOffBits
  uint32_t infoSize = 0;         // biSize as stored
  int32_t width = 0;
  int32_t height = 0;  // negative for a top-down file
  uint16_t depth = 0;  // bits per pixel
  uint32_t compression = kCompressionNone;
  uint32_t coloursUsed = 0;
  bool coreHeader = false;  // the 12-byte OS/2 header
  bool hasMasks = false;    // masks were read (from the header or after it)
  ChannelMasks masks;
};

// Reads the file header and the info header, and the masks that follow a
// 40-byte header when the compression calls for them. The source then stands
// just past the last byte read.
BitmapHeader readBitmapHeader(ByteSource& source);

}  // namespace qv::bitmap
