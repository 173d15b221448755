// Turns a Windows bitmap file into a PixelImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitmap/content_digest.h"
#include "bitmap/pixel_image.h"
#include "platform/streams.h"
#include "platform/thread_starter.h"

namespace qv {

// The largest picture a run takes: 2^30 pixels, 4 GiB of pixel words.
// Larger headers are refused rather than drawn in part. The
// size is counted with each side as at least 1, for the page still gets a
// row for each pixel row of a picture 0 pixels wide, and a tile for each
// tile column of one 0 pixels high. A negative height counts its rows even
// where the page writes none (0 x -5 keeps its -5, see PixelImage): counting
// only the rows written would draw a 0 x -2147483647 header, which has
// always ended with "bitmap too large to load!", and that answer stays.
inline constexpr int64_t kMaxPixelCount = int64_t{1} << 30;

// The size counted against kMaxPixelCount for a header's width and height (a
// negative height is a top-down picture of that many rows).
int64_t countedPixels(int32_t width, int32_t height);

enum class LoadStatus {
  loaded,      // the image holds the picture (possibly empty, possibly cut short by the file)
  cannotDraw,  // a compression or depth that has no decoding (JPEG or PNG inside, unknown values)
  tooLarge,    // more pixels than a run takes, or a pipe's pixel data that cannot be held
  readFailed,  // a read of the file failed (an I/O error, not the file's end)
};

// The input as one run reads it: opened once, its first two bytes read for
// the signature test and handed out again in front of the rest, so that the
// reader sees the file from its first byte. A pipe or FIFO can be read only
// once, and opening it a second time would wait for another writer forever.
class BitmapInput final : public ByteReader {
 public:
  // Reads the first two bytes of file (fewer when it holds fewer).
  explicit BitmapInput(std::unique_ptr<ByteReader> file);

  // True when those bytes are "B" and "M".
  bool hasSignature() const { return peeked_.count == 2 && first_[0] == 'B' && first_[1] == 'M'; }

  ReadResult read(uint8_t* dest, size_t size) override;
  const RandomAccessFile* randomAccess() const override { return file_->randomAccess(); }

 private:
  std::unique_ptr<ByteReader> file_;
  uint8_t first_[2] = {};
  ReadResult peeked_;     // bytes of first_ the file gave
  size_t handedOut_ = 0;  // of them, bytes read() has handed out
};

// Decodes the file from its first byte: the headers and the palette now,
// and for run-length data its codes once, to note where each group of rows
// begins; the image decodes its rows when the page writer asks for them,
// band by band, and keeps the file for that. A file read front to back only
// (a pipe) has its pixel data read into memory now, and is then read as a
// file on a disk is. A file on a disk has its pixel data read once now for
// the digests, keyed with key, that hold the picture by its content
// (checked_pixel_data.h), a large one on up to threads threads. Either way
// only the bytes the picture can use are read: the rows, or the run-length
// codes up to their end (codes that go on far past what any encoder writes
// are a picture too large). On anything but loaded the image is left empty.
LoadStatus loadBitmap(std::unique_ptr<ByteReader> file, PixelImage& image, WorkThreads threads = {},
                      const bitmap::DigestKey& key = bitmap::DigestKey::drawn());

}  // namespace qv
