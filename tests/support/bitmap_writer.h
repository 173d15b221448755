// The one bitmap writer of the C++ tests: files put together byte by byte,
// for plain pictures as ordinary tools write them and for the cases no
// encoder writes (odd header sizes, lying fields, cut data).
//
// A file is the 14-byte file header ("BM", the file size, two reserved words,
// bfOffBits), the info header (12 bytes for OS/2, 40 and more for Windows),
// the colour masks (inside a long header, or after a 40-byte one), the
// palette, and the pixel rows, bottom row first, each padded to four bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::testing {

struct HandMadeBitmap {
  uint32_t infoSize = 40;                 // bytes of info header written
  std::optional<uint32_t> infoSizeField;  // what its size field says, when not infoSize
  int32_t width = 1;
  int32_t height = 1;  // written as 16 bits in a 12-byte header
  uint16_t depth = 24;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;
  std::optional<uint32_t> pixelDataOffset;  // bfOffBits; by default where the pixel data starts
  // Red, green, blue (and alpha) masks: inside a header of 52 bytes or more,
  // after a 40-byte one.
  std::vector<uint32_t> masks;
  // Entries 0xRRGGBB, with the reserved byte in bits 24-31 (3 bytes each in a
  // 12-byte header).
  std::vector<uint32_t> palette;
  std::vector<uint8_t> gap;  // between the palette and the pixel data
  std::vector<uint8_t> pixelData;

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    auto u16 = [&](uint32_t v) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    };
    const bool core = infoSize == 12;
    const size_t masksAfter = infoSize == 40 ? masks.size() * 4 : 0;
    const size_t paletteBytes = palette.size() * (core ? 3 : 4);
    const uint32_t dataStart = static_cast<uint32_t>(14 + infoSize + masksAfter + paletteBytes + gap.size());

    out.push_back('B');
    out.push_back('M');
    u32(static_cast<uint32_t>(dataStart + pixelData.size()));
    u32(0);
    u32(pixelDataOffset.value_or(dataStart));
    u32(infoSizeField.value_or(infoSize));
    if (core) {
      u16(static_cast<uint32_t>(width));
      u16(static_cast<uint32_t>(height));
      u16(1);
      u16(depth);
    } else {
      u32(static_cast<uint32_t>(width));
      u32(static_cast<uint32_t>(height));
      u16(1);
      u16(depth);
      u32(compression);
      u32(static_cast<uint32_t>(pixelData.size()));
      u32(2835);
      u32(2835);
      u32(coloursUsed);
      u32(0);
      size_t written = 40;
      for (size_t i = 0; i < masks.size() && infoSize > 40 && written + 4 <= infoSize; ++i, written += 4) {
        u32(masks[i]);
      }
      for (; written < infoSize; ++written) out.push_back(0);
      if (infoSize == 40) {
        for (uint32_t m : masks) u32(m);
      }
    }
    for (uint32_t entry : palette) {
      out.push_back(static_cast<uint8_t>(entry));
      out.push_back(static_cast<uint8_t>(entry >> 8));
      out.push_back(static_cast<uint8_t>(entry >> 16));
      if (!core) out.push_back(static_cast<uint8_t>(entry >> 24));
    }
    out.insert(out.end(), gap.begin(), gap.end());
    out.insert(out.end(), pixelData.begin(), pixelData.end());
    return out;
  }
};

// A plain 24-bit file of the picture: rows[0] is the top row, each pixel
// 0xRRGGBB. The rows are stored bottom-up, blue, green, red, padded to four bytes.
inline std::string bitmap24(const std::vector<std::vector<uint32_t>>& rows) {
  HandMadeBitmap file;
  file.height = static_cast<int32_t>(rows.size());
  file.width = rows.empty() ? 0 : static_cast<int32_t>(rows[0].size());
  const size_t padding = (4 - static_cast<size_t>(file.width) * 3 % 4) % 4;
  for (size_t r = rows.size(); r-- > 0;) {
    for (uint32_t pixel : rows[r]) {
      file.pixelData.push_back(static_cast<uint8_t>(pixel));
      file.pixelData.push_back(static_cast<uint8_t>(pixel >> 8));
      file.pixelData.push_back(static_cast<uint8_t>(pixel >> 16));
    }
    file.pixelData.insert(file.pixelData.end(), padding, 0);
  }
  const std::vector<uint8_t> bytes = file.bytes();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace qv::testing
