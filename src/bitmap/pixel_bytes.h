// The pixel data as the decodings see it: the file's bytes, and past the end
// of the file the bytes that the repeat rules make up.
//
// The reader behaves as if it fetched every byte of pixel data (padding
// included) into one one-byte buffer, and a fetch at the end of the file
// left the buffer as it was. So once the file ends:
//
// - byte-wise data (palette indexes, 24-bit pixels) repeats the last byte
//   read: the missing bytes of a 24-bit pixel all equal it;
// - 16-bit data is fetched into one two-byte buffer, a value at a time: it
//   repeats the last value read, and a value the file ends inside keeps the
//   high byte of the value before it (0 before the first);
// - 32-bit data is one block read into a zeroed array: what it does not
//   cover is 0.
//
// Before any byte of pixel data was read there is nothing to repeat, and the
// picture stays 0 (noneRead() tells the decodings so).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/byte_source.h"

namespace qv::bitmap {

enum class EndRule { repeatByte, repeatValue16, zeros };

// Where the file's pixel data ended: how many bytes it gave, and its last two
// (0 for a byte before the first).
struct DataEnd {
  uint64_t delivered = 0;
  uint8_t last = 0;
  uint8_t beforeLast = 0;
};

// Fills dest with the count made-up bytes that follow, under rule, the pixel
// data that ended at end; offset is the place of dest[0] in the pixel data.
void makeUpBytes(EndRule rule, const DataEnd& end, uint64_t offset, uint8_t* dest, size_t count);

class PixelBytes {
 public:
  PixelBytes(ByteSource& source, EndRule rule) : source_(source), rule_(rule) {}

  // Fills dest with the next size bytes of pixel data.
  void take(uint8_t* dest, size_t size);

  // True when the file ended before the first byte of pixel data.
  bool noneRead() const { return given_.delivered == 0 && source_.exhausted(); }

  // True once the file has no more bytes: every later byte is made up.
  bool exhausted() const { return source_.exhausted(); }

 private:
  ByteSource& source_;
  EndRule rule_;
  uint64_t handedOut_ = 0;  // bytes of pixel data handed out, made up or not
  DataEnd given_;           // of them, those the file gave
};

}  // namespace qv::bitmap
