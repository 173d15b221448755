#include "bitmap/pixel_bytes.h"

#include <cstring>

namespace qv::bitmap {

void PixelBytes::take(uint8_t* dest, size_t size) {
  const size_t got = source_.read(dest, size);
  if (got >= 2) {
    beforeLast_ = dest[got - 2];
    last_ = dest[got - 1];
  } else if (got == 1) {
    beforeLast_ = last_;
    last_ = dest[0];
  }
  delivered_ += got;
  uint64_t offset = handedOut_ + got;  // offset in the pixel data of dest[got]
  handedOut_ += size;
  if (got == size) return;

  switch (rule_) {
    case EndRule::repeatByte: std::memset(dest + got, last_, size - got); return;
    case EndRule::zeros: std::memset(dest + got, 0, size - got); return;
    case EndRule::repeatValue16: {
      // Values start at even offsets of the pixel data (rows are a multiple
      // of 4 bytes). After an even count the buffer holds the last whole
      // value; after an odd one its low byte is the last byte read and its
      // high byte is still that of the value before, which is the byte
      // before the last.
      const bool halfRead = (delivered_ & 1) != 0;
      const uint8_t low = halfRead ? last_ : beforeLast_;
      const uint8_t high = halfRead ? beforeLast_ : last_;
      for (size_t i = got; i < size; ++i, ++offset) dest[i] = (offset & 1) == 0 ? low : high;
      return;
    }
  }
}

}  // namespace qv::bitmap
