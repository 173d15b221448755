/*
 * Turns the packed bytes of a row into pixel words, choosing the format once per call and not once
 * per pixel. The row's byte count comes from bitsPerPixel through bytesFor, while decode steps
 * through the bytes by its own strides, so the two switches must agree for each format. Nothing is
 * kept between calls, so a row can be decoded in stretches that each begin on a byte boundary.
 */
#include "bitmap/row_decoders.h"

namespace qv::bitmap {

namespace {

// Pixels of fewer than 8 bits, most significant bits first. A palette of 256
// entries covers every index, so the lookup needs no test.
template <unsigned kBits>
void decodeIndexes(const uint8_t* bytes, uint32_t* out, size_t count, const Palette& palette) {
  constexpr unsigned kPerByte = 8 / kBits;
  constexpr unsigned kIndexMask = (1u << kBits) - 1;
  size_t i = 0;
  for (; i + kPerByte <= count; i += kPerByte) {
    const unsigned byte = *bytes++;
    for (unsigned k = 0; k < kPerByte; ++k) {
      // With 2 bits the shifts are 6, 4, 2 and 0, so byte 0x1B gives indexes 0, 1, 2, 3.
      out[i + k] = palette.colours[(byte >> (8 - kBits * (k + 1))) & kIndexMask];
    }
  }
  // For 13 one-bit pixels the loop above takes 8 and this part the top 5 bits of the second byte.
  // When count fills its last byte, no further byte is read.
  if (i < count) {
    // The row's last byte, only partly used; its low bits are no pixel.
    const unsigned byte = *bytes;
    for (unsigned k = 0; i < count; ++k, ++i) {
      out[i] = palette.colours[(byte >> (8 - kBits * (k + 1))) & kIndexMask];
    }
  }
}

}  // namespace

unsigned RowDecoder::bitsPerPixel() const {
  switch (format) {
    case RowFormat::index1: return 1;
    case RowFormat::index2: return 2;
    case RowFormat::index4: return 4;
    case RowFormat::index8: return 8;
    case RowFormat::masked16: return 16;
    case RowFormat::bgr24:
    case RowFormat::masked24: return 24;
    case RowFormat::masked32:
    case RowFormat::bgrx32: return 32;
  }
  return 24;
}

void RowDecoder::decode(const uint8_t* bytes, uint32_t* out, size_t count) const {
  switch (format) {
    case RowFormat::index1: decodeIndexes<1>(bytes, out, count, *palette); return;
    case RowFormat::index2: decodeIndexes<2>(bytes, out, count, *palette); return;
    case RowFormat::index4: decodeIndexes<4>(bytes, out, count, *palette); return;
    case RowFormat::index8:
      for (size_t i = 0; i < count; ++i) out[i] = palette->colours[bytes[i]];
      return;
    case RowFormat::masked16:
      for (size_t i = 0; i < count; ++i, bytes += 2) {
        // Built byte by byte, so neither alignment nor the machine's byte order matters: 0x1F,
        // 0xF8 gives 0xF81F.
        out[i] = channels.wordOf(uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8));
      }
      return;
    case RowFormat::bgr24:
      for (size_t i = 0; i < count; ++i, bytes += 3) {
        out[i] = uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16);
      }
      return;
    case RowFormat::masked24:
      for (size_t i = 0; i < count; ++i, bytes += 3) {
        out[i] = channels.wordOf(uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16));
      }
      return;
    case RowFormat::masked32:
      for (size_t i = 0; i < count; ++i, bytes += 4) {
        // Widened before shifting: a byte promoted to int and shifted by 24 could reach the sign
        // bit.
        out[i] = channels.wordOf(uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
                                 (uint32_t{bytes[3]} << 24));
      }
      return;
    case RowFormat::bgrx32:
      // Blue, green, red and a fourth byte that is no part of the colour.
      for (size_t i = 0; i < count; ++i, bytes += 4) {
        out[i] = uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16);
      }
      return;
  }
}

}  // namespace qv::bitmap
