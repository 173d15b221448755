/*
 * Turns channel masks into the shifts that valueOf() applies to each pixel.
 */
#include "bitmap/channel_masks.h"

#include <bit>

namespace qv::bitmap {

ChannelScale channelScale(uint32_t mask) {
  ChannelScale scale;
  scale.mask = mask;
  // For 0, countr_zero gives 32, and valueOf() shifting by that would be undefined.
  if (mask == 0) return scale;  // a channel with no bits is always 0
  const int low = std::countr_zero(mask);
  // 0x07E0 gives low 5 and width 32 - 21 - 5 = 6, so left becomes 2.
  const int width = 32 - std::countl_zero(mask) - low;
  scale.shift = static_cast<uint8_t>(low);
  if (width <= 8) {
    scale.left = static_cast<uint8_t>(8 - width);
  } else {
    scale.right = static_cast<uint8_t>(width - 8);
  }
  return scale;
}

PixelChannels pixelChannels(const ChannelMasks& masks) {
  return {channelScale(masks.red), channelScale(masks.green), channelScale(masks.blue)};
}

}  // namespace qv::bitmap
