#include "bitmap/run_length.h"

#include <algorithm>

namespace qv::bitmap {

namespace {

class RunLengthDecoder {
 public:
  RunLengthDecoder(ByteSource& source, RunLengthKind kind, const Palette& palette, const RowOrder& order)
      : source_(source), rle4_(kind == RunLengthKind::rle4), palette_(palette), order_(order) {}

  void run() {
    uint8_t count = 0, value = 0;
    while (y_ < order_.rows && source_.readByte(count) && source_.readByte(value)) {
      if (count > 0) {
        putRun(count, value);
        continue;
      }
      switch (value) {
        case 0:  // end of row
          x_ = 0;
          ++y_;
          break;
        case 1:  // end of bitmap
          return;
        case 2: {  // move
          uint8_t dx = 0, dy = 0;
          if (!source_.readByte(dx) || !source_.readByte(dy)) return;
          x_ = std::min<size_t>(x_ + dx, order_.width);
          y_ += dy;
          break;
        }
        default:
          if (!putLiteral(value)) return;
          break;
      }
    }
  }

 private:
  void put(unsigned index) {
    if (x_ < order_.width) order_.row(y_)[x_] = palette_.colours[index];
    // x_ stops at the row's end: later pixels of the row are dropped.
    x_ = std::min(x_ + 1, order_.width);
  }

  void putRun(unsigned count, unsigned value) {
    if (!rle4_) {
      for (unsigned i = 0; i < count; ++i) put(value);
      return;
    }
    for (unsigned i = 0; i < count; ++i) put((i & 1) == 0 ? value >> 4 : value & 0x0F);
  }

  // count literal pixels and the padding after them; false at the end of
  // the file.
  bool putLiteral(unsigned count) {
    const unsigned bytes = rle4_ ? (count + 1) / 2 : count;
    uint8_t byte = 0;
    for (unsigned i = 0; i < count; ++i) {
      if (rle4_) {
        if ((i & 1) == 0 && !source_.readByte(byte)) return false;
        put((i & 1) == 0 ? byte >> 4 : byte & 0x0F);
      } else {
        if (!source_.readByte(byte)) return false;
        put(byte);
      }
    }
    if ((bytes & 1) != 0 && !source_.readByte(byte)) return false;
    return true;
  }

  ByteSource& source_;
  const bool rle4_;
  const Palette& palette_;
  const RowOrder& order_;
  size_t x_ = 0;  // the next pixel's column, at most the width
  size_t y_ = 0;  // its row in file order; the decoding ends when it passes the last
};

}  // namespace

void readRunLengthPixels(ByteSource& source, RunLengthKind kind, const Palette& palette, const RowOrder& order) {
  RunLengthDecoder(source, kind, palette, order).run();
}

}  // namespace qv::bitmap
