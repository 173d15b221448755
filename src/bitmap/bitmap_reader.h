// Turns a Windows bitmap file into a PixelImage.
#pragma once

#include <cstdint>

#include "bitmap/pixel_image.h"
#include "platform/streams.h"

namespace qv {

// The largest picture a run takes: 2^30 pixels, a pixel array of 4 GiB.
// Larger headers are refused rather than decoded into a smaller array. The
// size is counted with each side as at least 1, for the page still gets a
// row for each pixel row of a picture 0 pixels wide, and a tile for each
// tile column of one 0 pixels high.
inline constexpr int64_t kMaxPixelCount = int64_t{1} << 30;

// The size counted against kMaxPixelCount for a header's width and height (a
// negative height is a top-down picture of that many rows).
int64_t countedPixels(int32_t width, int32_t height);

enum class LoadStatus {
  loaded,      // the image holds the picture (possibly empty, possibly cut short by the file)
  cannotDraw,  // a compression or depth that has no decoding (JPEG or PNG inside, unknown values)
  tooLarge,    // the pixel array cannot be represented or allocated
};

// The input as one run reads it: opened once, its first two bytes read for
// the signature test and handed out again in front of the rest, so that the
// reader sees the file from its first byte. A pipe or FIFO can be read only
// once, and opening it a second time would wait for another writer forever.
class BitmapInput final : public ByteReader {
 public:
  // Reads the first two bytes of file (fewer when it holds fewer).
  explicit BitmapInput(ByteReader& file);

  // True when those bytes are "B" and "M".
  bool hasSignature() const { return peeked_ == 2 && first_[0] == 'B' && first_[1] == 'M'; }

  size_t read(uint8_t* dest, size_t size) override;
  const RandomAccessFile* randomAccess() const override { return file_.randomAccess(); }

 private:
  ByteReader& file_;
  uint8_t first_[2] = {};
  size_t peeked_ = 0;     // bytes of first_ the file gave
  size_t handedOut_ = 0;  // of them, bytes read() has handed out
};

// Decodes the file from its first byte in one forward pass, reading the
// stream in large pieces (never a byte twice, never seeking). On anything but
// loaded the image is left empty.
LoadStatus loadBitmap(ByteReader& file, PixelImage& image);

// As loadBitmap, but where the file can be read at any offset (a file on a
// disk) only the headers and the palette are read now, and for run-length
// data its codes once, to note where each group of rows begins: the image
// then decodes its rows from the file when the page writer asks for them,
// band by band, and the file must stay open as long as the image is used.
// The rows are the same as loadBitmap's, made-up bytes of a file cut short
// included. A file read front to back only (a pipe) is decoded whole at once.
LoadStatus openBitmap(ByteReader& file, PixelImage& image);

}  // namespace qv
