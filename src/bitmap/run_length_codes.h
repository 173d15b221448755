// The codes of run-length encoded bitmaps: RLE8 (compression 1, 8 bits per
// pixel) and RLE4 (compression 2, 4 bits per pixel). What a code is, how long
// it is and what it does are read here alone, by the decoding and by the
// index made in pieces alike.
//
// The data is a sequence of codes of two bytes or more, rows in file order:
//
//   n, v      (n > 0) a run of n pixels. RLE8: n pixels of index v.
//             RLE4: n pixels alternating the high and low four bits of v.
//   0, 0      end of row: go to the start of the next row
//   0, 1      end of bitmap
//   0, 2, dx, dy   move dx pixels right and dy rows on
//   0, n      (n >= 3) n pixels given as they are: n bytes (RLE8) or n
//             four-bit indexes, high bits first (RLE4), padded to an even
//             number of bytes
//
// So a code's length follows from its own first two bytes, and every code is
// an even number of bytes long.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::bitmap {

enum class RunLengthKind { rle8, rle4 };

// The longest code: a literal of 255 indexes and its padding byte.
inline constexpr size_t kLongestCode = 2 + 255 + 1;

// One code, read from its first byte.
struct RunLengthCode {
  enum class Kind : uint8_t {
    run,          // count pixels of value
    literal,      // count pixels, their indexes from the code's third byte on
    endOfRow,     // to the start of the next row
    move,         // count pixels on and dy rows down
    endOfBitmap,  // the decoding ends after it
    cut,          // the file ends within it, and the decoding there; count
                  // pixels of a literal's indexes are still there
  };
  Kind kind = Kind::cut;
  uint32_t length = 0;  // its bytes; for a cut code those held
  uint32_t count = 0;
  uint32_t dy = 0;
  uint8_t value = 0;

  // The pixels it moves the decoding on along its row.
  uint32_t advance() const { return kind == Kind::run || kind == Kind::literal || kind == Kind::move ? count : 0; }
  // True when the decoding goes on in another row after it, or ends.
  bool leavesRow() const {
    return kind == Kind::endOfRow || kind == Kind::endOfBitmap || (kind == Kind::move && dy > 0);
  }
};

// The bytes of a literal of count pixels' indexes, its padding not counted.
constexpr uint32_t literalBytes(uint32_t count, RunLengthKind kind) {
  return kind == RunLengthKind::rle4 ? (count + 1) / 2 : count;
}

// The length of the code whose first two bytes these are.
constexpr uint32_t codeLength(uint8_t first, uint8_t second, RunLengthKind kind) {
  if (first > 0 || second < 2) return 2;
  if (second == 2) return 4;
  const uint32_t indexes = literalBytes(second, kind);
  return 2 + indexes + (indexes & 1);
}

// The code at bytes, where the longest code's bytes are there.
inline RunLengthCode wholeCodeAt(const uint8_t* bytes, RunLengthKind kind) {
  const uint8_t first = bytes[0], second = bytes[1];
  if (first > 0) [[likely]]
    return {RunLengthCode::Kind::run, 2, first, 0, second};
  switch (second) {
    case 0: return {RunLengthCode::Kind::endOfRow, 2, 0, 0, 0};
    case 1: return {RunLengthCode::Kind::endOfBitmap, 2, 0, 0, 0};
    case 2: return {RunLengthCode::Kind::move, 4, bytes[2], bytes[3], 0};
    default: return {RunLengthCode::Kind::literal, codeLength(first, second, kind), second, 0, 0};
  }
}

// The code at bytes, of which held are there: the whole code, or a cut one
// when they end within it.
inline RunLengthCode codeAt(const uint8_t* bytes, size_t held, RunLengthKind kind) {
  if (held >= kLongestCode) return wholeCodeAt(bytes, kind);
  if (held < 2) return {RunLengthCode::Kind::cut, static_cast<uint32_t>(held), 0, 0, 0};
  const uint8_t first = bytes[0], second = bytes[1];
  if (held >= codeLength(first, second, kind)) return wholeCodeAt(bytes, kind);
  if (first > 0 || second <= 2) return {RunLengthCode::Kind::cut, static_cast<uint32_t>(held), 0, 0, 0};
  // The literal's indexes that are there, each byte's pixels whole.
  const uint32_t indexes = literalBytes(second, kind);
  const uint32_t there = static_cast<uint32_t>(held) - 2;
  const uint32_t pixels = there >= indexes ? second : kind == RunLengthKind::rle4 ? 2 * there : there;
  return {RunLengthCode::Kind::cut, static_cast<uint32_t>(held), pixels, 0, 0};
}

}  // namespace qv::bitmap
