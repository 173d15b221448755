// Pictures written by real encoders, ImageMagick and netpbm's ppmtobmp, in
// every bitmap variant they offer, decoded by the reader and by ImageMagick.
// The two decodings must agree but for the documented differences.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "bitmap/bitmap_reader.h"
#include "support/reference_decoding.h"

namespace qv {
namespace {

using testing::ChannelBits;
using testing::kByteChannels;

enum class Source {
  trueColour,       // every pixel its own colour
  trueColourAlpha,  // and an alpha that varies
  twoColours,
  sixteenColours,
  manyColours,  // 200
};

enum class Encoder { imageMagick, ppmToBmp };

struct Variant {
  const char* name;
  Source source;
  Encoder encoder;
  const char* options;  // ImageMagick: options and the output prefix; ppmtobmp: its options
  // What the file must turn out to be, so that a variant the encoder quietly
  // wrote some other way is noticed.
  uint32_t infoSize;
  uint16_t depth;
  uint32_t compression;
  ChannelBits bits = kByteChannels;
  // When set, the reference is ImageMagick's decoding of the same picture
  // written with these options instead of the file itself.
  const char* referenceOptions = nullptr;
};

void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

// ImageMagick's RLE8 writer ends every row with a run of index 0 that reaches
// past the row's end to its padded length, and its own reader then loses the
// last pixels of pictures 1 or 2 pixels wide. The reader drops such runs at
// the row's end, as the format says; its reference is the same picture
// written uncompressed.
constexpr const char* kUncompressedTwin = "-type palette -compress none BMP3:";

// The ImageMagick (6.9) variants: BMP2: writes the 12-byte OS/2 header, BMP3:
// the 40-byte one, BMP: a 108- or 124-byte one. Its 16-bit subtypes written
// as BMP3 are left out: it marks them bit-field compressed but writes no masks
// (and cannot read them back itself).
const Variant kVariants[] = {
    // clang-format off
    {"magick_bmp3_24", Source::trueColour, Encoder::imageMagick, "BMP3:", 40, 24, 0},
    {"magick_bmp2_24", Source::trueColour, Encoder::imageMagick, "BMP2:", 12, 24, 0},
    {"magick_bmp5_24", Source::trueColour, Encoder::imageMagick, "BMP:", 124, 24, 0},
    {"magick_bmp4_24_grey", Source::trueColour, Encoder::imageMagick, "-type grayscale BMP:", 108, 24, 0},
    {"magick_bmp3_32_alpha", Source::trueColourAlpha, Encoder::imageMagick, "-define bmp3:alpha=true BMP3:", 40, 32,
     0},
    {"magick_bmp5_32_alpha", Source::trueColourAlpha, Encoder::imageMagick, "BMP:", 124, 32, 3},
    {"magick_bmp3_1", Source::twoColours, Encoder::imageMagick, "-type palette BMP3:", 40, 1, 0},
    {"magick_bmp2_1", Source::twoColours, Encoder::imageMagick, "-type palette BMP2:", 12, 1, 0},
    {"magick_bmp5_1", Source::twoColours, Encoder::imageMagick, "-type palette BMP:", 124, 1, 0},
    {"magick_bmp4_1_bilevel", Source::trueColour, Encoder::imageMagick, "-type bilevel BMP:", 108, 1, 0},
    {"magick_bmp3_4", Source::sixteenColours, Encoder::imageMagick, "-type palette BMP3:", 40, 4, 0},
    {"magick_bmp2_4", Source::sixteenColours, Encoder::imageMagick, "-type palette BMP2:", 12, 4, 0},
    {"magick_bmp5_4", Source::sixteenColours, Encoder::imageMagick, "-type palette BMP:", 124, 4, 0},
    {"magick_bmp3_8", Source::manyColours, Encoder::imageMagick, "-type palette -compress none BMP3:", 40, 8, 0},
    {"magick_bmp2_8", Source::manyColours, Encoder::imageMagick, "-type palette BMP2:", 12, 8, 0},
    {"magick_bmp5_8", Source::manyColours, Encoder::imageMagick, "-type palette -compress none BMP:", 124, 8, 0},
    {"magick_bmp3_rle8", Source::manyColours, Encoder::imageMagick, "-type palette -compress RLE BMP3:", 40, 8, 1,
     kByteChannels, kUncompressedTwin},
    {"magick_bmp5_rle8", Source::manyColours, Encoder::imageMagick, "-type palette -compress RLE BMP:", 124, 8, 1,
     kByteChannels, kUncompressedTwin},
    {"magick_bmp3_rle8_few_colours", Source::sixteenColours, Encoder::imageMagick, "-type palette -compress RLE BMP3:",
     40, 8, 1, kByteChannels, kUncompressedTwin},
    {"magick_bmp5_rgb565", Source::trueColour, Encoder::imageMagick, "-define bmp:subtype=RGB565 BMP:", 124, 16, 3,
     {5, 6, 5}},
    {"magick_bmp5_rgb555", Source::trueColour, Encoder::imageMagick, "-define bmp:subtype=RGB555 BMP:", 124, 16, 3,
     {5, 5, 5}},
    {"magick_bmp5_argb1555", Source::trueColourAlpha, Encoder::imageMagick, "-define bmp:subtype=ARGB1555 BMP:", 124,
     16, 3, {5, 5, 5}},
    // ImageMagick reads a 4-bit channel as value x 16, as the reader does.
    {"magick_bmp5_argb4444", Source::trueColourAlpha, Encoder::imageMagick, "-define bmp:subtype=ARGB4444 BMP:", 124,
     16, 3},
    // The core header has no masks: the 16 bits are 5-5-5 to both readers.
    {"magick_bmp2_16", Source::trueColour, Encoder::imageMagick, "-define bmp:subtype=RGB555 BMP2:", 12, 16, 0,
     {5, 5, 5}},
    {"ppmtobmp_windows_1", Source::twoColours, Encoder::ppmToBmp, "-windows -bpp=1", 40, 1, 0},
    {"ppmtobmp_windows_4", Source::sixteenColours, Encoder::ppmToBmp, "-windows -bpp=4", 40, 4, 0},
    {"ppmtobmp_windows_8", Source::manyColours, Encoder::ppmToBmp, "-windows -bpp=8", 40, 8, 0},
    {"ppmtobmp_windows_24", Source::trueColour, Encoder::ppmToBmp, "-windows -bpp=24", 40, 24, 0},
    {"ppmtobmp_os2_1", Source::twoColours, Encoder::ppmToBmp, "-os2 -bpp=1", 12, 1, 0},
    {"ppmtobmp_os2_4", Source::sixteenColours, Encoder::ppmToBmp, "-os2 -bpp=4", 12, 4, 0},
    {"ppmtobmp_os2_8", Source::manyColours, Encoder::ppmToBmp, "-os2 -bpp=8", 12, 8, 0},
    {"ppmtobmp_os2_24", Source::trueColour, Encoder::ppmToBmp, "-os2 -bpp=24", 12, 24, 0},
};
// clang-format on

// Widths 1 to 9, 31 and 33 give every row padding at every depth; 24 rows
// leave room for more than 16 colours even one pixel wide. The last size makes
// files larger than the reader's chunk, so rows cross its boundaries.
const struct {
  int width, height;
} kSizes[] = {{1, 24}, {2, 24}, {3, 24}, {4, 24}, {5, 24}, {7, 24}, {8, 24}, {9, 24}, {31, 24}, {33, 24}, {211, 190}};

uint32_t mixed(uint32_t x, uint32_t y) {
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return h ^ (h >> 13);
}

// The source picture, top row first: red, green, blue (and alpha) bytes.
std::vector<uint8_t> sourceSamples(Source source, int width, int height) {
  const bool alpha = source == Source::trueColourAlpha;
  uint32_t colours = 0;
  switch (source) {
    case Source::twoColours: colours = 2; break;
    case Source::sixteenColours: colours = 16; break;
    case Source::manyColours: colours = 200; break;
    default: break;
  }
  std::vector<uint8_t> samples;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t value = mixed(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      // A limited picture: colour k of a fixed set, with the index running
      // through the pixels so that even a tiny picture holds many colours.
      if (colours != 0) value = mixed((static_cast<uint32_t>(y * width + x)) % colours, 12345);
      samples.push_back(static_cast<uint8_t>(value >> 16));
      samples.push_back(static_cast<uint8_t>(value >> 8));
      samples.push_back(static_cast<uint8_t>(value));
      if (alpha) samples.push_back(static_cast<uint8_t>(value >> 24));
    }
  }
  return samples;
}

uint32_t u32At(const std::string& b, size_t at) {
  return uint32_t{static_cast<uint8_t>(b[at])} | uint32_t{static_cast<uint8_t>(b[at + 1])} << 8 |
         uint32_t{static_cast<uint8_t>(b[at + 2])} << 16 | uint32_t{static_cast<uint8_t>(b[at + 3])} << 24;
}

class EncoderComparison : public ::testing::TestWithParam<Variant> {};

TEST_P(EncoderComparison, DecodesLikeImageMagick) {
  const Variant& variant = GetParam();
  if (!testing::haveProgram(testing::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  if (variant.encoder == Encoder::ppmToBmp && !testing::haveProgram(testing::kPpmToBmp)) {
    GTEST_SKIP() << "netpbm is not installed";
  }
  const testing::ScratchFolder scratch;
  for (const auto& size : kSizes) {
    const std::string sizeName = std::to_string(size.width) + " x " + std::to_string(size.height);
    SCOPED_TRACE(sizeName);
    const bool alpha = variant.source == Source::trueColourAlpha;
    const std::string source = scratch.file(alpha ? "source.pam" : "source.ppm");
    const std::string bitmap = scratch.file("picture.bmp");
    const std::string errors = scratch.file("errors.txt");
    testing::writeNetpbm(source, size.width, size.height, sourceSamples(variant.source, size.width, size.height),
                         alpha);
    auto magick = [&](const char* options, const std::string& output) {
      return std::string(testing::kConvert) + " '" + source + "' " + options + "'" + output + "'";
    };
    const std::string command =
        variant.encoder == Encoder::imageMagick
            ? magick(variant.options, bitmap)
            : std::string(testing::kPpmToBmp) + " " + variant.options + " '" + source + "' >'" + bitmap + "'";
    ASSERT_TRUE(testing::runCommand(command, errors)) << command << "\n" << testing::readText(errors);

    const std::string header = testing::readText(bitmap);
    ASSERT_GE(header.size(), size_t{54});
    const uint32_t infoSize = u32At(header, 14);
    ASSERT_EQ(infoSize, variant.infoSize) << "the encoder wrote another header";
    const size_t depthAt = infoSize == 12 ? 24 : 28;
    ASSERT_EQ(static_cast<uint8_t>(header[depthAt]), variant.depth) << "the encoder wrote another depth";
    if (infoSize != 12) {
      ASSERT_EQ(u32At(header, 30), variant.compression) << "the encoder wrote another compression";
    }

    std::string referenceFile = bitmap;
    if (variant.referenceOptions != nullptr) {
      referenceFile = scratch.file("twin.bmp");
      ASSERT_TRUE(testing::runCommand(magick(variant.referenceOptions, referenceFile), errors))
          << testing::readText(errors);
    }
    const auto reference = testing::referenceDecoding(referenceFile, scratch);
    ASSERT_TRUE(reference) << "ImageMagick cannot read the file back";

    PixelImage image;
    ASSERT_EQ(testing::loadFile(bitmap, image), LoadStatus::loaded);
    ASSERT_EQ(image.width, size.width);
    ASSERT_EQ(image.height, size.height);
    EXPECT_EQ("", testing::referenceMismatch(image, *reference, variant.bits));
  }
}

INSTANTIATE_TEST_SUITE_P(AllVariants, EncoderComparison, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& variant) {
                           return std::string(variant.param.name);
                         });

}  // namespace
}  // namespace qv
