// libFuzzer target for the bitmap reader: any bytes at all go in as a file;
// the reader must neither crash nor break the picture's invariants, and the
// same bytes read from a file on a disk, a band of rows at a time, must give
// the same picture as the forward reading.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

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

  // Bands of a size taken from the input (of a few thousand pixels at least,
  // so that a tall, narrow picture is not read a row at a time), from the
  // bottom band up.
  qv::MemoryReader disk(data, size, true);
  qv::PixelImage banded;
  check(qv::openBitmap(disk, banded) == qv::LoadStatus::loaded);
  check(banded.width == image.width && banded.height == image.height && banded.pixels.empty());
  const size_t width = static_cast<size_t>(image.width);
  const int32_t bandRows = std::max(1 + static_cast<int32_t>(size % 7), static_cast<int32_t>(4096 / width));
  std::vector<uint32_t> scratch(width * static_cast<size_t>(bandRows));
  for (int32_t top = (image.height - 1) / bandRows * bandRows; top >= 0; top -= bandRows) {
    const int32_t rows = std::min(bandRows, image.height - top);
    const uint32_t* got = banded.rows(top, rows, scratch.data());
    const uint32_t* expected = image.pixels.data() + static_cast<size_t>(top) * width;
    for (size_t i = 0; i < width * static_cast<size_t>(rows); ++i) check(got[i] == expected[i]);
  }
  return 0;
}
