// What the layout tests share: pages written into memory, small pictures
// drawn as letters, and settings with every optional behaviour off.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bitmap/pixel_image.h"
#include "layout/run_settings.h"
#include "layout/sink.h"
#include "layout/write_layout.h"
#include "platform/streams.h"
#include "support/picture_words.h"

namespace qv::testing {

class StringWriter final : public ByteWriter {
 public:
  bool write(const char* data, size_t size) override {
    bytes.append(data, size);
    ++writes;
    largestWrite = std::max(largestWrite, size);
    return true;
  }
  std::string bytes;
  int writes = 0;
  size_t largestWrite = 0;
};

// Takes the first `room` bytes, then fails for good, like a disk that fills up.
class FullDiskWriter final : public ByteWriter {
 public:
  explicit FullDiskWriter(size_t room) : room_(room) {}
  bool write(const char* data, size_t size) override {
    if (failed_ || size > room_) {
      failed_ = true;
      return false;
    }
    bytes.append(data, size);
    room_ -= size;
    return true;
  }
  std::string bytes;

 private:
  size_t room_;
  bool failed_ = false;
};

// r g b w k are red, green, blue, white and black; any other letter is the
// pixel word of its own byte value, for pictures where only sameness counts.
inline uint32_t colourOfLetter(char letter) {
  switch (letter) {
    case 'r': return 0xFF0000;
    case 'g': return 0x00FF00;
    case 'b': return 0x0000FF;
    case 'w': return 0xFFFFFF;
    case 'k': return 0x000000;
    default: return static_cast<unsigned char>(letter);
  }
}

// A top-down picture, one text per pixel row, all rows of one length.
inline PixelImage pictureOf(std::initializer_list<std::string_view> rows) {
  std::vector<uint32_t> words;
  for (std::string_view row : rows) {
    for (char letter : row) words.push_back(colourOfLetter(letter));
  }
  const int32_t width = rows.size() == 0 ? 0 : static_cast<int32_t>(rows.begin()->size());
  return imageOfWords(width, static_cast<int32_t>(rows.size()), std::move(words));
}

// Table mode with transparency, compression and the DOCTYPE fix off.
inline RunSettings plainTableSettings() {
  RunSettings settings;
  settings.transparency = false;
  settings.compression = false;
  settings.doctypeFix = false;
  return settings;
}

// CSS mode as the front leaves it: compression, filter and DOCTYPE fix off.
inline RunSettings cssSettings() {
  RunSettings settings = plainTableSettings();
  settings.cssMode = true;
  return settings;
}

// A page text written with plain line feeds, as the page has them: CR LF.
inline std::string crLf(std::string_view text) {
  std::string page;
  for (char c : text) {
    if (c == '\n') page += '\r';
    page += c;
  }
  return page;
}

inline std::string pageOf(const PixelImage& image, const RunSettings& settings, const char* title = "t") {
  StringWriter writer;
  Sink sink(writer);
  writeLayout(image, settings, title, sink);
  return writer.bytes;
}

}  // namespace qv::testing
