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
      : source_(source), kind_(kind), palette_(palette), width_(width), rows_(rows), end_(rows) {}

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
    while (y_ < end_) {
      // Where the buffer holds the longest code whole, codes are decoded from
      // it in place, as many as it holds so; near its end one code at a time
      // goes through the source, which refills the buffer on the way.
      const std::span<const uint8_t> held = source_.buffered();
      if (held.size() < kLongestCode) {
        if (!streamedCode()) break;
        continue;
      }
      const uint8_t* next = held.data();
      const uint8_t* const last = held.data() + (held.size() - kLongestCode);
      const uint64_t base = source_.consumed();
      bool goOn = true;
      while (goOn && y_ < end_ && next <= last) {
        if (row_ == nullptr) next = passOver(next, last);
        if (next > last) break;
        const RunLengthCode code = wholeCodeAt(next, kind_);
        const uint8_t* const bytes = next;
        next += code.length;
        goOn = apply(code, bytes, base + static_cast<uint64_t>(next - held.data()));
      }
      source_.skip(static_cast<uint64_t>(next - held.data()));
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
    if (kind_ == RunLengthKind::rle8) {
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
    if (kind_ == RunLengthKind::rle8) {
      std::fill_n(row_ + x_, n, palette_.colours[value]);
      x_ += n;
      return;
    }
    const uint32_t high = palette_.colours[value >> 4];
    const uint32_t low = palette_.colours[value & 0x0F];
    for (size_t i = 0; i < n; ++i, ++x_) row_[x_] = (i & 1) == 0 ? high : low;
  }

  // The runs and literals of a row that takes no pixels (the index's
  // reading, rows above a band) only move x on: they are passed over in one
  // tight loop from next, up to the next code that ends or leaves the row,
  // or up to last, the last place where the buffer holds a code whole; gives
  // where it stopped. Adding up the lengths and stopping at the row's end
  // once gives the x that stopping at it each time gives.
  const uint8_t* passOver(const uint8_t* next, const uint8_t* last) {
    size_t x = x_;
    while (next <= last) {
      const RunLengthCode code = wholeCodeAt(next, kind_);
      if (code.kind != RunLengthCode::Kind::run && code.kind != RunLengthCode::Kind::literal) break;
      x += code.count;
      next += code.length;
    }
    x_ = std::min(x, width_);
    return next;
  }

  // One code read through the source, up to the end of the file; false when
  // the decoding ends with it.
  bool streamedCode() {
    uint8_t bytes[kLongestCode];
    size_t held = source_.read(bytes, 2);
    if (held == 2) held += source_.read(bytes + 2, codeLength(bytes[0], bytes[1], kind_) - 2);
    return apply(codeAt(bytes, held, kind_), bytes, source_.consumed());
  }

  // Decodes one code, whose bytes begin at bytes, the file offset after it
  // being after; false when the decoding ends with it (end of bitmap, end
  // of the file; the pixels a cut literal still gives are drawn).
  bool apply(const RunLengthCode& code, const uint8_t* bytes, uint64_t after) {
    // Runs first: most codes are.
    if (code.kind == RunLengthCode::Kind::run) [[likely]] {
      putRun(code.count, code.value);
      return true;
    }
    switch (code.kind) {
      case RunLengthCode::Kind::run: break;  // drawn above
      case RunLengthCode::Kind::literal: putIndexes(bytes + 2, code.count); return true;
      case RunLengthCode::Kind::endOfRow:
        moveTo(0, y_ + 1);
        noteEntry(after);
        return true;
      case RunLengthCode::Kind::move:
        moveTo(std::min<size_t>(x_ + code.count, width_), y_ + code.dy);
        if (code.dy > 0) noteEntry(after);
        return true;
      case RunLengthCode::Kind::endOfBitmap: return false;
      case RunLengthCode::Kind::cut:
        if (code.count > 0) putIndexes(bytes + 2, code.count);
        return false;
    }
    return false;
  }

  ByteSource& source_;
  const RunLengthKind kind_;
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
