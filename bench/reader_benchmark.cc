// How fast the bitmap reader decodes a large picture held in memory: a
// 4096 x 4096 24-bit file (48 MiB of pixel data), whole at once as from a
// pipe, and a band of 56 rows at a time into one buffer as from a file on a
// disk (the page writer's default tile rows).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bitmap/bitmap_reader.h"
#include "support/memory_reader.h"

namespace {

constexpr int32_t kSide = 4096;

void putU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}

// A plain 40-byte-header bitmap of the given depth, filled with a pattern.
std::vector<uint8_t> makeBitmap(int32_t side, uint16_t depth) {
  const uint32_t rowBytes = (static_cast<uint32_t>(side) * depth / 8 + 3) / 4 * 4;
  const uint32_t dataBytes = rowBytes * static_cast<uint32_t>(side);
  std::vector<uint8_t> file;
  file.reserve(54 + dataBytes);
  file.push_back('B');
  file.push_back('M');
  putU32(file, 54 + dataBytes);
  putU32(file, 0);
  putU32(file, 54);
  putU32(file, 40);
  putU32(file, static_cast<uint32_t>(side));
  putU32(file, static_cast<uint32_t>(side));
  putU16(file, 1);
  putU16(file, depth);
  for (uint32_t field : {0u, dataBytes, 2835u, 2835u, 0u, 0u}) putU32(file, field);
  for (uint32_t i = 0; i < dataBytes; ++i) file.push_back(static_cast<uint8_t>(i * 7 + (i >> 12)));
  return file;
}

void decode(benchmark::State& state, uint16_t depth) {
  const std::vector<uint8_t> file = makeBitmap(kSide, depth);
  for (auto _ : state) {
    qv::MemoryReader reader(file.data(), file.size());
    qv::PixelImage image;
    if (qv::loadBitmap(reader, image) != qv::LoadStatus::loaded) state.SkipWithError("not loaded");
    benchmark::DoNotOptimize(image.pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}

void decodeInBands(benchmark::State& state, uint16_t depth) {
  constexpr int32_t kBandRows = 56;
  const std::vector<uint8_t> file = makeBitmap(kSide, depth);
  std::vector<uint32_t> band(static_cast<size_t>(kSide) * kBandRows);
  for (auto _ : state) {
    qv::MemoryReader reader(file.data(), file.size(), true);
    qv::PixelImage image;
    if (qv::openBitmap(reader, image) != qv::LoadStatus::loaded) state.SkipWithError("not loaded");
    for (int32_t top = 0; top < kSide; top += kBandRows) {
      benchmark::DoNotOptimize(image.rows(top, std::min(kBandRows, kSide - top), band.data()));
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Decode24Bit4096(benchmark::State& state) { decode(state, 24); }
void BM_Decode32Bit4096(benchmark::State& state) { decode(state, 32); }
void BM_DecodeInBands24Bit4096(benchmark::State& state) { decodeInBands(state, 24); }
void BM_DecodeInBands32Bit4096(benchmark::State& state) { decodeInBands(state, 32); }

}  // namespace

BENCHMARK(BM_Decode24Bit4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode32Bit4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeInBands24Bit4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeInBands32Bit4096)->Unit(benchmark::kMillisecond);
