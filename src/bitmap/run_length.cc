#include "bitmap/run_length.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace qv::bitmap {

namespace {

// The codes from a place in the stream on, up to the end of the picture or
// of a band of it. Pixels go to the rows of a window: the file rows
// windowTop to windowTop + window.rows - 1, in window's own order; pixels of
// rows outside it are passed over. With an index, the decoding notes where
// it enters each group of rows instead.
class RunLengthDecoder {
 public:
  RunLengthDecoder(ByteSource& source, RunLengthKind kind, const Palette& palette, size_t width, size_t rows)
      : source_(source),
        rle4_(kind == RunLengthKind::rle4),
        palette_(palette),
        width_(width),
        rows_(rows),
        end_(rows) {}

  void drawInto(const RowOrder& window, size_t windowTop) {
    window_ = window;
    windowTop_ = windowTop;
    end_ = std::min(rows_, windowTop + window.rows);
  }
  void noteIn(RunLengthIndex& index) { index_ = &index; }

  // Decodes from the source's next byte, the next pixel at x in file row y;
  // returns the file offset where the decoding ended.
  uint64_t run(size_t x, size_t y) {
    moveTo(x, y);
    noteEntry(source_.consumed());
    Streamed streamed{source_, {}};
    while (y_ < end_) {
      // Where the buffer holds the longest code whole, codes are decoded from
      // it in place, as many as it holds so; near its end one code at a time
      // goes through the source, which refills the buffer on the way.
      const std::span<const uint8_t> held = source_.buffered();
      if (held.size() < kLongestCode) {
        if (!code(streamed)) break;
        continue;
      }
      InPlace bytes{held.data(), held.data(), source_.consumed()};
      const uint8_t* const last = held.data() + (held.size() - kLongestCode);
      bool goOn = true;
      while (goOn && y_ < end_ && bytes.next <= last) {
        if (row_ == nullptr) passOver(bytes, last);
        if (bytes.next > last) break;
        goOn = code(bytes);
      }
      source_.skip(static_cast<uint64_t>(bytes.next - held.data()));
      if (!goOn) break;
    }
    return source_.consumed();
  }

 private:
  void moveTo(size_t x, size_t y) {
    x_ = x;
    y_ = y;
    // Rows outside the window (and past the last row, where the decoding
    // ends) take no pixels.
    const bool inWindow = y_ >= windowTop_ && y_ < windowTop_ + window_.rows && y_ < rows_;
    row_ = inWindow ? window_.row(y_ - windowTop_) : nullptr;
  }

  // Notes where the decoding entered its current row, offset being the file
  // offset of the row's first code, when it is the first row entered of its
  // group.
  void noteEntry(uint64_t offset) {
    if (index_ == nullptr || y_ >= rows_) return;
    RunLengthEntry& entry = index_->groups[y_ / index_->groupRows];
    if (entry.row != RunLengthEntry::kNone) return;
    entry = {offset, static_cast<uint32_t>(y_), static_cast<uint32_t>(x_)};
  }

  // The pixels from x_ on take the given indexes, as many as the row has
  // room for; x_ stops at the row's end, so later pixels of the row are
  // dropped. count pixels: RLE8 one index per byte, RLE4 two (high bits first).
  void putIndexes(const uint8_t* indexes, size_t count) {
    const size_t n = std::min(count, width_ - x_);
    if (row_ == nullptr) {
      x_ += n;
      return;
    }
    if (!rle4_) {
      for (size_t i = 0; i < n; ++i) row_[x_ + i] = palette_.colours[indexes[i]];
      x_ += n;
      return;
    }
    for (size_t i = 0; i < n; ++i, ++x_) {
      const unsigned byte = indexes[i / 2];
      row_[x_] = palette_.colours[(i & 1) == 0 ? byte >> 4 : byte & 0x0F];
    }
  }

  void putRun(unsigned count, unsigned value) {
    const size_t n = std::min<size_t>(count, width_ - x_);
    if (row_ == nullptr) {
      x_ += n;
      return;
    }
    if (!rle4_) {
      std::fill_n(row_ + x_, n, palette_.colours[value]);
      x_ += n;
      return;
    }
    const uint32_t high = palette_.colours[value >> 4];
    const uint32_t low = palette_.colours[value & 0x0F];
    for (size_t i = 0; i < n; ++i, ++x_) row_[x_] = (i & 1) == 0 ? high : low;
  }

  // The longest code: a literal of 255 indexes and its padding byte.
  static constexpr size_t kLongestCode = 2 + 255 + 1;

  // Bytes read in place from the source's buffer, which holds them all.
  struct InPlace {
    const uint8_t* next;
    const uint8_t* start;  // the buffer's first byte, at file offset base
    uint64_t base;
    uint64_t position() const { return base + static_cast<uint64_t>(next - start); }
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

  // The runs and literals of a row that takes no pixels (the index's
  // reading, rows above a band) only move x on: they are passed over in one
  // tight loop, up to the next code that ends or leaves the row, or up to
  // last, the last place where the buffer holds a code whole. Adding up the
  // lengths and stopping at the row's end once gives the x that stopping at
  // it each time gives.
  void passOver(InPlace& in, const uint8_t* last) {
    const uint8_t* next = in.next;
    size_t x = x_;
    while (next <= last) {
      const unsigned count = next[0];
      const unsigned value = next[1];
      if (count != 0) {
        x += count;
        next += 2;
        continue;
      }
      if (value < 3) break;  // end of row, end of bitmap, move
      const size_t bytes = rle4_ ? (value + 1) / 2 : value;
      x += value;
      next += 2 + bytes + (bytes & 1);
    }
    in.next = next;
    x_ = std::min(x, width_);
  }

  // Bytes read through the source, up to the end of the file.
  struct Streamed {
    ByteSource& source;
    uint8_t copy[255];
    uint64_t position() const { return source.consumed(); }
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
        noteEntry(in.position());
        return true;
      case 1:  // end of bitmap
        return false;
      case 2: {  // move
        uint8_t dx = 0, dy = 0;
        if (!in.byte(dx) || !in.byte(dy)) return false;
        moveTo(std::min<size_t>(x_ + dx, width_), y_ + dy);
        if (dy > 0) noteEntry(in.position());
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
  const size_t width_;
  const size_t rows_;
  size_t end_;  // the decoding ends on reaching this file row
  RowOrder window_;
  size_t windowTop_ = 0;
  RunLengthIndex* index_ = nullptr;
  size_t x_ = 0;             // the next pixel's column, at most the width
  size_t y_ = 0;             // its row in file order
  uint32_t* row_ = nullptr;  // that row in the window, while it is in it
};

}  // namespace

RunLengthIndex indexRunLengthRows(ByteSource& source, RunLengthKind kind, size_t width, size_t rows, size_t groupRows) {
  RunLengthIndex index;
  index.groupRows = std::max<size_t>(groupRows, 1);
  index.groups.resize((rows + index.groupRows - 1) / index.groupRows);
  const Palette unused;
  RunLengthDecoder decoder(source, kind, unused, width, rows);
  decoder.noteIn(index);
  index.end = decoder.run(0, 0);
  return index;
}

void readRunLengthBand(ByteSource& source, RunLengthKind kind, const Palette& palette, const RunLengthEntry& from,
                       size_t rows, const RowOrder& window, size_t windowTop) {
  RunLengthDecoder decoder(source, kind, palette, window.width, rows);
  decoder.drawInto(window, windowTop);
  decoder.run(from.x, from.row);
}

}  // namespace qv::bitmap
