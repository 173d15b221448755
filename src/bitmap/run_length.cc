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
    moveTo(0, 0);
    while (y_ < order_.rows && source_.readByte(count) && source_.readByte(value)) {
      if (count > 0) {
        putRun(count, value);
        continue;
      }
      switch (value) {
        case 0:  // end of row
          moveTo(0, y_ + 1);
          break;
        case 1:  // end of bitmap
          return;
        case 2: {  // move
          uint8_t dx = 0, dy = 0;
          if (!source_.readByte(dx) || !source_.readByte(dy)) return;
          moveTo(std::min<size_t>(x_ + dx, order_.width), y_ + dy);
          break;
        }
        default:
          if (!putLiteral(value)) return;
          break;
      }
    }
  }

 private:
  void moveTo(size_t x, size_t y) {
    x_ = x;
    y_ = y;
    // Past the last row there is no row: the decoding ends before any pixel.
    row_ = y_ < order_.rows ? order_.row(y_) : nullptr;
  }

  // The pixels from x_ on take the given indexes, as many as the row has
  // room for; x_ stops at the row's end, so later pixels of the row are
  // dropped. count pixels: RLE8 one index per byte, RLE4 two (high bits first).
  void putIndexes(const uint8_t* indexes, size_t count) {
    if (!rle4_) {
      const size_t n = std::min(count, order_.width - x_);
      for (size_t i = 0; i < n; ++i) row_[x_ + i] = palette_.colours[indexes[i]];
      x_ += n;
      return;
    }
    for (size_t i = 0; i < count && x_ < order_.width; ++i, ++x_) {
      const unsigned byte = indexes[i / 2];
      row_[x_] = palette_.colours[(i & 1) == 0 ? byte >> 4 : byte & 0x0F];
    }
  }

  void putRun(unsigned count, unsigned value) {
    if (!rle4_) {
      const size_t n = std::min<size_t>(count, order_.width - x_);
      std::fill_n(row_ + x_, n, palette_.colours[value]);
      x_ += n;
      return;
    }
    const uint32_t high = palette_.colours[value >> 4];
    const uint32_t low = palette_.colours[value & 0x0F];
    for (unsigned i = 0; i < count && x_ < order_.width; ++i, ++x_) row_[x_] = (i & 1) == 0 ? high : low;
  }

  // count literal pixels and the padding after them; false at the end of
  // the file (the pixels the file still gave are drawn).
  bool putLiteral(unsigned count) {
    const size_t bytes = rle4_ ? (count + 1) / 2 : count;
    uint8_t indexes[255];
    const size_t got = source_.read(indexes, bytes);
    putIndexes(indexes, got == bytes ? count : (rle4_ ? 2 * got : got));
    if (got < bytes) return false;
    uint8_t padding = 0;
    if ((bytes & 1) != 0 && !source_.readByte(padding)) return false;
    return true;
  }

  ByteSource& source_;
  const bool rle4_;
  const Palette& palette_;
  const RowOrder& order_;
  size_t x_ = 0;             // the next pixel's column, at most the width
  size_t y_ = 0;             // its row in file order; the decoding ends when it passes the last
  uint32_t* row_ = nullptr;  // that row in the pixel array, while there is one
};

}  // namespace

void readRunLengthPixels(ByteSource& source, RunLengthKind kind, const Palette& palette, const RowOrder& order) {
  RunLengthDecoder(source, kind, palette, order).run();
}

}  // namespace qv::bitmap
