// Hand-made files for what no encoder writes: cut files, odd sizes, indexes
// without a palette entry, unusual headers and compressions.
#include "bitmap/bitmap_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bitmap/byte_source.h"
#include "platform/files.h"
#include "support/bitmap_writer.h"
#include "support/loaded_bitmap.h"
#include "support/reference_decoding.h"

namespace qv {
namespace {

using testing::bottomRowFirst;
using testing::cutAfter;
using testing::HandMadeBitmap;
using testing::loadAs;
using testing::loadBytes;
using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;

// An RLE8 bitmap of width x 1 pixels of two colours, black and red, with
// the given codes.
HandMadeBitmap blackAndRedRle8(int32_t width, std::vector<uint8_t> codes) {
  HandMadeBitmap file;
  file.width = width;
  file.height = 1;
  file.depth = 8;
  file.compression = 1;
  file.palette = {0x000000, 0xFF0000};
  file.coloursUsed = 2;
  file.pixelData = std::move(codes);
  return file;
}

// A 16-bit 5-5-5 value as a pixel word: each channel times 8.
uint32_t word555(uint32_t v) { return (((v >> 10) & 31) * 8) << 16 | (((v >> 5) & 31) * 8) << 8 | (v & 31) * 8; }

// Palette entries that are easy to tell apart; entry 0 is not black, so a
// pixel that takes entry 0 differs from one left at 0.
std::vector<uint32_t> paletteOf(size_t count, uint32_t base) {
  std::vector<uint32_t> entries;
  for (uint32_t i = 0; i < count; ++i) entries.push_back(base + i);
  return entries;
}

// The signature test reads the first two bytes, and the reader then gets the
// whole file from the same opening, those two bytes first, in pieces of any
// size (a read may give fewer bytes than asked; none is the end).
TEST(Signature, OnlyTheExactTwoBytesBMPassAndTheFileIsReadWhole) {
  const std::string withSize("BM\x36\0\0\0", 6);  // the signature and the start of the file size
  const struct {
    std::string content;
    bool expected;
  } cases[] = {
      // clang-format off
      {"BM", true},   {withSize, true}, {"", false},  {"B", false},   {"B\n", false},
      {"bm", false},  {"Bm", false},          {"MB", false}, {" BM", false}, {"\nBM", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
      SCOPED_TRACE("content \"" + c.content + "\", pieces of " + std::to_string(piece));
      BitmapInput input(
          std::make_unique<MemoryReader>(reinterpret_cast<const uint8_t*>(c.content.data()), c.content.size()));
      EXPECT_EQ(input.hasSignature(), c.expected);
      std::string again;
      std::vector<uint8_t> buffer(piece);
      for (size_t got; (got = input.read(buffer.data(), piece).count) > 0;) {
        again.append(reinterpret_cast<const char*>(buffer.data()), got);
      }
      EXPECT_EQ(again, c.content);
      EXPECT_EQ(input.read(buffer.data(), piece).count, 0u) << "read again after its end";
    }
  }
}

// A FIFO can be opened and read only once: the signature test and the
// reading share that opening and draw the picture of the bytes written into it.
TEST(Signature, AFifoIsReadThroughOneOpening) {
  const testing::ScratchFolder scratch;
  const std::string fifo = scratch.file("piped.bmp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  HandMadeBitmap file;
  file.width = 70;  // rows of 210 bytes and 2 of padding, past the pipe's buffer in all
  file.height = 400;
  for (size_t i = 0; i < 212 * 400; ++i) file.pixelData.push_back(static_cast<uint8_t>(i * 7 + i / 212));
  const Bytes bytes = file.bytes();
  std::thread writer([&] {
    std::ofstream(fifo, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  });
  std::unique_ptr<ByteReader> reader = openFileForReading(fifo.c_str());
  ASSERT_TRUE(reader);
  auto input = std::make_unique<BitmapInput>(std::move(reader));
  EXPECT_TRUE(input->hasSignature());
  PixelImage image;
  EXPECT_EQ(loadBitmap(std::move(input), image), LoadStatus::loaded);
  writer.join();
  EXPECT_EQ(testing::allRows(image), loadBytes(bytes).words);
}

// Two rows per case, each padded to a multiple of 4 bytes with 0xEE, which
// would show up as a colour if a row were misread.
TEST(RowLayout, EveryDepthFindsItsRowsAndDropsThePadding) {
  const std::vector<uint32_t> sixteen = paletteOf(16, 0x400000);
  const std::vector<uint32_t> four = paletteOf(4, 0x400000);
  const std::vector<uint32_t> two = paletteOf(2, 0x400000);
  auto e = [](uint32_t i) { return 0x400000 + i; };
  const struct {
    const char* name;
    uint16_t depth;
    int32_t width;
    std::vector<uint32_t> palette;
    Bytes data;  // row 0, then row 1
    Words expected;
  } cases[] = {
      // clang-format off
      {"24 bits, width 1: 3 used of 4", 24, 1, {}, {1, 2, 3, 0xEE, 4, 5, 6, 0xEE}, {0x030201, 0x060504}},
      {"24 bits, width 2: 6 used of 8", 24, 2, {},
       {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE},
       {0x030201, 0x060504, 0x090807, 0x0C0B0A}},
      {"24 bits, width 4: 12 used of 12", 24, 4, {},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
       {0x030201, 0x060504, 0x090807, 0x0C0B0A, 0x0F0E0D, 0x121110, 0x151413, 0x181716}},
      {"16 bits, width 1: 2 used of 4", 16, 1, {}, {0xFF, 0x7F, 0xEE, 0xEE, 0x1F, 0x00, 0xEE, 0xEE},
       {0xF8F8F8, 0x0000F8}},
      {"16 bits, width 2: 4 used of 4", 16, 2, {}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x21, 0x04},
       {0xF80000, 0x00F800, 0x0000F8, 0x080808}},
      {"16 bits, width 3: 6 used of 8", 16, 3, {},
       {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xEE, 0xEE, 0x21, 0x04, 0xFF, 0x7F, 0x00, 0x00, 0xEE, 0xEE},
       {0xF80000, 0x00F800, 0x0000F8, 0x080808, 0xF8F8F8, 0}},
      {"32 bits, width 1: 4 used of 4", 32, 1, {}, {0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0x00},
       {0x302010, 0x605040}},
      {"8 bits, width 1: 1 used of 4", 8, 1, sixteen, {3, 0xEE, 0xEE, 0xEE, 4, 0xEE, 0xEE, 0xEE}, {e(3), e(4)}},
      {"8 bits with 16 entries, width 5: a byte a pixel, 5 used of 8", 8, 5, sixteen,
       {1, 2, 3, 4, 15, 0xEE, 0xEE, 0xEE, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE},
       {e(1), e(2), e(3), e(4), e(15), e(5), e(6), e(7), e(8), e(9)}},
      {"4 bits, width 1: high half of 1 byte of 4", 4, 1, sixteen, {0x3E, 0xEE, 0xEE, 0xEE, 0x4E, 0xEE, 0xEE, 0xEE},
       {e(3), e(4)}},
      {"4 bits, width 3: 2 used of 4", 4, 3, sixteen, {0x12, 0x3E, 0xEE, 0xEE, 0x45, 0x6E, 0xEE, 0xEE},
       {e(1), e(2), e(3), e(4), e(5), e(6)}},
      {"4 bits, width 8: 4 used of 4", 4, 8, sixteen, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
       {e(0), e(1), e(2), e(3), e(4), e(5), e(6), e(7), e(8), e(9), e(10), e(11), e(12), e(13), e(14), e(15)}},
      {"4 bits, width 9: 5 used of 8", 4, 9, sixteen,
       {0x01, 0x23, 0x45, 0x67, 0x8E, 0xEE, 0xEE, 0xEE, 0xFE, 0xDC, 0xBA, 0x98, 0x7E, 0xEE, 0xEE, 0xEE},
       {e(0), e(1), e(2), e(3), e(4), e(5), e(6), e(7), e(8), e(15), e(14), e(13), e(12), e(11), e(10), e(9), e(8),
        e(7)}},
      {"2 bits, width 5: 2 used of 4", 2, 5, four, {0x1B, 0x7F, 0xEE, 0xEE, 0xE4, 0xBF, 0xEE, 0xEE},
       {e(0), e(1), e(2), e(3), e(1), e(3), e(2), e(1), e(0), e(2)}},
      {"1 bit, width 9: 2 used of 4", 1, 9, two, {0xA5, 0x7F, 0xEE, 0xEE, 0x0F, 0x80, 0xEE, 0xEE},
       {e(1), e(0), e(1), e(0), e(0), e(1), e(0), e(1), e(0), e(0), e(0), e(0), e(0), e(1), e(1), e(1), e(1), e(1)}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandMadeBitmap file;
    file.width = c.width;
    file.height = 2;
    file.depth = c.depth;
    file.palette = c.palette;
    file.coloursUsed = static_cast<uint32_t>(c.palette.size());
    file.pixelData = c.data;
    const auto loaded = loadBytes(file.bytes());
    ASSERT_EQ(loaded.status, LoadStatus::loaded);
    EXPECT_EQ(loaded.image.width, c.width);
    EXPECT_EQ(loaded.image.height, 2);
    EXPECT_EQ(bottomRowFirst(loaded.image), c.expected);
  }
}

// Pixels of a file that ends early, by where it ends (counted in bytes of
// pixel data). Once a byte has been read the last one read repeats, padding
// bytes included; a 16-bit value the file ends inside keeps the high byte of
// the value before it; 32-bit data not covered is 0; before the first byte
// of pixel data everything is 0.
TEST(FileEndsEarly, MissingPixelsRepeatTheLastValueRead) {
  HandMadeBitmap rgb24;
  rgb24.width = 2;
  rgb24.height = 2;
  rgb24.pixelData = {1, 2, 3, 4, 5, 6, 0xE1, 0xE2, 7, 8, 9, 10, 11, 12, 0xE3, 0xE4};

  HandMadeBitmap rgb16;
  rgb16.depth = 16;
  rgb16.height = 3;
  rgb16.pixelData = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x1A, 0xF0, 0x0E, 0x11, 0x22, 0x33, 0x44};

  HandMadeBitmap rgb32;
  rgb32.depth = 32;
  rgb32.width = 2;
  rgb32.pixelData = {0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0xFF};

  HandMadeBitmap index8;
  index8.depth = 8;
  index8.width = 3;
  index8.height = 2;
  index8.palette = paletteOf(20, 0x100000);
  index8.coloursUsed = 20;
  index8.pixelData = {5, 6, 7, 0xEE, 8, 9, 10, 0xEE};
  auto p = [](uint32_t i) { return 0x100000 + i; };

  HandMadeBitmap index4;
  index4.depth = 4;
  index4.width = 3;
  index4.height = 2;
  index4.palette = paletteOf(16, 0x200000);
  index4.coloursUsed = 16;
  index4.pixelData = {0x12, 0x3F, 0xAB, 0xCD, 0x45, 0x6F, 0x00, 0x00};
  auto q = [](uint32_t i) { return 0x200000 + i; };

  const struct {
    const char* name;
    const HandMadeBitmap& file;
    size_t pixelBytes;
    Words expected;
  } cases[] = {
      // clang-format off
      {"24 bits, no pixel byte", rgb24, 0, {0, 0, 0, 0}},
      {"24 bits, one byte: it fills every channel", rgb24, 1, {0x010101, 0x010101, 0x010101, 0x010101}},
      {"24 bits, inside the second pixel", rgb24, 4, {0x030201, 0x040404, 0x040404, 0x040404}},
      {"24 bits, inside the padding", rgb24, 7, {0x030201, 0x060504, 0xE1E1E1, 0xE1E1E1}},
      {"24 bits, after the first row", rgb24, 8, {0x030201, 0x060504, 0xE2E2E2, 0xE2E2E2}},
      {"24 bits, inside the last row", rgb24, 11, {0x030201, 0x060504, 0x090807, 0x090909}},
      {"24 bits, only the last padding missing", rgb24, 14, {0x030201, 0x060504, 0x090807, 0x0C0B0A}},
      {"16 bits, no pixel byte", rgb16, 0, {0, 0, 0}},
      {"16 bits, one byte: high byte 0", rgb16, 1, {word555(0x0034), word555(0x0034), word555(0x0034)}},
      {"16 bits, half the padding value", rgb16, 3, {word555(0x1234), word555(0x1278), word555(0x1278)}},
      {"16 bits, after the first row: the padding value", rgb16, 4,
       {word555(0x1234), word555(0x5678), word555(0x5678)}},
      {"16 bits, half the second pixel", rgb16, 5, {word555(0x1234), word555(0x56BC), word555(0x56BC)}},
      {"32 bits, no pixel byte", rgb32, 0, {0, 0}},
      {"32 bits, three bytes of the first pixel", rgb32, 3, {0x302010, 0}},
      {"32 bits, one byte of the second pixel", rgb32, 5, {0x302010, 0x000040}},
      {"32 bits, two bytes of the second pixel", rgb32, 6, {0x302010, 0x005040}},
      {"8 bits, no pixel byte: 0, not entry 0", index8, 0, {0, 0, 0, 0, 0, 0}},
      {"8 bits, two bytes", index8, 2, {p(5), p(6), p(6), p(6), p(6), p(6)}},
      {"8 bits, the padding byte repeats and has no entry", index8, 4, {p(5), p(6), p(7), p(0), p(0), p(0)}},
      {"4 bits, one byte: both halves repeat", index4, 1, {q(1), q(2), q(1), q(1), q(2), q(1)}},
      {"4 bits, two bytes", index4, 2, {q(1), q(2), q(3), q(3), q(15), q(3)}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes whole = c.file.bytes();
    const size_t headers = whole.size() - c.file.pixelData.size();
    const auto loaded = loadBytes(cutAfter(whole, headers + c.pixelBytes));
    ASSERT_EQ(loaded.status, LoadStatus::loaded);
    EXPECT_EQ(bottomRowFirst(loaded.image), c.expected);
  }
}

// Header fields the file does not reach are 0. A file cut before the depth
// has depth 0, which has no decoding; one cut after it is an empty picture
// of the size it gives (compression 0 where that field is missing).
TEST(FileEndsEarly, InsideTheHeadersFieldsNotReachedAreZero) {
  HandMadeBitmap file;
  file.width = 2;
  file.height = 2;
  file.pixelData.assign(16, 0x55);
  const Bytes whole = file.bytes();
  const struct {
    size_t length;
    LoadStatus status;
    int32_t width, height;
    size_t pixelWords;
  } cases[] = {
      // clang-format off
      {0, LoadStatus::cannotDraw, 0, 0, 0},    {1, LoadStatus::cannotDraw, 0, 0, 0},
      {14, LoadStatus::cannotDraw, 0, 0, 0},   {19, LoadStatus::cannotDraw, 0, 0, 0},
      {24, LoadStatus::cannotDraw, 0, 0, 0},  {28, LoadStatus::cannotDraw, 0, 0, 0},
      {29, LoadStatus::loaded, 2, 2, 4},
      {30, LoadStatus::loaded, 2, 2, 4},       {53, LoadStatus::loaded, 2, 2, 4},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE("cut after " + std::to_string(c.length) + " bytes");
    const auto loaded = loadBytes(cutAfter(whole, c.length));
    ASSERT_EQ(loaded.status, c.status);
    EXPECT_EQ(loaded.image.width, c.width);
    EXPECT_EQ(loaded.image.height, c.height);
    EXPECT_EQ(loaded.words, Words(c.pixelWords, 0));
  }
}

TEST(FileEndsEarly, InsideThePaletteOrTheGapNoPixelIsRead) {
  HandMadeBitmap index8;
  index8.depth = 8;
  index8.width = 2;
  index8.palette = paletteOf(20, 0x112233);
  index8.coloursUsed = 20;
  index8.pixelData = {1, 2, 0, 0};
  const size_t paletteStart = 54;
  EXPECT_EQ(loadBytes(cutAfter(index8.bytes(), paletteStart + 10)).words, Words(2, 0));

  HandMadeBitmap gapped;
  gapped.gap.assign(10, 0x77);
  gapped.pixelData = {1, 2, 3, 0};
  EXPECT_EQ(loadBytes(cutAfter(gapped.bytes(), 54 + 5)).words, Words{0});

  // A run-length picture starts as palette entry 0, so a cut palette shows:
  // the entry's bytes that the file does not reach are 0.
  HandMadeBitmap rle = index8;
  rle.compression = 1;
  rle.pixelData = {2, 1, 0, 1};
  EXPECT_EQ(loadBytes(cutAfter(rle.bytes(), paletteStart + 2)).words, Words(2, 0x002233));
  EXPECT_EQ(loadBytes(cutAfter(rle.bytes(), paletteStart)).words, Words(2, 0));
}

// A picture without rows or columns keeps its header values and has no
// pixel words; one of more pixels than a run takes is refused, not cut down.
TEST(PictureSize, EmptyPicturesLoadAndOversizedOnesAreRefused) {
  const struct {
    int32_t width, height;
    LoadStatus status;
    int32_t storedWidth, storedHeight;
  } cases[] = {
      {0, 5, LoadStatus::loaded, 0, 5},
      {5, 0, LoadStatus::loaded, 5, 0},
      {0, 0, LoadStatus::loaded, 0, 0},
      {-3, 2, LoadStatus::loaded, -3, 2},
      {-3, -2, LoadStatus::loaded, -3, -2},
      {0, -5, LoadStatus::loaded, 0, -5},
      {INT32_MIN, 1, LoadStatus::loaded, INT32_MIN, 1},
      {1, INT32_MIN, LoadStatus::tooLarge, 0, 0},
      {INT32_MAX, INT32_MAX, LoadStatus::tooLarge, 0, 0},
      {(1 << 15) + 1, 1 << 15, LoadStatus::tooLarge, 0, 0},
      {1 << 15, -((1 << 15) + 1), LoadStatus::tooLarge, 0, 0},
      {1, (1 << 30) + 1, LoadStatus::tooLarge, 0, 0},
      // Each side counts as at least 1: a picture of no columns still has its rows.
      {0, INT32_MAX, LoadStatus::tooLarge, 0, 0},
      {INT32_MAX, 0, LoadStatus::tooLarge, 0, 0},
      {-7, -((1 << 30) + 1), LoadStatus::tooLarge, 0, 0},
      {0, 1 << 30, LoadStatus::loaded, 0, 1 << 30},
      {-(1 << 30), 1 << 30, LoadStatus::loaded, -(1 << 30), 1 << 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    HandMadeBitmap file;
    file.width = c.width;
    file.height = c.height;
    file.pixelData = {1, 2, 3, 0};
    const auto loaded = loadBytes(file.bytes());
    EXPECT_EQ(loaded.status, c.status);
    EXPECT_EQ(loaded.image.width, c.storedWidth);
    EXPECT_EQ(loaded.image.height, c.storedHeight);
    EXPECT_TRUE(loaded.words.empty());
  }
}

// An index without a palette entry takes entry 0: at the count and above it.
TEST(PaletteIndex, IndexesWithoutAnEntryTakeEntryZero) {
  auto e = [](uint32_t i) { return 0x500000 + i; };
  const struct {
    const char* name;
    uint16_t depth;
    uint32_t entries;
    Bytes row;
    Words expected;
  } cases[] = {
      {"8 bits, 200 entries", 8, 200, {200, 199, 255, 0}, {e(0), e(199), e(0)}},
      {"8 bits, 20 entries", 8, 20, {20, 19, 21, 0}, {e(0), e(19), e(0)}},
      {"4 bits, 5 entries", 4, 5, {0x54, 0xF0, 0, 0}, {e(0), e(4), e(0)}},
      {"2 bits, 3 entries", 2, 3, {0xE4, 0, 0, 0}, {e(0), e(2), e(1)}},
      {"1 bit, 1 entry", 1, 1, {0x40, 0, 0, 0}, {e(0), e(0), e(0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandMadeBitmap file;
    file.depth = c.depth;
    file.width = 3;
    file.palette = paletteOf(c.entries, 0x500000);
    file.coloursUsed = c.entries;
    file.pixelData = c.row;
    const auto loaded = loadBytes(file.bytes());
    ASSERT_EQ(loaded.status, LoadStatus::loaded);
    EXPECT_EQ(loaded.words, c.expected);
  }
}

// The palette holds the colours-used count of entries when that lies between
// 1 and 2^depth, else 2^depth. Here bfOffBits is 0, so only the count tells
// where the pixel data starts: a wrong count would read palette bytes as
// pixels, or pixels as palette.
TEST(PaletteSize, ColoursUsedCountsOnlyWithinTheDepth) {
  const struct {
    uint16_t depth;
    uint32_t coloursUsed;
    uint32_t entriesInFile;
    uint8_t pixelOne;  // a row whose first pixel is index 1
  } cases[] = {
      // clang-format off
      {1, 0, 2, 0x80},    {1, 1, 1, 0x00},    {1, 3, 2, 0x80},        {2, 0, 4, 0x40},
      {2, 9, 4, 0x40},    {4, 0, 16, 0x10},   {4, 5, 5, 0x10},        {4, 20, 16, 0x10},
      {8, 0, 256, 0x01},  {8, 16, 16, 0x01},  {8, 200, 200, 0x01},    {8, 300, 256, 0x01},
      {8, 0xFFFFFFFF, 256, 0x01},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth) + ", colours used " + std::to_string(c.coloursUsed));
    HandMadeBitmap file;
    file.depth = c.depth;
    file.coloursUsed = c.coloursUsed;
    file.palette = paletteOf(c.entriesInFile, 0x600000);
    file.pixelDataOffset = 0;
    file.pixelData = {c.pixelOne, 0, 0, 0};
    const auto loaded = loadBytes(file.bytes());
    ASSERT_EQ(loaded.status, LoadStatus::loaded);
    EXPECT_EQ(loaded.words, Words{c.entriesInFile > 1 ? 0x600001u : 0x600000u});
  }
}

TEST(Compression, OnlyDecodingsThatFitTheDepthAreDrawn) {
  const struct {
    uint16_t depth;
    uint32_t compression;
  } refused[] = {
      // clang-format off
      {24, 4},  {24, 5},  {8, 7},  {24, 11}, {32, 0x80000000u}, {4, 1},  {8, 2},
      {24, 1},  {24, 2},  {8, 3},  {1, 3},   {24, 6}, {4, 6},
      {0, 0},   {3, 0},   {5, 0},  {6, 0},   {7, 0},            {9, 0},  {15, 0},
  };
  // clang-format on
  for (const auto& c : refused) {
    SCOPED_TRACE("depth " + std::to_string(c.depth) + ", compression " + std::to_string(c.compression));
    HandMadeBitmap file;
    file.depth = c.depth;
    file.compression = c.compression;
    file.pixelData.assign(16, 0);
    const auto loaded = loadBytes(file.bytes());
    EXPECT_EQ(loaded.status, LoadStatus::cannotDraw);
    EXPECT_EQ(loaded.image.width, 0);
    EXPECT_TRUE(loaded.words.empty());
  }
}

// Depths 17 to 24 take 3 bytes a pixel, depths above 24 take 4; neither has
// a fourth byte in the pixel word.
TEST(Compression, UnusualTrueColourDepthsReadWholeBytes) {
  const struct {
    uint16_t depth;
    Words expected;
  } cases[] = {
      {17, {0x030201, 0x060504}}, {23, {0x030201, 0x060504}}, {25, {0x030201, 0x070605}},
      {31, {0x030201, 0x070605}}, {48, {0x030201, 0x070605}}, {64, {0x030201, 0x070605}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth));
    HandMadeBitmap file;
    file.depth = c.depth;
    file.width = 2;
    file.pixelData = {1, 2, 3, 4, 5, 6, 7, 8};
    const auto loaded = loadBytes(file.bytes());
    ASSERT_EQ(loaded.status, LoadStatus::loaded);
    EXPECT_EQ(loaded.words, c.expected);
  }
}

// Channel masks from every place a file can give them, and what a channel of
// n bits becomes. bfOffBits is 0 throughout: the reader must know by itself
// where the masks end and the pixels begin.
TEST(BitFields, MasksCutTheChannelsAndScaleThemToEightBits) {
  const struct {
    const char* name;
    uint32_t infoSize;
    uint32_t compression;
    uint16_t depth;
    std::vector<uint32_t> masks;
    uint32_t value;
    uint32_t expected;
  } cases[] = {
      // clang-format off
      {"no masks, 16 bits: 5-5-5", 40, 0, 16, {}, 0x7FFF, 0xF8F8F8},
      {"no masks, 16 bits: only bit 15 set", 40, 0, 16, {}, 0x8000, 0},
      {"no masks, 32 bits: the fourth byte dropped", 40, 0, 32, {}, 0xFF302010, 0x302010},
      {"5-6-5 after a 40-byte header", 40, 3, 16, {0xF800, 0x07E0, 0x001F}, 0xFFFF, 0xF8FCF8},
      {"5-6-5, green alone", 40, 3, 16, {0xF800, 0x07E0, 0x001F}, 0x07E0, 0x00FC00},
      {"4-4-4 and alpha after a 40-byte header", 40, 6, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0xF123, 0x102030},
      {"a channel without bits is 0", 40, 3, 16, {0x7C00, 0x03E0, 0}, 0x7FFF, 0xF8F800},
      {"8-bit channels anywhere, 52-byte header", 52, 3, 32, {0xFF000000, 0x00000FF0, 0x00FF0000}, 0xAABBCCDD,
       0xAACDBB},
      {"10-bit channels shift right, 56-byte header", 56, 3, 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
       0x3FF00000 | (0x200 << 10) | 0x3, 0xFF8000},
      {"1-bit channels, 108-byte header", 108, 3, 16, {0x8000, 0x0001, 0, 0}, 0x8001, 0x808000},
      {"32-bit masks, 124-byte header", 124, 3, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0x80302010, 0x302010},
      // 24 bits: a little-endian value of three bytes (the fourth is the row's padding).
      {"24 bits, the plain masks after a 40-byte header", 40, 3, 24, {0xFF0000, 0xFF00, 0xFF}, 0xEE302010, 0x302010},
      {"24 bits, red and blue swapped, 124-byte header", 124, 3, 24, {0xFF, 0xFF00, 0xFF0000, 0}, 0xEE302010,
       0x102030},
      {"24 bits, 5-6-5 in the low bytes, 56-byte header", 56, 3, 24, {0xF800, 0x07E0, 0x001F, 0}, 0xEE00FFFF,
       0xF8FCF8},
      {"masks of an uncompressed file are not used, 32 bits", 124, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0}, 0xFF302010,
       0x302010},
      {"masks of an uncompressed file are not used, 16 bits", 124, 0, 16, {0xF800, 0x07E0, 0x001F, 0}, 0xFFFF,
       0xF8F8F8},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandMadeBitmap file;
    file.infoSize = c.infoSize;
    file.depth = c.depth;
    file.compression = c.compression;
    file.masks = c.masks;
    file.pixelDataOffset = 0;
    file.pixelData = {static_cast<uint8_t>(c.value), static_cast<uint8_t>(c.value >> 8),
                      static_cast<uint8_t>(c.value >> 16), static_cast<uint8_t>(c.value >> 24)};
    if (c.infoSize == 40 && c.compression == 0) file.masks.clear();
    const auto loaded = loadBytes(file.bytes());
    ASSERT_EQ(loaded.status, LoadStatus::loaded);
    EXPECT_EQ(loaded.words, Words{c.expected});
  }
}

// A 24-bit file marked bit-field compressed with the plain masks after its
// 40-byte header, as some tools write a true-colour picture: its rows are
// those of an uncompressed 24-bit file (padding included) and draw the same
// picture, the one ImageMagick reads from it.
TEST(BitFields, TwentyFourBitRowsDrawLikeTheirUncompressedTwin) {
  HandMadeBitmap plain;
  plain.width = 5;
  plain.height = 3;
  for (uint8_t row = 0; row < 3; ++row) {
    for (uint8_t x = 0; x < 15; ++x) plain.pixelData.push_back(static_cast<uint8_t>(row * 80 + x * 5 + 1));
    plain.pixelData.push_back(0xEE);
  }
  HandMadeBitmap masked = plain;
  masked.compression = 3;
  masked.masks = {0xFF0000, 0xFF00, 0xFF};
  const auto expected = loadBytes(plain.bytes());
  const auto loaded = loadBytes(masked.bytes());
  ASSERT_EQ(loaded.status, LoadStatus::loaded);
  EXPECT_EQ(loaded.image.width, 5);
  EXPECT_EQ(loaded.image.height, 3);
  EXPECT_EQ(loaded.words, expected.words);
  EXPECT_EQ(loaded.words.at(5), 0x5B5651u);  // row 1 starts at byte 16: blue 0x51, green 0x56, red 0x5B

  if (!testing::haveProgram(testing::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  const testing::ScratchFolder scratch;
  const std::string path = scratch.file("masked24.bmp");
  const Bytes bytes = masked.bytes();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto reference = testing::referenceDecoding(path, scratch);
  ASSERT_TRUE(reference) << "ImageMagick cannot read the file";
  PixelImage image;
  ASSERT_EQ(testing::loadFile(path, image), LoadStatus::loaded);
  EXPECT_EQ("", testing::referenceMismatch(image, *reference, testing::kByteChannels));
}

// One 4-bit picture behind every header size there is, with bfOffBits 0 so
// that nothing but the header size says where the palette and the pixels
// are. A size the reader does not know counts as 40: here 64- and 16-byte
// size fields over a 40-byte header.
TEST(HeaderSize, EveryKnownSizeIsHonoured) {
  const struct {
    uint32_t infoSize;
    std::optional<uint32_t> sizeField;
  } cases[] = {
      {12, {}}, {40, {}}, {52, {}}, {56, {}}, {108, {}}, {124, {}}, {40, 64}, {40, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("header of " + std::to_string(c.infoSize) + " bytes, size field " +
                 std::to_string(c.sizeField.value_or(c.infoSize)));
    HandMadeBitmap file;
    file.infoSize = c.infoSize;
    file.infoSizeField = c.sizeField;
    file.pixelDataOffset = 0;
    file.depth = 4;
    file.width = 3;
    file.height = 2;
    file.palette = paletteOf(16, 0x700000);
    file.pixelData = {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0};
    const auto loaded = loadBytes(file.bytes());
    ASSERT_EQ(loaded.status, LoadStatus::loaded);
    EXPECT_EQ(bottomRowFirst(loaded.image), (Words{0x700001, 0x700002, 0x700003, 0x700004, 0x700005, 0x700006}));
  }
}

TEST(HeaderSize, TheCoreHeaderHasSixteenBitSizes) {
  HandMadeBitmap file;
  file.infoSize = 12;
  file.depth = 24;
  file.width = 0x0102;
  file.height = 1;
  file.pixelData.assign(0x0102 * 3 + 2, 9);
  const auto loaded = loadBytes(file.bytes());
  ASSERT_EQ(loaded.status, LoadStatus::loaded);
  EXPECT_EQ(loaded.image.width, 0x0102);
  EXPECT_EQ(loaded.words, Words(0x0102, 0x090909));
}

// bfOffBits ahead of what was read skips the bytes in between; one that
// points back into the headers means the pixel data follows at once.
TEST(PixelDataOffset, HonouredOnlyWhenItLiesAhead) {
  const struct {
    const char* name;
    std::vector<uint8_t> gap;
    std::optional<uint32_t> offset;
    Words expected;
  } cases[] = {
      {"a gap of five bytes", {0x77, 0x77, 0x77, 0x77, 0x77}, {}, {0x030201}},
      {"no gap, offset 0", {}, 0, {0x030201}},
      {"no gap, offset inside the header", {}, 20, {0x030201}},
      {"offset past the end of the file", {}, 1000, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandMadeBitmap file;
    file.gap = c.gap;
    if (c.offset) file.pixelDataOffset = c.offset;
    file.pixelData = {1, 2, 3, 0};
    EXPECT_EQ(loadBytes(file.bytes()).words, c.expected);
  }
}

// A negative height stores the top row first, a positive one the bottom row
// first; either way the picture comes out top row first, with a positive
// height.
TEST(TopDown, NegativeHeightIsDrawnUpright) {
  HandMadeBitmap rgb;
  rgb.height = -3;
  rgb.pixelData = {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0};
  HandMadeBitmap index4 = rgb;
  index4.depth = 4;
  index4.palette = {0, 0x010101, 0x020202, 0x030303};
  index4.coloursUsed = 4;
  index4.pixelData = {0x10, 0, 0, 0, 0x20, 0, 0, 0, 0x30, 0, 0, 0};
  for (const HandMadeBitmap* file : {&rgb, &index4}) {
    auto loaded = loadBytes(file->bytes());
    ASSERT_EQ(loaded.status, LoadStatus::loaded);
    EXPECT_EQ(loaded.image.height, 3);
    EXPECT_EQ(loaded.words, (Words{0x010101, 0x020202, 0x030303}));
    HandMadeBitmap bottomUp = *file;
    bottomUp.height = 3;
    EXPECT_EQ(loadBytes(bottomUp.bytes()).words, (Words{0x030303, 0x020202, 0x010101}));
  }
}

TEST(Palette, TheReservedByteIsNoPartOfTheColour) {
  HandMadeBitmap file;
  file.depth = 8;
  file.width = 2;
  file.palette = {0xFF102030, 0x80405060};
  file.coloursUsed = 2;
  file.pixelData = {0, 1, 0, 0};
  EXPECT_EQ(loadBytes(file.bytes()).words, (Words{0x102030, 0x405060}));
}

// The file reader behind the stream makes a system call per read, so the
// reader must never ask for small pieces; and rows, values and codes that
// cross the boundaries of its chunks must come out whole. Both files here are
// larger than a chunk, with rows that do not divide it.
// The file is read as a pipe is, front to back.
class RecordingReader final : public ByteReader {
 public:
  RecordingReader(const Bytes& bytes, size_t& smallest, uint64_t& handedOut)
      : inner_(bytes), smallest_(smallest), handedOut_(handedOut) {}
  ReadResult read(uint8_t* dest, size_t size) override {
    smallest_ = std::min(smallest_, size);
    const ReadResult result = inner_.read(dest, size);
    handedOut_ += result.count;
    return result;
  }

 private:
  MemoryReader inner_;
  size_t& smallest_;
  uint64_t& handedOut_;
};

// A pipe is read for no more than its rows can use: rows at fixed places,
// or 4 bytes a pixel of run-length codes; what follows is never read.
TEST(Buffering, APipeIsReadNoFurtherThanItsRows) {
  for (const uint32_t compression : {0u, 1u}) {
    SCOPED_TRACE(compression);
    HandMadeBitmap file;
    file.width = 4;
    file.height = 2;
    file.depth = 8;
    file.compression = compression;
    file.palette = {0x112233, 0x445566};
    file.coloursUsed = 2;
    file.pixelData = {4, 1, 0, 0, 2, 0, 0, 1};
    file.pixelData.resize(size_t{4} << 20, 1);  // then bytes no row takes
    size_t smallest = SIZE_MAX;
    uint64_t handedOut = 0;
    PixelImage image;
    ASSERT_EQ(loadBitmap(std::make_unique<RecordingReader>(file.bytes(), smallest, handedOut), image),
              LoadStatus::loaded);
    EXPECT_LE(handedOut, size_t{1} << 17);
    // Top row first; an index without an entry takes entry 0.
    const Words expected = compression == 0
                               ? Words{0x112233, 0x112233, 0x112233, 0x445566, 0x112233, 0x445566, 0x112233, 0x112233}
                               : Words{0x112233, 0x112233, 0x112233, 0x112233, 0x445566, 0x445566, 0x445566, 0x445566};
    EXPECT_EQ(testing::allRows(image), expected);
  }
}

// A pipe whose writer holds it open once its bytes are sent, as `{ cat
// pic.bmp; sleep 5; }` or a producer that waits for its consumer does: it
// gives its bytes at most piece at a time, and a read past them would wait
// for ever, which here fails the load instead.
class HeldOpenPipe final : public ByteReader {
 public:
  HeldOpenPipe(const Bytes& bytes, size_t piece) : bytes_(bytes), piece_(piece) {}
  ReadResult read(uint8_t* dest, size_t size) override {
    if (next_ == bytes_.size()) return {0, true};
    const size_t n = std::min({size, piece_, bytes_.size() - next_});
    std::memcpy(dest, bytes_.data() + next_, n);
    next_ += n;
    return {n, false};
  }

 private:
  Bytes bytes_;
  size_t piece_;
  size_t next_ = 0;
};

// A pipe is read until the picture has every byte it can use, and no
// further: the rows at fixed places, or the run-length codes up to their
// end code or a move past the last row. Given a byte at a time or in large
// pieces, it draws what the same bytes on a disk draw.
TEST(Pipes, APipeIsReadUntilThePictureHasItsBytesAndNoFurther) {
  HandMadeBitmap rows;
  rows.width = 3;
  rows.height = 2;
  rows.pixelData = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0};
  HandMadeBitmap endCode;
  endCode.width = 4;
  endCode.height = 2;
  endCode.depth = 8;
  endCode.compression = 1;
  endCode.palette = {0x112233, 0x445566};
  endCode.coloursUsed = 2;
  endCode.pixelData = {4, 1, 0, 0, 2, 0, 0, 1};
  HandMadeBitmap movedPast = endCode;
  movedPast.pixelData = {4, 1, 0, 2, 0, 5};  // a move five rows on, past the last
  const struct {
    const char* what;
    const HandMadeBitmap& file;
  } cases[] = {{"rows at fixed places", rows},
               {"codes up to their end code", endCode},
               {"codes up to a move past the last row", movedPast}};
  for (const auto& c : cases) {
    const Bytes bytes = c.file.bytes();
    const Words expected = loadBytes(bytes).words;
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{1} << 16}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", pieces of " << piece);
      PixelImage image;
      ASSERT_EQ(loadBitmap(std::make_unique<HeldOpenPipe>(bytes, piece), image), LoadStatus::loaded);
      EXPECT_EQ(testing::allRows(image), expected);
    }
  }
}

// Run-length codes that reach the bound the codes are read for (4 bytes a
// pixel and a row) and go on are a picture too large to hold, not a file
// that ends there, on a disk as through a pipe: here three moves of nothing
// fill the bound of a 2 x 1 picture, and a run of two pixels of entry 1
// follows. Codes that end at the bound, or whose file ends there, are drawn
// alike either way.
TEST(Pipes, CodesThatGoOnPastTheBoundAreTooLargeOnADiskAsThroughAPipe) {
  HandMadeBitmap file = blackAndRedRle8(2, {0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 2, 1});
  for (const bool randomAccess : {true, false}) {
    SCOPED_TRACE(randomAccess ? "on a disk" : "through a pipe");
    file.pixelData.resize(14);
    EXPECT_EQ(loadAs(file.bytes(), randomAccess).status, LoadStatus::tooLarge);
    file.pixelData.resize(12);  // the bound exactly, then the file's end
    EXPECT_EQ(loadAs(file.bytes(), randomAccess).words, (Words{0x000000, 0x000000}));
    file.pixelData = {0, 2, 0, 0, 0, 2, 0, 0, 2, 1, 0, 1};  // an end code that ends at the bound
    file.pixelData.push_back(7);
    EXPECT_EQ(loadAs(file.bytes(), randomAccess).words, (Words{0xFF0000, 0xFF0000}));
    file.pixelData = {0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 2, 1};
  }
}

// Only the bytes the picture can use are read, on a disk as through a pipe:
// a tail past them, however long, is never read (here any read of it past
// the headers' first large read fails, which would end the load), whether
// the rows or the run-length codes end the picture.
TEST(Buffering, AFilesTailPastThePictureIsNeverRead) {
  HandMadeBitmap rows;  // one pixel: 4 bytes of row
  rows.width = 1;
  rows.height = 1;
  rows.pixelData = {0x30, 0x20, 0x10, 0};
  // A run of two and the end code, in a bound of 4 x 3 bytes (and one read past it).
  const HandMadeBitmap codes = blackAndRedRle8(2, {2, 1, 0, 1});
  const struct {
    const char* what;
    HandMadeBitmap file;
    size_t usable;
    Words expected;
  } cases[] = {{"rows", rows, 4, {0x102030}}, {"run-length codes", codes, 4 * 3 + 1, {0xFF0000, 0xFF0000}}};
  for (const auto& c : cases) {
    for (const bool randomAccess : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.what << (randomAccess ? " on a disk" : " through a pipe"));
      Bytes bytes = c.file.bytes();
      const uint64_t tail = bytes.size() - c.file.pixelData.size() + c.usable;
      bytes.resize(static_cast<size_t>(tail) + (size_t{3} << 20), 0xA5);
      auto reader = std::make_unique<MemoryReader>(bytes, randomAccess);
      reader->failAt(tail + 4 * bitmap::ByteSource::kChunkSize);
      PixelImage image;
      ASSERT_EQ(loadBitmap(std::move(reader), image), LoadStatus::loaded);
      EXPECT_EQ(testing::allRows(image), c.expected);
    }
  }
}

TEST(Buffering, LargeFilesAreReadInLargePiecesAndDecodedWhole) {
  constexpr int32_t kWidth = 301, kHeight = 300;
  auto index = [](int32_t x, int32_t y) { return static_cast<uint8_t>(x * 7 + y * 3); };

  HandMadeBitmap rgb;  // rows of 903 bytes padded to 904
  rgb.width = kWidth;
  rgb.height = kHeight;
  Words rgbExpected;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint8_t b = index(x, y), g = static_cast<uint8_t>(y), r = static_cast<uint8_t>(x);
      rgb.pixelData.insert(rgb.pixelData.end(), {b, g, r});
      rgbExpected.push_back(uint32_t{r} << 16 | uint32_t{g} << 8 | b);
    }
    rgb.pixelData.push_back(0xEE);
  }

  // Each row as literals of 255 and 46 pixels, the second padded: 305 bytes.
  HandMadeBitmap rle;
  rle.depth = 8;
  rle.compression = 1;
  rle.width = kWidth;
  rle.height = kHeight;
  rle.palette = paletteOf(256, 0x800000);
  Words rleExpected;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t start : {0, 255}) {
      const int32_t count = start == 0 ? 255 : kWidth - 255;
      rle.pixelData.insert(rle.pixelData.end(), {0, static_cast<uint8_t>(count)});
      for (int32_t x = start; x < start + count; ++x) {
        rle.pixelData.push_back(index(x, y));
        rleExpected.push_back(0x800000u + index(x, y));
      }
      if (count % 2 != 0) rle.pixelData.push_back(0);
    }
    rle.pixelData.insert(rle.pixelData.end(), {0, 0});
  }

  const struct {
    const char* name;
    const HandMadeBitmap& file;
    const Words& expected;
  } cases[] = {{"24 bits", rgb, rgbExpected}, {"RLE8", rle, rleExpected}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = c.file.bytes();
    ASSERT_GT(bytes.size(), size_t{65536});
    size_t smallest = SIZE_MAX;
    uint64_t handedOut = 0;
    PixelImage image;
    ASSERT_EQ(loadBitmap(std::make_unique<RecordingReader>(bytes, smallest, handedOut), image), LoadStatus::loaded);
    EXPECT_GE(smallest, size_t{4096});
    EXPECT_EQ(bottomRowFirst(image), c.expected);
  }
}

}  // namespace
}  // namespace qv
