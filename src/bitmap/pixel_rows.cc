#include "bitmap/pixel_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/pixel_bytes.h"

namespace qv::bitmap {

namespace {

// A row is decoded a stretch at a time, so the scratch space stays small
// however wide the picture. A multiple of 8 pixels keeps every stretch on a
// byte boundary at any depth.
constexpr size_t kStretchPixels = 8192;

}  // namespace

EndRule endRuleFor(RowFormat format) {
  switch (format) {
    case RowFormat::masked16: return EndRule::repeatValue16;
    case RowFormat::masked32:
    case RowFormat::bgrx32: return EndRule::zeros;
    default: return EndRule::repeatByte;
  }
}

void readPixelRows(ByteSource& source, const RowDecoder& decoder, const RowOrder& order) {
  PixelBytes bytes(source, endRuleFor(decoder.format));
  const uint64_t usedBytes = decoder.bytesFor(order.width);
  const size_t padding = static_cast<size_t>((4 - usedBytes % 4) % 4);
  std::vector<uint8_t> scratch(static_cast<size_t>(decoder.bytesFor(std::min(order.width, kStretchPixels))) + 4);

  // Once the file is used up every later row is made of the same made-up
  // bytes and decodes alike: it is decoded once and copied.
  const uint32_t* madeUpRow = nullptr;

  for (size_t fileRow = 0; fileRow < order.rows; ++fileRow) {
    uint32_t* row = order.row(fileRow);
    if (madeUpRow != nullptr) {
      std::memcpy(row, madeUpRow, order.width * sizeof(uint32_t));
      continue;
    }
    const bool madeUp = bytes.exhausted();
    for (size_t x = 0; x < order.width; x += kStretchPixels) {
      const size_t count = std::min(kStretchPixels, order.width - x);
      bytes.take(scratch.data(), static_cast<size_t>(decoder.bytesFor(count)));
      if (bytes.noneRead()) {  // nothing to decode: the picture is 0
        std::fill(order.pixels, order.pixels + order.width * order.rows, uint32_t{0});
        return;
      }
      decoder.decode(scratch.data(), row + x, count);
    }
    bytes.take(scratch.data(), padding);
    if (madeUp) madeUpRow = row;
  }
}

}  // namespace qv::bitmap
