// libFuzzer target for the bitmap reader: any bytes at all go in as a file;
// the reader must neither crash nor break the picture's invariants. The same
// bytes through a pipe and from a file on a disk give the same picture, in
// bands of any size as whole; and a read error at a place the input chooses
// ends the load or the band it falls in, never with other pixels. The same
// bytes as run-length codes are indexed in pieces as in one walk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "bitmap/bitmap_reader.h"
#include "bitmap/byte_source.h"
#include "bitmap/run_length.h"
#include "bitmap/run_length_pieces.h"
#include "support/memory_reader.h"
#include "support/picture_words.h"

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

struct Loaded {
  qv::LoadStatus status;
  qv::PixelImage image;
};

Loaded load(const uint8_t* data, size_t size, bool disk, uint64_t failFrom = UINT64_MAX) {
  auto file = std::make_unique<qv::MemoryReader>(data, size, disk);
  file->failAt(failFrom);
  // The signature test and the reading share one stream, as in a run.
  auto input = std::make_unique<qv::BitmapInput>(std::move(file));
  check(input->hasSignature() == (size >= 2 && data[0] == 'B' && data[1] == 'M' && failFrom >= 2));
  Loaded loaded{qv::LoadStatus::loaded, {}};
  loaded.status = qv::loadBitmap(std::move(input), loaded.image);
  if (loaded.status != qv::LoadStatus::loaded) {
    check(loaded.image.width == 0 && loaded.image.height == 0 && loaded.image.rowSource == nullptr);
  }
  check(loaded.image.hasPixels() == (loaded.image.rowSource != nullptr));
  return loaded;
}

// Any bytes as run-length codes, after a few bytes that choose the kind, the
// picture's size and the pieces: indexed in pieces, on the calling thread,
// they give the index that one walk over them gives.
void checkPiecesIndex(const uint8_t* data, size_t size) {
  if (size < 4) return;
  const qv::bitmap::RunLengthKind kind =
      (data[0] & 1) != 0 ? qv::bitmap::RunLengthKind::rle4 : qv::bitmap::RunLengthKind::rle8;
  const size_t width = 1 + data[1] % 64;
  const size_t rows = 1 + data[2] % 64;
  const uint64_t piece = 2 + 2 * uint64_t{data[3]} % 128;
  constexpr size_t kBefore = 4;
  qv::MemoryReader file(data, size, true);
  const auto pieces = qv::bitmap::indexRunLengthInPieces(file, kBefore, kind, width, rows, 3, {}, piece);
  qv::MemoryReader codes(data + kBefore, size - kBefore);
  qv::bitmap::ByteSource source(codes, kBefore);
  const qv::bitmap::RunLengthIndex once = qv::bitmap::indexRunLengthRows(source, kind, width, rows, 3);
  check(pieces.has_value() && pieces->end == once.end && pieces->groups.size() == once.groups.size());
  for (size_t g = 0; g < once.groups.size(); ++g) {
    const qv::bitmap::RunLengthEntry& a = pieces->groups[g];
    const qv::bitmap::RunLengthEntry& b = once.groups[g];
    check(a.row == b.row && a.offset == b.offset && a.x == b.x);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkPiecesIndex(data, size);
  if (claimedPixels(data, size) > kFuzzPixelLimit) return 0;

  const Loaded pipe = load(data, size, false);
  const Loaded disk = load(data, size, true);
  // A pipe is read for at most 4 bytes a pixel of run-length codes (the
  // most an encoder writes, twice over): codes that go on past that are too
  // large to hold there. Otherwise a pipe draws what the disk draws.
  const uint32_t compression = u32At(data, size, 14) == 12 ? 0 : u32At(data, size, 30);
  const bool runLength = compression == 1 || compression == 2;
  if (runLength && disk.status == qv::LoadStatus::loaded && pipe.status == qv::LoadStatus::tooLarge) return 0;
  check(pipe.status == disk.status && pipe.image.width == disk.image.width && pipe.image.height == disk.image.height);
  if (!disk.image.hasPixels()) return 0;
  const std::vector<uint32_t> words = qv::testing::allRows(disk.image);
  check(qv::testing::allRows(pipe.image) == words);
  uint32_t fourthBytes = 0;
  for (uint32_t word : words) fourthBytes |= word >> 24;
  check(fourthBytes == 0);

  // Bands of a size taken from the input (of a few thousand pixels at least,
  // so that a tall, narrow picture is not read a row at a time), from the
  // bottom band up, with a read error from a place the input chooses on:
  // each band is as before or reported unread.
  const uint64_t failFrom = size > 0 ? data[size - 1] * size / 256 : 0;
  const Loaded failing = load(data, size, (size & 1) != 0, failFrom);
  check(failing.status == qv::LoadStatus::loaded || failing.status == qv::LoadStatus::readFailed);
  const size_t width = static_cast<size_t>(disk.image.width);
  const int32_t height = disk.image.height;
  const int32_t bandRows = std::max(1 + static_cast<int32_t>(size % 7), static_cast<int32_t>(4096 / width));
  std::vector<uint32_t> band(width * static_cast<size_t>(bandRows));
  for (int32_t top = (height - 1) / bandRows * bandRows; top >= 0; top -= bandRows) {
    const int32_t rows = std::min(bandRows, height - top);
    const uint32_t* expected = words.data() + static_cast<size_t>(top) * width;
    check(disk.image.decodeRows(top, rows, band.data()));
    check(std::equal(band.begin(), band.begin() + static_cast<ptrdiff_t>(width) * rows, expected));
    if (failing.status != qv::LoadStatus::loaded) continue;
    if (!failing.image.decodeRows(top, rows, band.data())) continue;
    check(std::equal(band.begin(), band.begin() + static_cast<ptrdiff_t>(width) * rows, expected));
  }
  return 0;
}
