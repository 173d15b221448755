// libFuzzer target for the whole path from bytes to page: the settings come
// from the input's first bytes, the bitmap file from the rest. The file goes
// through the signature test and the reader as in a run, and the page is
// written into memory; the page is then read back as a
// browser lays it out and must draw exactly the picture's pixels in their
// colours, every element closed and the title escaped. The same file read
// from a disk and written by three threads must give the same page.
//
// Settings bytes (missing ones read as 0):
//   0  flags: CSS mode, compression, DOCTYPE fix, filter colour, transparency,
//      no returns, full header, strict CSS (bit 0 to 7)
//   1  scale: 1 to 3, or one of 100000, 2^31 - 1, 0, -5 (raised to 1 as the
//      run does) for the four highest values
//   2  tile size: 1 to 16, 56 for 240 and up, 2^31 - 1 for 255, 0 for 254
//   3  minimum run width less one, signed
//   4  the background: its colour from bytes 5-7, or when bit 0 is set the
//      first pixel's; the filter colour likewise from bytes 8-10 or (bit 1)
//      the last pixel's; bits 2-3: the thread start refused in the writing by
//      three threads (none, the first, the second, the third)
//   11 the title's length (at most 31), its characters following
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap_reader.h"
#include "layout/run_settings.h"
#include "layout/sink.h"
#include "layout/write_layout.h"
#include "support/memory_reader.h"
#include "support/page_reading.h"
#include "support/picture_words.h"
#include "support/refusing_threads.h"

namespace {

constexpr size_t kSettingsBytes = 12;

// One input must stay fast: pictures are kept to a few thousand pixels, each
// side counted as at least 1 as the run counts it, so that a picture without
// columns does not ask for millions of empty rows.
constexpr int64_t kFuzzPixelLimit = int64_t{1} << 12;

class StringWriter final : public qv::ByteWriter {
 public:
  bool write(const char* data, size_t size) override {
    bytes.append(data, size);
    return true;
  }
  std::string bytes;
};

uint32_t u32At(const uint8_t* data, size_t size, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && at + i < size; ++i) value |= uint32_t{data[at + i]} << (8 * i);
  return value;
}

int64_t claimedPixels(const uint8_t* data, size_t size) {
  if (u32At(data, size, 14) == 12) {
    return qv::countedPixels(static_cast<int32_t>(u32At(data, size, 18) & 0xFFFF),
                             static_cast<int32_t>(u32At(data, size, 20) & 0xFFFF));
  }
  return qv::countedPixels(static_cast<int32_t>(u32At(data, size, 18)), static_cast<int32_t>(u32At(data, size, 22)));
}

uint32_t colourAt(const uint8_t* bytes) { return uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | bytes[2]; }

void setColour(char (&text)[qv::kSettingTextSize], int32_t& value, uint32_t colour) {
  value = static_cast<int32_t>(colour);
  std::snprintf(text, sizeof text, "%.6x", static_cast<unsigned>(colour));
}

// The settings as the front leaves them before the page is written.
qv::RunSettings settingsOf(const uint8_t* s, const qv::PixelImage& image) {
  qv::RunSettings settings;
  const uint8_t flags = s[0];
  settings.cssMode = flags & 1;
  settings.compression = flags & 2;
  settings.doctypeFix = flags & 4;
  settings.filterOn = flags & 8;
  settings.transparency = flags & 16;
  settings.omitReturns = flags & 32;
  settings.fullHeader = flags & 64;
  settings.strictCss = flags & 128;
  const int32_t largeScales[] = {100000, INT32_MAX, 0, -5};
  settings.scale = s[1] < 252 ? s[1] % 3 + 1 : largeScales[s[1] - 252];
  settings.blockSize = s[2] == 255 ? INT32_MAX : s[2] == 254 ? 0 : s[2] >= 240 ? 56 : s[2] % 16 + 1;
  settings.minRunWidth = static_cast<int8_t>(s[3]);
  const std::vector<uint32_t> words = qv::testing::allRows(image);
  setColour(settings.backgroundText, settings.backgroundValue,
            (s[4] & 1) && !words.empty() ? words.front() : colourAt(s + 5));
  setColour(settings.filterText, settings.filterValue, (s[4] & 2) && !words.empty() ? words.back() : colourAt(s + 8));

  return qv::finishedSettings(settings);
}

// Page names hold printable characters; the escaped ones come often.
std::string titleOf(const uint8_t* data, size_t size, size_t& used) {
  const size_t length = size > 11 ? data[11] % qv::kSettingTextSize : 0;
  std::string title;
  for (size_t i = 0; i < length && kSettingsBytes + i < size; ++i, ++used) {
    const uint8_t b = data[kSettingsBytes + i];
    title += b < 48 ? "&<>"[b % 3] : static_cast<char>(0x20 + b % 95);
  }
  return title;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t settingBytes[kSettingsBytes] = {};
  std::memcpy(settingBytes, data, size < kSettingsBytes ? size : kSettingsBytes);
  size_t used = size < kSettingsBytes ? size : kSettingsBytes;
  const std::string title = titleOf(data, size, used);
  const uint8_t* file = data + used;
  const size_t fileSize = size - used;
  if (claimedPixels(file, fileSize) > kFuzzPixelLimit) return 0;

  auto input = std::make_unique<qv::BitmapInput>(std::make_unique<qv::MemoryReader>(file, fileSize));
  if (!input->hasSignature()) return 0;
  qv::PixelImage image;
  if (qv::loadBitmap(std::move(input), image) != qv::LoadStatus::loaded) return 0;

  const qv::RunSettings settings = settingsOf(settingBytes, image);
  StringWriter page;
  qv::Sink sink(page, 4096);  // a small buffer, so that the page goes out in many writes
  if (!qv::writeLayout(image, settings, title.c_str(), sink)) std::abort();

  const std::string fault = qv::testing::pageFault(image, settings, title, page.bytes);
  if (!fault.empty()) {
    std::fprintf(stderr, "the page does not draw the picture: %s\n", fault.c_str());
    std::abort();
  }

  // The same file on a disk, written by three threads, or by those that
  // could be started: the same page.
  qv::PixelImage banded;
  if (qv::loadBitmap(std::make_unique<qv::MemoryReader>(file, fileSize, true), banded) != qv::LoadStatus::loaded) {
    std::abort();
  }
  StringWriter threaded;
  {
    qv::testing::RefusingThreads starter((settingBytes[4] >> 2) & 3);
    qv::Sink threadedSink(threaded, 4096);
    if (!qv::writeLayout(banded, settings, title.c_str(), threadedSink, nullptr, {3, &starter})) std::abort();
  }
  // A pipe that loads holds every byte its picture uses: the same page.
  if (threaded.bytes != page.bytes) {
    std::fprintf(stderr, "the page written in bands by three threads differs\n");
    std::abort();
  }
  return 0;
}
