#include "bitmap/run_length_pieces.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <vector>

namespace qv::bitmap {

namespace {

// At most this many notes a piece: a walk that would need more (a piece of
// nothing but ends of rows, far more rows than the picture has) stops there,
// and the walk from the first code reads the rest of the piece itself.
constexpr size_t kMostNotes = size_t{16} << 10;

// The codes' bytes, read from the file in large reads that end on its read
// grid, so that a file checked in blocks hands them out uncopied.
class CodeBytes {
 public:
  // Reads of up to span bytes and the longest code after them.
  CodeBytes(const RandomAccessFile& file, uint64_t end, uint64_t span = kBuffer)
      : file_(file), end_(end), buffer_(static_cast<size_t>(std::min<uint64_t>(kBuffer, span + kLongestCode))) {}

  // The bytes from offset on, into held: at least the longest code's, or
  // all the file still has. Nothing when a read failed before them: a read
  // that fails further on, past the codes the decoding uses, is no failure.
  const uint8_t* at(uint64_t offset, size_t& held) {
    const uint64_t wanted = std::min<uint64_t>(kLongestCode, end_ - offset);
    if (offset < base_ || offset + wanted > base_ + size_) refill(offset);
    held = static_cast<size_t>(base_ + size_ - offset);
    if (held < wanted) return nullptr;  // only where a read failed
    return buffer_.data() + (offset - base_);
  }

 private:
  static constexpr size_t kBuffer = size_t{64} << 10;

  void refill(uint64_t offset) {
    base_ = offset;
    size_ = 0;
    const size_t wanted = file_.readGrid().endingOnStep(
        offset, static_cast<size_t>(std::min<uint64_t>(buffer_.size(), end_ - offset)), end_, kLongestCode);
    while (size_ < wanted) {
      const ReadResult got = file_.readAt(offset + size_, buffer_.data() + size_, wanted - size_);
      size_ += got.count;
      if (got.failed || got.count == 0) break;
    }
  }

  const RandomAccessFile& file_;
  const uint64_t end_;
  std::vector<uint8_t> buffer_;
  uint64_t base_ = 0;
  size_t size_ = 0;
};

// What moves the decoding to another row, as a piece's walk found it.
struct RowNote {
  uint64_t after = 0;    // the file offset after the code
  uint64_t advance = 0;  // pixels on since the last note, this code's own move too
  uint32_t dy = 0;
  RunLengthCode::Kind kind = RunLengthCode::Kind::endOfRow;  // an end of row or bitmap, a move down
};

// A piece's walk from its first byte up to the first place at or past its
// end where a code would begin, or the file's end, or where it stopped
// early (a failed read, kMostNotes).
struct PieceWalk {
  std::vector<RowNote> notes;
  uint64_t stop = 0;     // where the walk stopped, between two of its codes
  uint64_t advance = 0;  // pixels on from the last note to stop
  bool cut = false;      // the file ends within its last code, at stop
  bool walked = false;   // not when its thread could not have the memory
};

PieceWalk walkPiece(const RandomAccessFile& file, uint64_t from, uint64_t limit, uint64_t end, RunLengthKind kind) {
  PieceWalk walk;
  CodeBytes bytes(file, end, limit - from);
  uint64_t at = from;
  uint64_t advance = 0;
  while (at < limit && walk.notes.size() < kMostNotes) {
    size_t held = 0;
    const uint8_t* const code = bytes.at(at, held);
    if (code == nullptr) break;
    if (held >= kLongestCode) {
      // The codes that the buffer holds whole, in one tight loop: runs, most
      // of the codes, only move on.
      const uint8_t* next = code;
      const uint8_t* const last = code + (held - kLongestCode);
      const uint8_t* const before = code + std::min<uint64_t>(limit - at, held);
      while (next <= last && next < before) {
        const RunLengthCode whole = wholeCodeAt(next, kind);
        next += whole.length;
        advance += whole.advance();
        if (!whole.leavesRow()) continue;
        walk.notes.push_back({at + static_cast<uint64_t>(next - code), advance, whole.dy, whole.kind});
        advance = 0;
        if (walk.notes.size() == kMostNotes) break;
      }
      at += static_cast<uint64_t>(next - code);
      continue;
    }
    // Near the file's end, a code at a time.
    const RunLengthCode next = codeAt(code, held, kind);
    if (next.kind == RunLengthCode::Kind::cut) {
      walk.cut = true;
      break;
    }
    at += next.length;
    advance += next.advance();
    if (!next.leavesRow()) continue;
    walk.notes.push_back({at, advance, next.dy, next.kind});
    advance = 0;
  }
  walk.stop = at;
  walk.advance = advance;
  walk.walked = true;
  return walk;
}

// The decoding's place as the walk from the first code has it, and the
// index it makes.
class IndexWalk {
 public:
  IndexWalk(RunLengthIndex& index, size_t width, size_t rows, uint64_t end)
      : index_(index), width_(width), rows_(rows), end_(end) {}

  // Notes the row the decoding is in, entered at offset, for its group.
  void enter(uint64_t offset) {
    if (y_ >= rows_) return;
    RunLengthEntry& entry = index_.groups[static_cast<size_t>(y_ / index_.groupRows)];
    if (entry.row != RunLengthEntry::kNone) return;
    entry = {offset, static_cast<uint32_t>(y_), static_cast<uint32_t>(x_)};
  }

  // True when the decoding ends with the note's code.
  bool take(const RowNote& note) {
    x_ = std::min<uint64_t>(x_ + note.advance, width_);
    switch (note.kind) {
      case RunLengthCode::Kind::endOfBitmap: return finish(note.after);
      case RunLengthCode::Kind::endOfRow:
        ++y_;
        x_ = 0;
        break;
      case RunLengthCode::Kind::move: y_ += note.dy; break;
      case RunLengthCode::Kind::run:
      case RunLengthCode::Kind::literal:
      case RunLengthCode::Kind::cut: assert(false); break;
    }
    enter(note.after);
    return y_ >= rows_ && finish(note.after);
  }

  void advance(uint64_t pixels) { x_ = std::min<uint64_t>(x_ + pixels, width_); }

  // The decoding ends at the file's end, within a code.
  void cut() { finish(end_); }

 private:
  bool finish(uint64_t offset) {
    index_.end = offset;
    return true;
  }

  RunLengthIndex& index_;
  const uint64_t width_;
  const uint64_t rows_;
  const uint64_t end_;
  uint64_t x_ = 0;
  uint64_t y_ = 0;
};

// The pieces that the threads share: the next one to walk.
struct PieceWork {
  std::atomic<size_t> next{0};
  void walkAll(std::vector<PieceWalk>& walks, const RandomAccessFile& file, uint64_t begin, uint64_t pieceBytes,
               uint64_t end, RunLengthKind kind) {
    for (size_t k = next++; k < walks.size(); k = next++) {
      const uint64_t from = begin + k * pieceBytes;
      walks[k] = walkPiece(file, from, std::min(end, from + pieceBytes), end, kind);
    }
  }
};

}  // namespace

std::optional<RunLengthIndex> indexRunLengthInPieces(const RandomAccessFile& file, uint64_t begin, RunLengthKind kind,
                                                     size_t width, size_t rows, size_t groupRows, WorkThreads threads,
                                                     uint64_t pieceBytes) {
  assert(pieceBytes >= 2 && pieceBytes % 2 == 0);
  const uint64_t end = std::max(file.size(), begin);
  RunLengthIndex index;
  index.groupRows = std::max<size_t>(groupRows, 1);
  index.groups.resize((rows + index.groupRows - 1) / index.groupRows);
  index.end = begin;
  if (rows == 0) return index;

  std::vector<PieceWalk> walks(static_cast<size_t>(std::max<uint64_t>((end - begin + pieceBytes - 1) / pieceBytes, 1)));
  PieceWork work;
  runOnThreads(threads, walks.size(), [&] { work.walkAll(walks, file, begin, pieceBytes, end, kind); });
  // A piece that a thread gave up for want of memory is walked here.
  for (size_t k = 0; k < walks.size(); ++k) {
    if (!walks[k].walked) {
      const uint64_t from = begin + k * pieceBytes;
      walks[k] = walkPiece(file, from, std::min(end, from + pieceBytes), end, kind);
    }
  }

  IndexWalk decoding(index, width, rows, end);
  decoding.enter(begin);
  CodeBytes bytes(file, end);
  const PieceWalk* walk = &walks.front();
  size_t firstNote = 0;  // of walk, the first that the decoding takes
  for (;;) {
    // From here on the decoding reads the codes that walk read.
    for (size_t i = firstNote; i < walk->notes.size(); ++i) {
      if (decoding.take(walk->notes[i])) return index;
    }
    if (walk->cut) {
      decoding.cut();
      return index;
    }
    decoding.advance(walk->advance);
    // Code by code, up to an end of row that the walk of its piece found too.
    uint64_t at = walk->stop;
    walk = nullptr;
    while (walk == nullptr) {
      size_t held = 0;
      const uint8_t* const code = bytes.at(at, held);
      if (code == nullptr) return std::nullopt;
      const RunLengthCode next = codeAt(code, held, kind);
      if (next.kind == RunLengthCode::Kind::cut) {
        decoding.cut();
        return index;
      }
      const uint64_t start = at;
      at += next.length;
      if (!next.leavesRow()) {
        decoding.advance(next.advance());
        continue;
      }
      if (decoding.take({at, next.advance(), next.dy, next.kind})) return index;
      // A note of the piece's walk that ends where this code ends puts that
      // walk where this one is; ends of rows are where that comes soonest.
      if (next.kind != RunLengthCode::Kind::endOfRow) continue;
      const PieceWalk& piece = walks[std::min(static_cast<size_t>((start - begin) / pieceBytes), walks.size() - 1)];
      const auto found = std::lower_bound(piece.notes.begin(), piece.notes.end(), at,
                                          [](const RowNote& note, uint64_t offset) { return note.after < offset; });
      if (found != piece.notes.end() && found->after == at) {
        walk = &piece;
        firstNote = static_cast<size_t>(found - piece.notes.begin()) + 1;
      }
    }
  }
}

}  // namespace qv::bitmap
