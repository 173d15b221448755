// How fast the page writer turns a large picture into page bytes, with the
// page thrown away as it is written so that only the writer is measured.
//
// Two pictures of 4096 x 4096: a photo, in which almost every pixel differs
// from its neighbours, so that the page is one cell per pixel; and pixel art,
// flat areas of a few colours, where runs and rectangles merge many pixels.
// Reported: bytes of page per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "bitmap/pixel_image.h"
#include "layout/run_settings.h"
#include "layout/sink.h"
#include "layout/write_layout.h"
#include "platform/streams.h"
#include "support/picture_words.h"

namespace {

constexpr int32_t kSide = 4096;

class DiscardingWriter final : public qv::ByteWriter {
 public:
  bool write(const char* data, size_t size) override {
    benchmark::DoNotOptimize(data);
    bytes += size;
    return true;
  }
  int64_t bytes = 0;
};

uint32_t nextRandom(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return static_cast<uint32_t>(state >> 32);
}

// Smooth gradients with noise on every channel: neighbours almost never match.
const qv::PixelImage& photo() {
  static const qv::PixelImage image = [] {
    std::vector<uint32_t> pixels(size_t{kSide} * kSide);
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) {
        const uint32_t noise = nextRandom(state);
        const uint32_t red = (static_cast<uint32_t>(x) / 16 + (noise & 7)) & 0xFF;
        const uint32_t green = (static_cast<uint32_t>(y) / 16 + ((noise >> 3) & 7)) & 0xFF;
        const uint32_t blue = (static_cast<uint32_t>(x + y) / 32 + ((noise >> 6) & 7)) & 0xFF;
        pixels[size_t{kSide} * y + x] = red << 16 | green << 8 | blue;
      }
    }
    return qv::testing::imageOfWords(kSide, kSide, std::move(pixels));
  }();
  return image;
}

// Blocks of 8 x 8 pixels in one of 16 colours, white the most common, with
// a sprinkle of single pixels: long runs, rectangles and background.
const qv::PixelImage& pixelArt() {
  static const qv::PixelImage image = [] {
    static constexpr uint32_t kPalette[16] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x1D2B53,
                                              0x7E2553, 0x008751, 0xAB5236, 0x5F574F, 0xC2C3C7, 0xFF004D,
                                              0xFFA300, 0xFFEC27, 0x00E436, 0x29ADFF};
    std::vector<uint32_t> pixels(size_t{kSide} * kSide);
    constexpr int32_t kBlocks = kSide / 8;
    std::vector<uint32_t> blocks(size_t{kBlocks} * kBlocks);
    uint64_t state = 0x2545F4914F6CDD1Du;
    for (uint32_t& block : blocks) block = kPalette[nextRandom(state) % 16];
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) {
        uint32_t colour = blocks[size_t{kBlocks} * (y / 8) + x / 8];
        if (nextRandom(state) % 64 == 0) colour = kPalette[nextRandom(state) % 16];
        pixels[size_t{kSide} * y + x] = colour;
      }
    }
    return qv::testing::imageOfWords(kSide, kSide, std::move(pixels));
  }();
  return image;
}

qv::RunSettings settingsFor(bool css) {
  qv::RunSettings settings;  // the defaults: compression, DOCTYPE fix, transparency
  if (css) {
    settings.cssMode = true;
    settings.compression = false;
    settings.filterOn = false;
    settings.doctypeFix = false;
  }
  return settings;
}

void writePage(benchmark::State& state, const qv::PixelImage& image, bool css) {
  const qv::RunSettings settings = settingsFor(css);
  int64_t pageBytes = 0;
  for (auto _ : state) {
    DiscardingWriter writer;
    qv::Sink sink(writer);
    if (!qv::writeLayout(image, settings, "benchmark.bmp", sink)) state.SkipWithError("the page was not written");
    pageBytes = writer.bytes;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * pageBytes);
  state.counters["page_MB"] = static_cast<double>(pageBytes) / 1e6;
  state.counters["pixels_per_s"] = benchmark::Counter(static_cast<double>(image.width) * image.height,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

void PhotoTable(benchmark::State& state) { writePage(state, photo(), false); }
void PhotoCss(benchmark::State& state) { writePage(state, photo(), true); }
void PixelArtTable(benchmark::State& state) { writePage(state, pixelArt(), false); }
void PixelArtCss(benchmark::State& state) { writePage(state, pixelArt(), true); }

BENCHMARK(PhotoTable)->Unit(benchmark::kMillisecond);
BENCHMARK(PhotoCss)->Unit(benchmark::kMillisecond);
BENCHMARK(PixelArtTable)->Unit(benchmark::kMillisecond);
BENCHMARK(PixelArtCss)->Unit(benchmark::kMillisecond);

}  // namespace
