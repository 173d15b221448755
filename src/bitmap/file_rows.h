// The rows of an uncompressed bitmap read from its file when the page writer
// asks for them, a band at a time, instead of all at once up front.
//
// The row a band needs lies at a place the header fixes: the pixel data
// begins at dataStart, and file row r (the bottom row first, unless the
// picture is top-down) at r x stride from there, each row padded to a
// multiple of 4 bytes. So any band can be read on its own, in any order and
// on any thread, with one positioned read for several rows. Past the end of
// the file the bytes are made up as the forward reading makes them up
// (pixel_bytes.h), so both give the same rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/palette.h"
#include "bitmap/pixel_bytes.h"
#include "bitmap/pixel_image.h"
#include "bitmap/row_decoders.h"
#include "platform/streams.h"

namespace qv::bitmap {

struct RowPlace {
  uint64_t dataStart = 0;  // the file offset of the first pixel byte
  size_t width = 0;
  size_t rows = 0;
  bool topDown = false;
};

class FileRows final : public RowSource {
 public:
  // The file must stay open as long as the rows are read. The decoder's own
  // palette pointer is not used: the palette is kept here.
  FileRows(const RandomAccessFile& file, const RowPlace& place, const RowDecoder& decoder, const Palette& palette);
  FileRows(const FileRows&) = delete;
  FileRows& operator=(const FileRows&) = delete;

  void decodeRows(int32_t top, int32_t count, uint32_t* dest) const override;

 private:
  // The pixel data bytes [offset, offset + size), read or made up.
  void fetch(uint64_t offset, uint8_t* dest, size_t size) const;
  size_t fileRow(size_t row) const { return place_.topDown ? row : place_.rows - 1 - row; }

  const RandomAccessFile& file_;
  RowPlace place_;
  Palette palette_;
  RowDecoder decoder_;
  EndRule rule_;
  uint64_t stride_ = 0;  // bytes of a row, padding included
  DataEnd end_;          // how the file's pixel data ends
};

}  // namespace qv::bitmap
