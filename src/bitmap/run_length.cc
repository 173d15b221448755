#include "bitmap/run_length.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace qv::bitmap {

namespace {

class RunLengthDecoder {
 public:
  RunLengthDecoder(ByteSource& source, RunLengthKind kind, const Palette& palette, const RowOrder& order)
      : source_(source), rle4_(kind == RunLengthKind::rle4), palette_(palette), order_(order) {}

  void run() {
    moveTo(0, 0);
    Streamed streamed{source_, {}};
    while (y_ < order_.rows) {
      // Where the buffer holds the longest code whole, codes are decoded from
      // it in place, as many as it holds so; near its end one code at a time
      // goes through the source, which refills the buffer on the way.
      const std::span<const uint8_t> held = source_.buffered();
      if (held.size() < kLongestCode) {
        if (!code(streamed)) return;
        continue;
      }
      InPlace bytes{held.data()};
      const uint8_t* const last = held.data() + (held.size() - kLongestCode);
      bool goOn = true;
      while (goOn && y_ < order_.rows && bytes.next <= last) goOn = code(bytes);
      source_.skip(static_cast<uint64_t>(bytes.next - held.data()));
      if (!goOn) return;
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

  // The longest code: a literal of 255 indexes and its padding byte.
  static constexpr size_t kLongestCode = 2 + 255 + 1;

  // Bytes read in place from the source's buffer, which holds them all.
  struct InPlace {
    const uint8_t* next;
    bool byte(uint8_t& value) {
      value = *next++;
      return true;
    }
    size_t take(const uint8_t*& bytes, size_t count) {
      bytes = next;
      next += count;
      return count;
    }
  };

  // Bytes read through the source, up to the end of the file.
  struct Streamed {
    ByteSource& source;
    uint8_t copy[255];
    bool byte(uint8_t& value) { return source.readByte(value); }
    size_t take(const uint8_t*& bytes, size_t count) {
      bytes = copy;
      return source.read(copy, count);
    }
  };

  // Decodes one code; false when the decoding ends with it (end of bitmap,
  // end of the file).
  template <typename Bytes>
  bool code(Bytes& in) {
    uint8_t count = 0, value = 0;
    if (!in.byte(count) || !in.byte(value)) return false;
    if (count > 0) {
      putRun(count, value);
      return true;
    }
    switch (value) {
      case 0:  // end of row
        moveTo(0, y_ + 1);
        return true;
      case 1:  // end of bitmap
        return false;
      case 2: {  // move
        uint8_t dx = 0, dy = 0;
        if (!in.byte(dx) || !in.byte(dy)) return false;
        moveTo(std::min<size_t>(x_ + dx, order_.width), y_ + dy);
        return true;
      }
      default: return putLiteral(in, value);
    }
  }

  // count literal pixels and the padding after them; false at the end of
  // the file (the pixels the file still gave are drawn).
  template <typename Bytes>
  bool putLiteral(Bytes& in, unsigned count) {
    const size_t bytes = rle4_ ? (count + 1) / 2 : count;
    const uint8_t* indexes = nullptr;
    const size_t got = in.take(indexes, bytes);
    putIndexes(indexes, got == bytes ? count : (rle4_ ? 2 * got : got));
    if (got < bytes) return false;
    uint8_t padding = 0;
    return (bytes & 1) == 0 || in.byte(padding);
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
