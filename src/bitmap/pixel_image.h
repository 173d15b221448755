// The decoded picture.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/large_blocks.h"

namespace qv {

// A band buffer: a large one in huge pages, its words written first by the
// decoding (see LargeBlockAllocator).
using PixelWords = std::vector<uint32_t, LargeBlockAllocator<uint32_t>>;

// The rows of a picture, decoded from the file's bytes when they are asked
// for. The source holds what it reads them from (the open file, or the bytes
// of a pipe), so it can be read as long as the source lives.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Writes the rows top to top + count - 1 (counted from the top, within the
  // picture) into dest, width words a row with no gap. False when the file
  // could not be read (a read error, not its end: a file cut short gives
  // made-up rows). Safe to call from several threads at once.
  virtual bool decodeRows(int32_t top, int32_t count, uint32_t* dest) const = 0;
  // True while the bytes the rows are read from are those read at load.
  // Bytes held in memory cannot change.
  virtual bool stillAsLoaded() const { return true; }
};

// width x height pixel words, decoded a band of rows at a time, so that a
// large picture never has to be held whole. A pixel word holds blue in bits
// 0-7, green in 8-15 and red in 16-23, so colours read as 0xRRGGBB; bits
// 24-31 are always 0. The top row is row 0, whichever order the file stores
// its rows in: the order the page writer walks.
//
// Width and height keep the values the file gives. A picture with pixels has
// a top-down file's height made positive; one with a width or height of 0 or
// below keeps both as given (0 x -5 stays -5, which the page writes as its
// height, with no rows) and has no pixel words and no rows.
struct PixelImage {
  int32_t width = 0;
  int32_t height = 0;
  std::shared_ptr<const RowSource> rowSource;  // set whenever the picture has pixels

  bool hasPixels() const { return width > 0 && height > 0; }

  bool decodeRows(int32_t top, int32_t count, uint32_t* dest) const {
    assert(hasPixels() && rowSource != nullptr && top >= 0 && count >= 0 && top + count <= height);
    return rowSource->decodeRows(top, count, dest);
  }

  // True while the rows still to be read are those of the picture that was
  // loaded: its file has not changed since (see checked_pixel_data.h). A
  // picture without rows reads nothing more.
  bool stillAsLoaded() const { return rowSource == nullptr || rowSource->stillAsLoaded(); }
};

}  // namespace qv
