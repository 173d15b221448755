// The colour table of a bitmap of 1, 2, 4 or 8 bits per pixel.
//
// It follows the info header (and any masks): one entry per colour, blue,
// green and red bytes, plus a reserved fourth byte except in an OS/2 core
// file. A pixel of such a bitmap is an index into it.
#pragma once

#include <array>
#include <cstdint>

#include "bitmap/bitmap_header.h"
#include "bitmap/byte_source.h"

namespace qv::bitmap {

// Every index a pixel of up to 8 bits can hold has a colour here: the entries
// the file gives, and entry 0's colour for each index past them, since an
// index without an entry takes entry 0. A lookup therefore never needs a
// bounds test.
struct Palette {
  std::array<uint32_t, 256> colours{};  // pixel words, fourth byte dropped
};

// The number of entries the file holds: the colours-used field when it lies
// between 1 and 2^depth, otherwise 2^depth. The OS/2 core header has no
// colours-used field.
uint32_t paletteEntryCount(const BitmapHeader& header);

// Reads the palette. Entries (and parts of them) the file does not reach are 0.
Palette readPalette(ByteSource& source, const BitmapHeader& header);

}  // namespace qv::bitmap
