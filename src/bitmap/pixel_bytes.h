// The bytes of pixel data past the end of a file cut short, as the repeat
// rules make them up.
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
// picture stays 0.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace qv::bitmap
