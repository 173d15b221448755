// Turns a Windows bitmap file into a PixelImage.
#pragma once

#include <cstdint>

#include "bitmap/pixel_image.h"
#include "platform/streams.h"

namespace qv {

// The largest picture the reader will allocate: 2^30 pixels, a pixel array of
// 4 GiB. Larger headers are refused rather than decoded into a smaller array.
inline constexpr int64_t kMaxPixelCount = int64_t{1} << 30;

enum class LoadStatus {
  loaded,      // the image holds the picture (possibly empty, possibly cut short by the file)
  cannotDraw,  // a compression or depth that has no decoding (JPEG or PNG inside, unknown values)
  tooLarge,    // the pixel array cannot be represented or allocated
};

// True when the first two bytes of the file are "B" and "M". It reads those
// two bytes, so loading takes a fresh stream from the start of the file.
bool hasBitmapSignature(ByteReader& file);

// Decodes the file from its first byte in one forward pass, reading the
// stream in large pieces (never a byte twice, never seeking). On anything but
// loaded the image is left empty.
LoadStatus loadBitmap(ByteReader& file, PixelImage& image);

// Reverses the order of the image's rows in place.
void flipRows(PixelImage& image);

}  // namespace qv
