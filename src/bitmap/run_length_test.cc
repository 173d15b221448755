// Run-length encoded pictures with every kind of code, and streams that are
// cut or bad.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap_reader.h"
#include "support/bitmap_writer.h"
#include "support/loaded_bitmap.h"

namespace qv {
namespace {

using testing::bottomRowFirst;
using testing::HandMadeBitmap;
using testing::loadBytes;

// The palettes in these tests hold kBase + i as entry i, so a drawn word shows which index it came
// from, and an unset pixel reads kBase.
constexpr uint32_t kBase = 0x300000;

// Pixels written as palette indexes in hexadecimal, the bottom row first and
// rows apart by '|': "1200|0003".
std::vector<uint32_t> wordsOf(const std::string& rows) {
  // The bars only help the reader: they are skipped, so the text fixes the order of the pixels but
  // not the row width. Each other character is one hexadecimal digit, which limits expected
  // indexes to 0 to 15; "1A" gives kBase + 1 and kBase + 10.
  std::vector<uint32_t> words;
  for (char c : rows) {
    if (c == '|') continue;
    words.push_back(kBase + static_cast<uint32_t>(std::stoi(std::string(1, c), nullptr, 16)));
  }
  return words;
}

struct RunLengthCase {
  const char* name;
  std::vector<uint8_t> stream;
  const char* expected;
};

// Wraps each stream in a bitmap of the given size and compares the loaded pixels in file order.
// Even a cut or bad stream has to load, with the pixels drawn so far. A failed load leaves the
// function and skips the remaining cases, while a pixel mismatch lets them go on.
void expectDecodes(uint32_t compression, int32_t width, int32_t height, uint32_t entries,
                   const std::vector<RunLengthCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandMadeBitmap file;
    file.depth = compression == 1 ? 8 : 4;
    file.compression = compression;
    file.width = width;
    file.height = height;
    file.palette.clear();
    for (uint32_t i = 0; i < entries; ++i) file.palette.push_back(kBase + i);
    file.coloursUsed = entries;
    file.pixelData = c.stream;
    const auto loaded = loadBytes(file.bytes());
    ASSERT_EQ(loaded.status, LoadStatus::loaded);
    EXPECT_EQ(bottomRowFirst(loaded.image), wordsOf(c.expected));
  }
}

// The data after the odd literal is chosen to show a missed padding byte: 5, 6, 7 are followed by
// padding 0 and then the run 1, 8. Without the skip, 0, 1 would be taken as the end of the bitmap.
// In the missing entry case, 0x15 is index 21 in a palette of 16.
TEST(RunLength8, EveryCodeAndEveryBadStream) {
  expectDecodes(1, 4, 2, 16,
                {
                    {"runs, end of row, end of bitmap", {3, 1, 1, 2, 0, 0, 4, 3, 0, 1}, "1112|3333"},
                    {"literal of odd length and its padding", {0, 3, 5, 6, 7, 0, 1, 8, 0, 0, 2, 9}, "5678|9900"},
                    {"move right and up; unset pixels are entry 0", {0, 2, 2, 1, 1, 9, 0, 1}, "0000|0090"},
                    {"a run past the row's end is cut, not wrapped", {6, 4, 2, 5, 0, 0, 2, 5, 0, 1}, "4444|5500"},
                    {"a literal past the row's end is cut", {0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 3, 7}, "1234|7770"},
                    {"a move past the row's end stops at it", {0, 2, 9, 0, 1, 5, 0, 0, 1, 6}, "0000|6000"},
                    {"an index without an entry takes entry 0", {1, 1, 2, 0x15, 1, 2}, "1002|0000"},
                    {"cut inside a code", {2, 1, 3}, "1100|0000"},
                    {"cut inside a literal", {0, 4, 1, 2}, "1200|0000"},
                    {"cut inside a move", {1, 3, 0, 2, 1}, "3000|0000"},
                    {"end of bitmap before the end", {2, 3, 0, 1, 2, 4}, "3300|0000"},
                    {"a move past the last row ends the picture", {0, 2, 0, 5, 1, 1}, "0000|0000"},
                    {"codes after the last row are not read", {4, 1, 0, 0, 4, 2, 0, 0, 4, 3}, "1111|2222"},
                    {"empty stream", {}, "0000|0000"},
                });
}

// Padding counts bytes, not pixels: three indexes fill two bytes and need none, while five fill
// three bytes and need one more. The unused low half of the last byte, as in 0x50, draws nothing.
TEST(RunLength4, EveryCodeAndEveryBadStream) {
  expectDecodes(2, 5, 2, 16,
                {
                    {"a run alternates the two halves of its byte", {5, 0x12, 0, 1}, "12121|00000"},
                    {"literal of three, two bytes: no padding", {0, 3, 0x34, 0x50, 1, 0x60}, "34560|00000"},
                    {"literal of five, three bytes and a padding byte",
                     {0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 2, 0x70},
                     "12345|70000"},
                    {"a run past the row's end is cut", {7, 0x12, 0, 0, 1, 0x30}, "12121|30000"},
                    {"move, then a run", {0, 2, 1, 1, 3, 0xAB, 0, 1}, "00000|0ABA0"},
                    {"cut inside a literal", {0, 4, 0x12}, "12000|00000"},
                });
  // With five entries index 15 is missing but 1 is present, so the run 15, 1, 15 draws 0, 1, 0.
  expectDecodes(2, 5, 1, 5, {{"an index without an entry takes entry 0", {3, 0xF1}, "01000"}});
}

// The decoder reads codes in place from the reader's buffer while it holds
// the longest code whole, and one at a time through the reader near its end.
// A long random stream of every kind of code, cut at many points, must draw
// what a plain decoding of one pixel at a time draws: codes that cross the
// buffer's boundaries come out whole, and a cut anywhere ends alike.
TEST(RunLength, LongStreamsDrawLikeAPixelByPixelDecoding) {
  constexpr int32_t kWidth = 37, kHeight = 2000;
  for (const uint32_t compression : {1u, 2u}) {
    SCOPED_TRACE(compression == 1 ? "RLE8" : "RLE4");
    const bool rle4 = compression == 2;
    // The fixed seed repeats the same stream on every run, and differs between the two encodings.
    std::mt19937 engine(compression);
    const auto random = [&engine] { return static_cast<unsigned>(engine()); };
    std::vector<uint8_t> stream;
    while (stream.size() < 200000) {
      const unsigned kind = random() % 16;
      if (kind < 6) {  // a run, sometimes past the row's end
        // Lengths of 1 to 60 against a width of 37 give both whole and cut runs. The count is
        // never 0, which would start another kind of code.
        stream.insert(stream.end(), {static_cast<uint8_t>(1 + random() % 60), static_cast<uint8_t>(random())});
      } else if (kind < 12) {  // a literal, now and then a long one
        // Counts stay between 3 and 255: 0 to 2 after a zero byte mean something else, and more
        // would not fit the byte.
        const unsigned count = kind == 11 ? 200 + random() % 56 : 3 + random() % 20;
        const unsigned bytes = rle4 ? (count + 1) / 2 : count;
        stream.insert(stream.end(), {0, static_cast<uint8_t>(count)});
        // The padding byte is random too, so a decoder that fails to skip it is likely to go
        // astray.
        for (unsigned i = 0; i < bytes + (bytes & 1); ++i) stream.push_back(static_cast<uint8_t>(random()));
      } else if (kind < 15) {
        stream.insert(stream.end(), {0, 0});
      } else {
        // Moves go 0 to 7 pixels right and 0 or 1 rows on. No end of bitmap code is generated, so
        // decoding ends at the last row or at the cut.
        stream.insert(stream.end(), {0, 2, static_cast<uint8_t>(random() % 8), static_cast<uint8_t>(random() % 2)});
      }
    }
    // One pixel at a time, rows in file order (the bottom row first).
    const auto plainDecoding = [&](size_t length) {
      std::vector<uint32_t> words(size_t{kWidth} * kHeight, kBase);
      size_t x = 0, y = 0, i = 0;
      // x stops at kWidth, so pixels past the row's end are counted off but not stored, until an
      // end of row sets x back to 0.
      const auto put = [&](unsigned index) {
        if (x < kWidth) words[y * kWidth + x] = kBase + (index < 16 ? index : 0);
        x = std::min<size_t>(x + 1, kWidth);
      };
      while (y < kHeight && i + 2 <= length) {
        const unsigned count = stream[i], value = stream[i + 1];
        i += 2;
        if (count > 0) {
          for (unsigned k = 0; k < count; ++k) put(rle4 ? ((k & 1) == 0 ? value >> 4 : value & 15) : value);
        } else if (value == 0) {
          x = 0;
          ++y;
        } else if (value == 1) {
          break;
        } else if (value == 2) {
          if (i + 2 > length) break;
          x = std::min<size_t>(x + stream[i], kWidth);
          // y may now lie past the last row; the loop condition ends the decoding before another
          // pixel is stored.
          y += stream[i + 1];
          i += 2;
        } else {
          const unsigned bytes = rle4 ? (value + 1) / 2 : value;
          bool cut = false;
          for (unsigned k = 0; k < value && !cut; ++k) {
            const size_t at = i + (rle4 ? k / 2 : k);
            // Checked for each pixel, so a cut literal still draws the indexes whose bytes are
            // present.
            cut = at >= length;
            if (!cut) put(rle4 ? ((k & 1) == 0 ? stream[at] >> 4 : stream[at] & 15) : stream[at]);
          }
          // Padding counts as part of the literal, so a stream cut just before it ends here as
          // well, after all its pixels are drawn.
          if (cut || i + bytes + (bytes & 1) > length) break;
          i += bytes + (bytes & 1);
        }
      }
      return words;
    };
    HandMadeBitmap file;
    file.depth = rle4 ? 4 : 8;
    file.compression = compression;
    file.width = kWidth;
    file.height = kHeight;
    file.palette.clear();
    for (uint32_t i = 0; i < 16; ++i) file.palette.push_back(kBase + i);
    file.coloursUsed = 16;
    // Each round keeps seven tenths of the length, rounded down, so 10 is followed by 7 and then
    // 4; length 1 becomes 0 and ends the loop.
    for (size_t length = stream.size(); length > 0; length = length * 7 / 10) {
      SCOPED_TRACE("stream cut after " + std::to_string(length) + " bytes");
      file.pixelData.assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
      const auto loaded = loadBytes(file.bytes());
      ASSERT_EQ(loaded.status, LoadStatus::loaded);
      ASSERT_EQ(bottomRowFirst(loaded.image), plainDecoding(length));
    }
  }
}

// The negative height marks the first coded row as the top one, and the loaded height comes out
// positive. The words are compared without bottomRowFirst, so "10|20" lists the first coded row
// first.
TEST(RunLength, TopDownPicturesAreDrawnUpright) {
  HandMadeBitmap file;
  file.depth = 8;
  file.compression = 1;
  file.width = 2;
  file.height = -2;
  file.palette = {kBase, kBase + 1, kBase + 2};
  file.coloursUsed = 3;
  file.pixelData = {1, 1, 0, 0, 1, 2, 0, 1};
  auto loaded = loadBytes(file.bytes());
  ASSERT_EQ(loaded.status, LoadStatus::loaded);
  EXPECT_EQ(loaded.image.height, 2);
  EXPECT_EQ(loaded.words, wordsOf("10|20"));
}

}  // namespace
}  // namespace qv
