// libFuzzer target for the bitmap reader: any bytes at all go in as a file;
// the reader must neither crash nor break the picture's invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bitmap/bitmap_reader.h"
#include "support/memory_reader.h"

namespace {

// The reader allocates what a header asks for, up to 2^30 pixels (4 GiB).
// Inputs whose header asks for more than 65536 pixels are skipped so the
// fuzzer does not spend its time and memory filling large pictures: every
// decoding is reached with far fewer, and with a cap of a million pixels the
// fuzzer ran ten times slower. The reader's own limit is covered by the unit
// tests.
constexpr int64_t kFuzzPixelLimit = int64_t{1} << 16;

uint32_t u32At(const uint8_t* data, size_t size, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && at + i < size; ++i) value |= uint32_t{data[at + i]} << (8 * i);
  return value;
}

int64_t claimedPixels(const uint8_t* data, size_t size) {
  int64_t width = 0, height = 0;
  if (u32At(data, size, 14) == 12) {
    width = u32At(data, size, 18) & 0xFFFF;
    height = u32At(data, size, 20) & 0xFFFF;
  } else {
    width = static_cast<int32_t>(u32At(data, size, 18));
    height = static_cast<int32_t>(u32At(data, size, 22));
  }
  if (width <= 0 || height == 0) return 0;
  return width * (height < 0 ? -height : height);
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (claimedPixels(data, size) > kFuzzPixelLimit) return 0;

  // The signature test and the reading share one stream, as in a run.
  qv::MemoryReader file(data, size);
  qv::BitmapInput input(file);
  check(input.hasSignature() == (size >= 2 && data[0] == 'B' && data[1] == 'M'));
  qv::PixelImage image;
  const qv::LoadStatus status = qv::loadBitmap(input, image);
  if (status != qv::LoadStatus::loaded) {
    check(image.width == 0 && image.height == 0 && image.pixels.empty());
    return 0;
  }
  if (!image.hasPixels()) {
    check(image.pixels.empty());
    return 0;
  }
  check(image.pixels.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  uint32_t fourthBytes = 0;
  for (uint32_t word : image.pixels) fourthBytes |= word >> 24;
  check(fourthBytes == 0);
  return 0;
}
