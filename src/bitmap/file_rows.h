// The rows of an uncompressed bitmap read from its bytes when the page
// writer asks for them, a band at a time, never all at once up front.
//
// The row a band needs lies at a place the header fixes: the pixel data
// begins at dataStart, and file row r (the bottom row first, unless the
// picture is top-down) at r x stride from there, each row padded to a
// multiple of 4 bytes. So any band can be read on its own, in any order and
// on any thread, with one positioned read for several rows. Past the end of
// the file the bytes are made up by the rules of pixel_bytes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitmap/palette.h"
#include "bitmap/pixel_image.h"
#include "bitmap/row_decoders.h"
#include "bitmap/row_place.h"
#include "platform/streams.h"

namespace qv::bitmap {

// The bytes of a row, padding included.
uint64_t rowStride(const RowDecoder& decoder, size_t width);

// The rows of the picture at place in file, which the source keeps open.
// The decoder's own palette pointer is not used: the palette is kept there.
// Nothing when the end of the pixel data (which decides the made-up bytes)
// cannot be read.
std::shared_ptr<const RowSource> fileRows(std::shared_ptr<const RandomAccessFile> file, const RowPlace& place,
                                          const RowDecoder& decoder, const Palette& palette);

}  // namespace qv::bitmap
