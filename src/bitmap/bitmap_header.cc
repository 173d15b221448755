#include "bitmap/bitmap_header.h"

#include <cstddef>

namespace qv::bitmap {

namespace {

uint16_t u16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t u32At(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

int32_t i32At(const uint8_t* p) { return static_cast<int32_t>(u32At(p)); }

// Info header offsets (from the start of the info header).
constexpr size_t kCommonInfoSize = 40;
constexpr size_t kMasksEnd = 56;  // red, green, blue and alpha masks end here

ChannelMasks masksAt(const uint8_t* p) { return {u32At(p), u32At(p + 4), u32At(p + 8)}; }

}  // namespace

BitmapHeader readBitmapHeader(ByteSource& source) {
  BitmapHeader header;

  uint8_t fileHeader[14 + 4] = {};  // with the info header's size field
  source.read(fileHeader, sizeof fileHeader);
  header.pixelDataOffset = u32At(fileHeader + 10);
  header.infoSize = u32At(fileHeader + 14);

  if (header.infoSize == 12) {
    uint8_t core[8] = {};
    source.read(core, sizeof core);
    header.coreHeader = true;
    header.width = u16At(core);
    header.height = u16At(core + 2);
    header.depth = u16At(core + 6);
    return header;
  }

  // info[0, 4) is the size field, already read.
  uint8_t info[kMasksEnd] = {};
  source.read(info + 4, kCommonInfoSize - 4);
  header.width = i32At(info + 4);
  header.height = i32At(info + 8);
  header.depth = u16At(info + 14);
  header.compression = u32At(info + 16);
  header.coloursUsed = u32At(info + 32);

  const bool bitFields =
      header.compression == kCompressionBitFields || header.compression == kCompressionAlphaBitFields;
  switch (header.infoSize) {
    case 52:
    case 56:
    case 108:
    case 124: {
      const size_t inHeader = header.infoSize == 52 ? 52 : kMasksEnd;
      source.read(info + kCommonInfoSize, inHeader - kCommonInfoSize);
      source.skip(header.infoSize - inHeader);
      if (bitFields) {
        header.hasMasks = true;
        header.masks = masksAt(info + kCommonInfoSize);
      }
      break;
    }
    default:
      // A 40-byte header (or one counted as such): bit-field masks, when
      // used, are the 12 bytes after it, 16 with the alpha mask.
      if (bitFields) {
        const size_t maskBytes = header.compression == kCompressionAlphaBitFields ? 16 : 12;
        source.read(info + kCommonInfoSize, maskBytes);
        header.hasMasks = true;
        header.masks = masksAt(info + kCommonInfoSize);
      }
      break;
  }
  return header;
}

}  // namespace qv::bitmap
