// How fast the bitmap reader decodes a large picture held in memory: a
// 4096 x 4096 24-bit file (48 MiB of pixel data) a band of 56 rows at a time
// into one buffer (the page writer's default tile rows), as from a file on
// a disk, and as from a pipe, whose pixel data is first read into memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "bitmap/bitmap_reader.h"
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

// As from a pipe: the pixel data read into memory at load, then the bands.
void decodePiped(benchmark::State& state, uint16_t depth) {
  const std::vector<uint8_t> file = makeBitmap(kSide, depth);
  std::vector<uint32_t> band(static_cast<size_t>(kSide) * 56);
  for (auto _ : state) {
    state.PauseTiming();
    auto pipe = std::make_unique<qv::MemoryReader>(file, false);
    state.ResumeTiming();
    qv::PixelImage image;
    if (qv::loadBitmap(std::move(pipe), image) != qv::LoadStatus::loaded) state.SkipWithError("not loaded");
    if (!decodeAllBands(image, band)) state.SkipWithError("not read");
  }
  countBytesAndPixels(state, file.size());
}

void BM_DecodeInBands24Bit4096(benchmark::State& state) { decodeInBands(state, 24); }
void BM_DecodeInBands32Bit4096(benchmark::State& state) { decodeInBands(state, 32); }
void BM_DecodePiped24Bit4096(benchmark::State& state) { decodePiped(state, 24); }
void BM_DecodePiped32Bit4096(benchmark::State& state) { decodePiped(state, 32); }

}  // namespace

BENCHMARK(BM_DecodeInBands24Bit4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeInBands32Bit4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePiped24Bit4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePiped32Bit4096)->Unit(benchmark::kMillisecond);
