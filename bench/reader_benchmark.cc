// How fast the bitmap reader decodes a large picture held in memory: a
// 4096 x 4096 24-bit file (48 MiB of pixel data) a band of 56 rows at a time
// into one buffer (the page writer's default tile rows), as from a file on
// a disk, and as from a pipe, whose pixel data is first read into memory.
// And a run-length picture of that size, loaded (its codes digested and
// indexed, on one thread or in pieces on four) and decoded in bands.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "bitmap/bitmap_reader.h"
#include "platform/thread_starter.h"
#include "support/bitmap_writer.h"
#include "support/memory_reader.h"

namespace {

constexpr int32_t kSide = 4096;

// A plain 40-byte-header bitmap of the given depth, filled with a pattern.
std::vector<uint8_t> makeBitmap(int32_t side, uint16_t depth) {
  qv::testing::HandMadeBitmap file;
  file.width = side;
  file.height = side;
  file.depth = depth;
  const uint32_t rowBytes = (static_cast<uint32_t>(side) * depth / 8 + 3) / 4 * 4;
  const uint32_t dataBytes = rowBytes * static_cast<uint32_t>(side);
  file.pixelData.reserve(dataBytes);
  for (uint32_t i = 0; i < dataBytes; ++i) file.pixelData.push_back(static_cast<uint8_t>(i * 7 + (i >> 12)));
  return file.bytes();
}

// A run-length bitmap (compression 1, RLE8, or 2, RLE4) of side x side
// pixels of 16 colours, rows of runs of 1 to 9 pixels and literals of 3 to
// 40 in a random mix, as a photo of few colours compresses.
std::vector<uint8_t> makeRunLengthBitmap(int32_t side, bool rle4) {
  const uint32_t width = static_cast<uint32_t>(side);
  std::vector<uint8_t> codes;
  uint32_t state = 12345;
  auto random = [&state](uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % below;
  };
  for (int32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < width;) {
      const bool literal = random(10) >= 7;
      const uint32_t n = std::min(width - x, literal ? 3 + random(38) : 1 + random(9));
      if (literal && n >= 3) {
        codes.push_back(0);
        codes.push_back(static_cast<uint8_t>(n));
        const uint32_t bytes = rle4 ? (n + 1) / 2 : n;
        for (uint32_t i = 0; i < bytes; ++i) codes.push_back(static_cast<uint8_t>(rle4 ? random(256) : random(16)));
        if ((bytes & 1) != 0) codes.push_back(0);
      } else {
        codes.push_back(static_cast<uint8_t>(n));
        codes.push_back(static_cast<uint8_t>(rle4 ? random(256) : random(16)));
      }
      x += n;
    }
    codes.push_back(0);
    codes.push_back(y + 1 == side ? 1 : 0);
  }
  qv::testing::HandMadeBitmap file;
  file.width = side;
  file.height = side;
  file.depth = rle4 ? 4 : 8;
  file.compression = rle4 ? 2 : 1;
  file.coloursUsed = 16;
  for (uint32_t i = 0; i < 16; ++i) file.palette.push_back(i * 0x0F0F0Fu);
  file.pixelData = std::move(codes);
  return file.bytes();
}

// The picture's rows in bands of 56 into one buffer, as the page writer asks
// for them; false when a band could not be read.
bool decodeAllBands(const qv::PixelImage& image, std::vector<uint32_t>& band) {
  constexpr int32_t kBandRows = 56;
  for (int32_t top = 0; top < image.height; top += kBandRows) {
    if (!image.decodeRows(top, std::min(kBandRows, image.height - top), band.data())) return false;
    benchmark::DoNotOptimize(band.data());
    benchmark::ClobberMemory();
  }
  return true;
}

void countBytesAndPixels(benchmark::State& state, size_t fileBytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fileBytes));
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}

// As from a file on a disk: the rows read where they lie.
void decodeInBands(benchmark::State& state, uint16_t depth) {
  const std::vector<uint8_t> file = makeBitmap(kSide, depth);
  qv::PixelImage image;
  if (qv::loadBitmap(std::make_unique<qv::MemoryReader>(file, true), image) != qv::LoadStatus::loaded) {
    state.SkipWithError("not loaded");
  }
  std::vector<uint32_t> band(static_cast<size_t>(kSide) * 56);
  for (auto _ : state) {
    if (!decodeAllBands(image, band)) state.SkipWithError("not read");
  }
  countBytesAndPixels(state, file.size());
}

// Each round loads the file, as from a disk (randomAccess) or a pipe, with
// up to threads threads, and decodes its bands.
void loadAndDecode(benchmark::State& state, const std::vector<uint8_t>& file, bool randomAccess, int threads) {
  qv::SystemThreads system;
  std::vector<uint32_t> band(static_cast<size_t>(kSide) * 56);
  for (auto _ : state) {
    state.PauseTiming();
    auto reader = std::make_unique<qv::MemoryReader>(file, randomAccess);
    state.ResumeTiming();
    qv::PixelImage image;
    if (qv::loadBitmap(std::move(reader), image, {threads, &system}) != qv::LoadStatus::loaded) {
      state.SkipWithError("not loaded");
    }
    if (!decodeAllBands(image, band)) state.SkipWithError("not read");
  }
  countBytesAndPixels(state, file.size());
}

// As from a pipe: the pixel data read into memory at load, then the bands.
void decodePiped(benchmark::State& state, uint16_t depth) { loadAndDecode(state, makeBitmap(kSide, depth), false, 1); }

// A run-length picture as from a file on a disk: loaded, which digests and
// indexes its codes (in pieces on threads threads), then decoded in bands.
void loadAndDecodeRunLength(benchmark::State& state, bool rle4, int threads) {
  loadAndDecode(state, makeRunLengthBitmap(kSide, rle4), true, threads);
}

void BM_DecodeInBands24Bit4096(benchmark::State& state) { decodeInBands(state, 24); }
void BM_DecodeInBands32Bit4096(benchmark::State& state) { decodeInBands(state, 32); }
void BM_DecodePiped24Bit4096(benchmark::State& state) { decodePiped(state, 24); }
void BM_DecodePiped32Bit4096(benchmark::State& state) { decodePiped(state, 32); }
void BM_LoadAndDecodeRle8_4096(benchmark::State& state) { loadAndDecodeRunLength(state, false, 1); }
void BM_LoadAndDecodeRle8_4096FourThreads(benchmark::State& state) { loadAndDecodeRunLength(state, false, 4); }
void BM_LoadAndDecodeRle4_4096(benchmark::State& state) { loadAndDecodeRunLength(state, true, 1); }

}  // namespace

BENCHMARK(BM_DecodeInBands24Bit4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeInBands32Bit4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePiped24Bit4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePiped32Bit4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndDecodeRle8_4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndDecodeRle8_4096FourThreads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndDecodeRle4_4096)->Unit(benchmark::kMillisecond);
