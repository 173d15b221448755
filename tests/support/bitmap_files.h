// Small bitmap files for tests: a plain 24-bit bitmap with the 40-byte info
// header, rows bottom-up and padded to four bytes, as ordinary tools write it.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace qv::testing {

// rows[0] is the top row of the picture; each pixel is 0xRRGGBB.
inline std::string bitmap24(const std::vector<std::vector<uint32_t>>& rows) {
  const uint32_t height = static_cast<uint32_t>(rows.size());
  const uint32_t width = height ? static_cast<uint32_t>(rows[0].size()) : 0;
  const uint32_t stride = (width * 3 + 3) / 4 * 4;
  const uint32_t dataSize = stride * height;
  std::string file;
  auto u16 = [&](uint32_t v) { file.push_back(static_cast<char>(v & 0xFF)); file.push_back(static_cast<char>(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  file += "BM";
  u32(54 + dataSize); u16(0); u16(0); u32(54);
  u32(40); u32(width); u32(height); u16(1); u16(24); u32(0); u32(dataSize); u32(2835); u32(2835); u32(0); u32(0);
  for (uint32_t r = height; r-- > 0;) {
    for (uint32_t pixel : rows[r]) {
      file.push_back(static_cast<char>(pixel & 0xFF));
      file.push_back(static_cast<char>((pixel >> 8) & 0xFF));
      file.push_back(static_cast<char>((pixel >> 16) & 0xFF));
    }
    file.append(stride - width * 3, '\0');
  }
  return file;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qv::testing
