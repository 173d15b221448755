// Colour channels cut out of a 16-, 24- or 32-bit pixel value by bit masks.
//
// A bit-field bitmap says, for red, green and blue, which bits of the pixel
// value hold the channel. The channel value is scaled to 8 bits the simple
// way: a channel of n bits is shifted left by 8 - n when n is at most 8 (so a
// 5-bit channel of 31 gives 248: the low bits are 0, nothing is repeated into
// them) and shifted right by n - 8 when it is wider. The n bits are counted
// from the lowest set bit of the mask to the highest.
//
// Without masks a 16-bit pixel is 5-5-5 (bit 15 unused) and a 32-bit pixel is
// blue, green, red and an unused fourth byte. Alpha masks are never used: a
// pixel word has no alpha.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_header.h"

namespace qv::bitmap {

struct ChannelScale {
  uint32_t mask = 0;
  uint8_t shift = 0;  // position of the mask's lowest bit
  uint8_t left = 0;   // 8 - n for a channel of n <= 8 bits
  uint8_t right = 0;  // n - 8 for a wider channel

  uint32_t valueOf(uint32_t pixel) const { return (((pixel & mask) >> shift) << left) >> right; }
};

ChannelScale channelScale(uint32_t mask);

// The three channels of one pixel layout.
struct PixelChannels {
  ChannelScale red, green, blue;

  uint32_t wordOf(uint32_t pixel) const {
    return (red.valueOf(pixel) << 16) | (green.valueOf(pixel) << 8) | blue.valueOf(pixel);
  }
};

PixelChannels pixelChannels(const ChannelMasks& masks);

inline constexpr ChannelMasks kDefaultMasks16{0x7C00, 0x03E0, 0x001F};
inline constexpr ChannelMasks kDefaultMasks32{0xFF0000, 0x00FF00, 0x0000FF};

}  // namespace qv::bitmap
