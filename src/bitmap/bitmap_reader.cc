// The reader: headers, then the palette, then the pixel data, in one forward
// pass over the file.
#include "bitmap/bitmap_reader.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "bitmap/bitmap_header.h"
#include "bitmap/byte_source.h"
#include "bitmap/channel_masks.h"
#include "bitmap/file_rows.h"
#include "bitmap/palette.h"
#include "bitmap/pixel_rows.h"
#include "bitmap/row_decoders.h"
#include "bitmap/row_order.h"
#include "bitmap/run_length.h"
#include "bitmap/run_length_rows.h"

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

// With rowsFrom, the rows are left in the file, to be read from there a band
// at a time when asked; run-length codes are read once now for their index.
LoadStatus decode(ByteSource& source, PixelImage& image, const RandomAccessFile* rowsFrom) {
  const BitmapHeader header = readBitmapHeader(source);
  const std::optional<Decoding> decoding = decodingFor(header);
  if (!decoding) return LoadStatus::cannotDraw;

  if (countedPixels(header.width, header.height) > kMaxPixelCount) return LoadStatus::tooLarge;
  image.width = header.width;
  image.height = header.height;
  // A picture without rows or columns: nothing to read or allocate.
  if (header.width <= 0 || header.height == 0) return LoadStatus::loaded;

  // Sizes in 64 bits: a height of -2^31 has no positive counterpart in 32.
  const int64_t rows = header.height < 0 ? -int64_t{header.height} : int64_t{header.height};
  const int64_t pixelCount = int64_t{header.width} * rows;
  image.height = static_cast<int32_t>(rows);

  Palette palette;
  if (decoding->usesPalette) palette = readPalette(source, header);

  // Whatever lies between the headers and bfOffBits (a palette in a file
  // without one, a colour profile, a gap) is read and dropped. An offset that
  // points back into what was read already is taken to mean "right here".
  if (header.pixelDataOffset > source.consumed()) source.skip(header.pixelDataOffset - source.consumed());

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
  if (rowsFrom != nullptr && !decoding->runLength) {
    image.rowSource = std::make_shared<FileRows>(*rowsFrom, place, decoder, palette);
    return LoadStatus::loaded;
  }
  if (rowsFrom != nullptr) {
    RunLengthIndex index = indexRunLengthRows(source, decoding->runLengthKind, place.width, place.rows,
                                              RunLengthRows::groupRowsFor(place.width));
    image.rowSource = std::make_shared<RunLengthRows>(*rowsFrom, decoding->runLengthKind, palette, place.width,
                                                      place.rows, place.topDown, std::move(index));
    return LoadStatus::loaded;
  }

  // The words are left unwritten here: every decoding below writes each one.
  try {
    image.pixels.resize(static_cast<size_t>(pixelCount));
  } catch (const std::bad_alloc&) {
    return LoadStatus::tooLarge;
  } catch (const std::length_error&) {  // more words than this platform's memory can address
    return LoadStatus::tooLarge;
  }
  const RowOrder order{image.pixels.data(), place.width, place.rows, place.topDown};
  if (decoding->runLength) {
    std::fill(image.pixels.begin(), image.pixels.end(), palette.colours[0]);
    readRunLengthPixels(source, decoding->runLengthKind, palette, order);
    return LoadStatus::loaded;
  }
  readPixelRows(source, decoder, order);
  return LoadStatus::loaded;
}

}  // namespace

int64_t countedPixels(int32_t width, int32_t height) {
  const int64_t rows = height < 0 ? -int64_t{height} : int64_t{height};
  return std::max<int64_t>(width, 1) * std::max<int64_t>(rows, 1);
}

BitmapInput::BitmapInput(ByteReader& file) : file_(file), peeked_(file.read(first_, sizeof first_)) {}

size_t BitmapInput::read(uint8_t* dest, size_t size) {
  size_t got = 0;
  for (; got < size && handedOut_ < peeked_; ++got) dest[got] = first_[handedOut_++];
  // A file that gave fewer bytes than asked has ended and is not asked again.
  if (got < size && peeked_ == sizeof first_) got += file_.read(dest + got, size - got);
  return got;
}

namespace {

LoadStatus load(ByteReader& file, PixelImage& image, const RandomAccessFile* rowsFrom) {
  image = PixelImage{};
  LoadStatus status = LoadStatus::tooLarge;
  try {
    ByteSource source(file);
    status = decode(source, image, rowsFrom);
  } catch (const std::bad_alloc&) {
    // The reader's own scratch space (the chunk buffer, a row stretch).
    status = LoadStatus::tooLarge;
  }
  if (status != LoadStatus::loaded) image = PixelImage{};
  return status;
}

}  // namespace

LoadStatus loadBitmap(ByteReader& file, PixelImage& image) { return load(file, image, nullptr); }

LoadStatus openBitmap(ByteReader& file, PixelImage& image) { return load(file, image, file.randomAccess()); }

}  // namespace qv
