// Reading the rows of an uncompressed bitmap.
#pragma once

#include "bitmap/byte_source.h"
#include "bitmap/pixel_bytes.h"
#include "bitmap/row_decoders.h"
#include "bitmap/row_order.h"

namespace qv::bitmap {

// How the bytes past the end of the file are made up for rows of format.
EndRule endRuleFor(RowFormat format);

// Reads order.rows rows of order.width pixels with the given decoder, each row
// padded to a multiple of 4 bytes, into the rows order gives; every word of
// the pixel array is written. When the file ends before any pixel data the
// picture is all 0. Past the end of the file the rows are decoded from
// made-up bytes (see pixel_bytes.h).
void readPixelRows(ByteSource& source, const RowDecoder& decoder, const RowOrder& order);

}  // namespace qv::bitmap
