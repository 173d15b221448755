// The reader: headers, then the palette, then a source of the pixel rows.
#include "bitmap/bitmap_reader.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bitmap/bitmap_header.h"
#include "bitmap/byte_source.h"
#include "bitmap/channel_masks.h"
#include "bitmap/checked_pixel_data.h"
#include "bitmap/file_rows.h"
#include "bitmap/held_pixel_data.h"
#include "bitmap/palette.h"
#include "bitmap/row_decoders.h"
#include "bitmap/run_length.h"
#include "bitmap/run_length_rows.h"
#include "platform/large_blocks.h"

namespace qv {

namespace {

using namespace bitmap;

// How the pixel data of a file is laid out, as its depth and compression say.
struct Decoding {
  bool runLength = false;
  RunLengthKind runLengthKind = RunLengthKind::rle8;
  RowFormat rowFormat = RowFormat::bgr24;
  bool usesPalette = false;
};

std::optional<RowFormat> indexFormat(uint16_t depth) {
  switch (depth) {
    case 1: return RowFormat::index1;
    case 2: return RowFormat::index2;
    case 4: return RowFormat::index4;
    case 8: return RowFormat::index8;
    default: return std::nullopt;
  }
}

// Nothing when the file cannot be drawn: a compression this reader does not
// decode (JPEG, PNG, unknown values), one that does not fit the depth, or a
// palette depth other than 1, 2, 4 and 8.
std::optional<Decoding> decodingFor(const BitmapHeader& header) {
  Decoding decoding;
  switch (header.compression) {
    case kCompressionNone:
      if (header.depth < 16) {
        const std::optional<RowFormat> format = indexFormat(header.depth);
        if (!format) return std::nullopt;
        decoding.rowFormat = *format;
        decoding.usesPalette = true;
      } else if (header.depth == 16) {
        decoding.rowFormat = RowFormat::masked16;
      } else if (header.depth <= 24) {
        decoding.rowFormat = RowFormat::bgr24;
      } else {
        decoding.rowFormat = RowFormat::bgrx32;
      }
      return decoding;
    case kCompressionRle8:
    case kCompressionRle4: {
      const bool rle8 = header.compression == kCompressionRle8;
      if (header.depth != (rle8 ? 8 : 4)) return std::nullopt;
      decoding.runLength = true;
      decoding.runLengthKind = rle8 ? RunLengthKind::rle8 : RunLengthKind::rle4;
      decoding.usesPalette = true;
      return decoding;
    }
    case kCompressionBitFields:
    case kCompressionAlphaBitFields:
      if (header.depth == 16) {
        decoding.rowFormat = RowFormat::masked16;
      } else if (header.depth == 24 && header.compression == kCompressionBitFields) {
        decoding.rowFormat = RowFormat::masked24;
      } else if (header.depth == 32) {
        decoding.rowFormat = RowFormat::masked32;
      } else {
        return std::nullopt;
      }
      return decoding;
    default: return std::nullopt;
  }
}

// The most bytes of pixel data the picture can use, on a disk as through a
// pipe; nothing after them is read. Rows at fixed places: all of them.
// Run-length codes have no fixed end: 4 bytes a pixel, each row counted a
// pixel wider, about twice the most an encoder writes (a run of one for
// every pixel, the end of every row and of the picture); codes that go on
// past that are a picture too large to hold.
uint64_t pixelDataLimit(const Decoding& decoding, const RowDecoder& decoder, const RowPlace& place) {
  if (decoding.runLength) return 4 * (uint64_t{place.width} + 1) * place.rows;
  return rowStride(decoder, place.width) * place.rows;
}

// The bytes read for it: run-length codes one more, so that codes that end
// within the limit are told from codes that go on past it by where their
// decoding ends.
uint64_t pixelDataRead(const Decoding& decoding, uint64_t limit) { return decoding.runLength ? limit + 1 : limit; }

// Run-length rows, or too large where their codes' decoding went past the
// limit.
LoadStatus takeRunLengthRows(IndexedRunLength indexed, uint64_t end, PixelImage& image) {
  if (!indexed.rows) return LoadStatus::readFailed;
  if (indexed.codesEnd > end) return LoadStatus::tooLarge;
  image.rowSource = std::move(indexed.rows);
  return LoadStatus::loaded;
}

// A pipe's run-length codes, read once as they arrive: the index is made
// from them on the way, and the reading stops where the codes end (their
// end code, or a move past the last row), not at the pipe's end.
LoadStatus holdRunLengthCodes(ByteSource& source, const std::shared_ptr<HeldPixelData>& held, const Decoding& decoding,
                              const Palette& palette, const RowPlace& place, uint64_t end, PixelImage& image) {
  HoldingReader holding(source, *held);
  ByteSource codes(holding, place.dataStart);
  IndexedRunLength indexed = runLengthRows(held, decoding.runLengthKind, palette, place, codes);
  if (source.failed()) return LoadStatus::readFailed;
  return takeRunLengthRows(std::move(indexed), end, image);
}

LoadStatus decode(std::unique_ptr<ByteReader> file, PixelImage& image, const DigestKey& key, WorkThreads threads) {
  ByteSource source(*file);
  const BitmapHeader header = readBitmapHeader(source);
  if (source.failed()) return LoadStatus::readFailed;
  const std::optional<Decoding> decoding = decodingFor(header);
  if (!decoding) return LoadStatus::cannotDraw;

  if (countedPixels(header.width, header.height) > kMaxPixelCount) return LoadStatus::tooLarge;
  image.width = header.width;
  image.height = header.height;
  // A picture without rows or columns: nothing to read or allocate.
  if (header.width <= 0 || header.height == 0) return LoadStatus::loaded;

  // Sizes in 64 bits: a height of -2^31 has no positive counterpart in 32.
  const int64_t rows = header.height < 0 ? -int64_t{header.height} : int64_t{header.height};
  image.height = static_cast<int32_t>(rows);

  Palette palette;
  if (decoding->usesPalette) palette = readPalette(source, header);

  // Whatever lies between the headers and bfOffBits (a palette in a file
  // without one, a colour profile, a gap) is read and dropped. An offset that
  // points back into what was read already is taken to mean "right here".
  if (header.pixelDataOffset > source.consumed()) source.skip(header.pixelDataOffset - source.consumed());
  if (source.failed()) return LoadStatus::readFailed;

  RowDecoder decoder;
  decoder.format = decoding->rowFormat;
  decoder.palette = &palette;
  if (decoder.format == RowFormat::masked16 || decoder.format == RowFormat::masked24 ||
      decoder.format == RowFormat::masked32) {
    const bool wide = decoder.format != RowFormat::masked16;
    decoder.channels = pixelChannels(header.hasMasks ? header.masks : wide ? kDefaultMasks32 : kDefaultMasks16);
  }
  const RowPlace place{source.consumed(), static_cast<size_t>(header.width), static_cast<size_t>(rows),
                       header.height < 0};

  // Only the bytes the picture can use are read: a file's tail past them,
  // however long, is never read, on a disk as through a pipe.
  const uint64_t limit = pixelDataLimit(*decoding, decoder, place);
  const uint64_t end = place.dataStart + limit;
  const uint64_t read = pixelDataRead(*decoding, limit);

  // The rows are read from the file itself where it can be read at any
  // offset, held by the content it has now; the image keeps it open through
  // the reader that owns it.
  std::shared_ptr<const RandomAccessFile> bytes;
  if (file->randomAccess() != nullptr) {
    const std::shared_ptr<ByteReader> owner(std::move(file));
    bytes = checkedPixelData(std::shared_ptr<const RandomAccessFile>(owner, owner->randomAccess()), place.dataStart,
                             place.dataStart + read, key, threads);
    if (!bytes) return LoadStatus::readFailed;
  } else {
    const auto held = std::make_shared<HeldPixelData>(place.dataStart, read);
    if (decoding->runLength) return holdRunLengthCodes(source, held, *decoding, palette, place, end, image);
    held->holdAll(source);
    if (source.failed()) return LoadStatus::readFailed;
    bytes = held;
  }
  if (decoding->runLength) {
    return takeRunLengthRows(runLengthRows(std::move(bytes), decoding->runLengthKind, palette, place, threads), end,
                             image);
  }
  image.rowSource = fileRows(std::move(bytes), place, decoder, palette);
  return image.rowSource ? LoadStatus::loaded : LoadStatus::readFailed;
}

}  // namespace

int64_t countedPixels(int32_t width, int32_t height) {
  const int64_t rows = height < 0 ? -int64_t{height} : int64_t{height};
  return std::max<int64_t>(width, 1) * std::max<int64_t>(rows, 1);
}

BitmapInput::BitmapInput(std::unique_ptr<ByteReader> file) : file_(std::move(file)) {
  // A pipe may give the two bytes one at a time.
  while (peeked_.count < sizeof first_ && !peeked_.failed) {
    const ReadResult got = file_->read(first_ + peeked_.count, sizeof first_ - peeked_.count);
    peeked_.count += got.count;
    peeked_.failed = got.failed;
    if (got.count == 0) break;
  }
}

ReadResult BitmapInput::read(uint8_t* dest, size_t size) {
  if (handedOut_ < peeked_.count) {
    ReadResult result;
    for (; result.count < size && handedOut_ < peeked_.count; ++result.count) dest[result.count] = first_[handedOut_++];
    return result;
  }
  // A file that gave fewer bytes than the two has ended (or failed there)
  // and is not asked again.
  if (peeked_.count < sizeof first_) return {0, peeked_.failed};
  return file_->read(dest, size);
}

LoadStatus loadBitmap(std::unique_ptr<ByteReader> file, PixelImage& image, WorkThreads threads, const DigestKey& key) {
  image = PixelImage{};
  LoadStatus status = LoadStatus::tooLarge;
  try {
    status = decode(std::move(file), image, key, threads);
  } catch (const std::bad_alloc&) {
    // The reader's scratch space (the chunk buffer, the index) or a pipe's
    // pixel data.
    status = LoadStatus::tooLarge;
  } catch (const std::length_error&) {  // more bytes than this platform's memory can address
    status = LoadStatus::tooLarge;
  }
  if (status != LoadStatus::loaded) image = PixelImage{};
  return status;
}

}  // namespace qv
