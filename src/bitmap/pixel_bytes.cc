#include "bitmap/pixel_bytes.h"

#include <cstring>

namespace qv::bitmap {

void makeUpBytes(EndRule rule, const DataEnd& end, uint64_t offset, uint8_t* dest, size_t count) {
  switch (rule) {
    case EndRule::repeatByte: std::memset(dest, end.last, count); return;
    case EndRule::zeros: std::memset(dest, 0, count); return;
    case EndRule::repeatValue16: {
      // Values start at even offsets of the pixel data (rows are a multiple
      // of 4 bytes). After an even count the buffer holds the last whole
      // value; after an odd one its low byte is the last byte read and its
      // high byte is still that of the value before, which is the byte
      // before the last.
      const bool halfRead = (end.delivered & 1) != 0;
      const uint8_t low = halfRead ? end.last : end.beforeLast;
      const uint8_t high = halfRead ? end.beforeLast : end.last;
      for (size_t i = 0; i < count; ++i, ++offset) dest[i] = (offset & 1) == 0 ? low : high;
      return;
    }
  }
}

}  // namespace qv::bitmap
