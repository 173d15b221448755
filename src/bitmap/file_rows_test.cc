// Rows read from the file a band at a time against the forward reading of
// the whole file: the same words for every file, whole or cut short, in
// every band size and order, from several threads at once.
#include "bitmap/file_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/bitmap_reader.h"
#include "support/bitmap_writer.h"
#include "support/bmp_suite.h"
#include "support/memory_reader.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The picture's words, asked for in bands of bandRows rows in a shuffled
// order.
std::vector<uint32_t> inBands(const PixelImage& image, int32_t bandRows, unsigned seed) {
  const size_t width = static_cast<size_t>(image.width);
  std::vector<uint32_t> words(width * static_cast<size_t>(image.height), 0xFFFFFFFFu);
  std::vector<int32_t> tops;
  for (int32_t top = 0; top < image.height; top += bandRows) tops.push_back(top);
  std::shuffle(tops.begin(), tops.end(), std::mt19937(seed));
  std::vector<uint32_t> scratch(width * static_cast<size_t>(bandRows));
  for (const int32_t top : tops) {
    const int32_t rows = std::min(bandRows, image.height - top);
    const uint32_t* got = image.rows(top, rows, scratch.data());
    std::copy(got, got + width * static_cast<size_t>(rows), words.begin() + static_cast<ptrdiff_t>(top * width));
  }
  return words;
}

// Loads bytes both ways and expects the same picture; band sizes of 1, 3
// and 7 rows and the whole picture.
void expectBandsLikeWhole(const std::vector<uint8_t>& bytes) {
  MemoryReader forward(bytes.data(), bytes.size());
  PixelImage whole;
  const LoadStatus wholeStatus = loadBitmap(forward, whole);
  MemoryReader anywhere(bytes.data(), bytes.size(), true);
  PixelImage banded;
  const LoadStatus bandedStatus = openBitmap(anywhere, banded);
  ASSERT_EQ(bandedStatus, wholeStatus);
  ASSERT_EQ(banded.width, whole.width);
  ASSERT_EQ(banded.height, whole.height);
  if (!whole.hasPixels()) return;
  const std::vector<uint32_t> expected(whole.pixels.begin(), whole.pixels.end());
  for (const int32_t bandRows : {1, 3, 7, whole.height}) {
    SCOPED_TRACE("bands of " + std::to_string(bandRows) + " rows");
    ASSERT_EQ(inBands(banded, bandRows, static_cast<unsigned>(bandRows)), expected);
  }
}

// The lengths a file is cut to: inside the headers, just after them, inside
// the pixel data (at odd and even places), and one or two bytes short.
std::vector<size_t> cutsOf(size_t size) {
  std::vector<size_t> cuts = {size, 20, 60, size / 2, size / 2 + 1, size - 1, size - 2, size - 5};
  cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [&](size_t cut) { return cut > size; }), cuts.end());
  return cuts;
}

void expectEveryCutAlike(const std::vector<uint8_t>& bytes) {
  for (const size_t cut : cutsOf(bytes.size())) {
    SCOPED_TRACE("cut to " + std::to_string(cut) + " bytes");
    expectBandsLikeWhole(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
  }
}

// Each depth and layout the band reading takes, in small hand-made files
// whose pixel data is counting bytes; made-up bytes differ by depth (a
// repeated byte, a repeated 16-bit value, zeros), so every cut is tried.
TEST(FileRows, EveryDepthWholeAndCutReadsLikeTheForwardReading) {
  struct Case {
    const char* name;
    uint16_t depth;
    uint32_t compression;
    int32_t width, height;
    std::vector<uint32_t> masks;
  };
  const std::vector<Case> cases = {
      // clang-format off
      {"1 bit", 1, 0, 13, 5, {}},
      {"2 bits", 2, 0, 7, 4, {}},
      {"4 bits", 4, 0, 9, 6, {}},
      {"8 bits", 8, 0, 5, 7, {}},
      {"16 bits", 16, 0, 3, 5, {}},
      {"16 bits, 5-6-5 fields", 16, 3, 5, 4, {0xF800, 0x07E0, 0x001F}},
      {"24 bits", 24, 0, 5, 6, {}},
      {"24 bits, top-down", 24, 0, 5, -6, {}},
      {"24-bit fields", 24, 3, 4, 3, {0xFF0000, 0xFF00, 0xFF}},
      {"32 bits", 32, 0, 3, 4, {}},
      {"32-bit fields", 32, 3, 3, 4, {0xFF000000, 0xFF0000, 0xFF00}},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::HandMadeBitmap file;
    file.width = c.width;
    file.height = c.height;
    file.depth = c.depth;
    file.compression = c.compression;
    file.masks = c.masks;
    if (c.depth <= 8) {
      for (uint32_t i = 0; i < (1u << c.depth); ++i) file.palette.push_back(0x010203u * (i + 1));
    }
    const size_t rowBytes = (static_cast<size_t>(c.width) * c.depth + 31) / 32 * 4;
    file.pixelData.resize(rowBytes * static_cast<size_t>(std::abs(c.height)));
    std::iota(file.pixelData.begin(), file.pixelData.end(), uint8_t{7});
    expectEveryCutAlike(file.bytes());
  }
}

// A row wider than one read of the file is read a part at a time; a gap
// before the pixel data and a file that ends before it.
TEST(FileRows, WideRowsGapsAndMissingPixelData) {
  testing::HandMadeBitmap wide;
  wide.width = 30001;
  wide.height = 3;
  wide.pixelData.resize(static_cast<size_t>(30001 * 3 + 1) * 3);
  std::iota(wide.pixelData.begin(), wide.pixelData.end(), uint8_t{1});
  for (const size_t cut : {size_t{0}, size_t{70000}, size_t{150001}}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> bytes = wide.bytes();
    if (cut > 0) bytes.resize(cut);
    expectBandsLikeWhole(bytes);
  }

  testing::HandMadeBitmap gap;
  gap.width = 3;
  gap.height = 2;
  gap.gap = {9, 9, 9, 9, 9};
  gap.pixelData = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  expectEveryCutAlike(gap.bytes());

  // bfOffBits past the end of the file: no pixel data at all, the picture 0.
  testing::HandMadeBitmap beyond = gap;
  beyond.pixelDataOffset = 4000;
  expectBandsLikeWhole(beyond.bytes());
}

// Bands asked for from several threads at once, each band by one of them.
TEST(FileRows, BandsFromSeveralThreadsAtOnce) {
  testing::HandMadeBitmap file;
  file.width = 97;
  file.height = 211;
  file.pixelData.resize(static_cast<size_t>(97 * 3 + 1) * 211);
  std::mt19937 noise(5);
  for (uint8_t& byte : file.pixelData) byte = static_cast<uint8_t>(noise());
  const std::vector<uint8_t> bytes = file.bytes();
  MemoryReader forward(bytes.data(), bytes.size());
  PixelImage whole;
  ASSERT_EQ(loadBitmap(forward, whole), LoadStatus::loaded);
  MemoryReader anywhere(bytes.data(), bytes.size(), true);
  PixelImage banded;
  ASSERT_EQ(openBitmap(anywhere, banded), LoadStatus::loaded);
  ASSERT_FALSE(banded.decodedWhole());

  constexpr int32_t kBandRows = 5;
  std::vector<uint32_t> words(whole.pixels.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int32_t top = t * kBandRows; top < banded.height; top += 4 * kBandRows) {
        const int32_t rows = std::min(kBandRows, banded.height - top);
        banded.rowSource->decodeRows(top, rows, words.data() + static_cast<ptrdiff_t>(top) * banded.width);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(std::equal(words.begin(), words.end(), whole.pixels.begin()));
}

// Run-length codes of every kind, bands across them: moves that pass over
// rows and whole groups of rows, a move into a later band, codes past the
// row's end, the end of the picture before the last row and bytes after it,
// and a file cut inside a literal, a run and a move.
TEST(FileRows, RunLengthBandsReadLikeTheWholeDecoding) {
  struct Case {
    const char* name;
    uint32_t compression;
    int32_t width, height;
    std::vector<uint8_t> codes;
  };
  const std::vector<Case> cases = {
      // clang-format off
      {"runs and literals, rows ended", 1, 6, 5,
       {6, 1, 0, 0, 0, 3, 2, 3, 4, 0, 3, 5, 0, 0, 2, 7, 9, 8, 0, 0, 6, 2, 0, 0, 0, 6, 1, 2, 3, 4, 5, 6, 0, 1}},
      {"moves over rows and across bands", 1, 5, 9,
       {2, 1, 0, 2, 1, 3, 2, 4, 0, 0, 0, 2, 0, 4, 5, 6, 0, 0, 0, 2, 2, 0, 1, 7, 0, 1}},
      {"the end of the picture early, then bytes", 1, 4, 6, {4, 2, 0, 0, 4, 3, 0, 1, 4, 5, 4, 5, 0, 0}},
      {"a move over groups of rows, into a band's middle", 1, 4096, 8,
       {255, 1, 0, 0, 0, 2, 5, 3, 3, 2, 0, 0, 10, 3, 0, 1}},
      {"runs past the row's end", 1, 3, 4, {9, 1, 7, 2, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 2, 9, 1, 3, 4}},
      {"rle4", 2, 7, 5, {7, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 2, 3, 2, 4, 0xAB, 0, 0, 3, 0xCD, 0, 1}},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::HandMadeBitmap file;
    file.width = c.width;
    file.height = c.height;
    file.depth = c.compression == 1 ? 8 : 4;
    file.compression = c.compression;
    for (uint32_t i = 0; i < 16; ++i) file.palette.push_back(0x100000u + 0x010101u * i);
    file.coloursUsed = 16;
    file.pixelData = c.codes;
    expectEveryCutAlike(file.bytes());
    const std::vector<uint8_t> bytes = file.bytes();
    for (size_t cut = bytes.size() - c.codes.size(); cut < bytes.size(); ++cut) {
      SCOPED_TRACE("cut to " + std::to_string(cut));
      expectBandsLikeWhole(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
    }
    file.height = -c.height;  // top-down
    expectEveryCutAlike(file.bytes());
  }
}

// A narrow run-length picture has groups of many rows: a band in the middle
// of a group passes over the group's rows above it.
TEST(FileRows, RunLengthBandsInsideGroupsOfRows) {
  testing::HandMadeBitmap file;
  file.width = 3;
  file.height = 3000;
  file.depth = 8;
  file.compression = 1;
  for (uint32_t i = 0; i < 256; ++i) file.palette.push_back(0x010203u * i);
  std::mt19937 noise(11);
  for (int32_t row = 0; row < file.height; ++row) {
    if (noise() % 7 == 0) {  // a move down a few rows
      file.pixelData.insert(file.pixelData.end(), {0, 2, 1, static_cast<uint8_t>(1 + noise() % 40)});
      row += static_cast<int32_t>(file.pixelData.back()) - 1;
      continue;
    }
    file.pixelData.insert(file.pixelData.end(), {3, static_cast<uint8_t>(noise()), 0, 0});
  }
  expectBandsLikeWhole(file.bytes());
}

// A file read front to back only (a pipe) is decoded whole; a file on a disk
// is read in bands, run-length or not.
TEST(FileRows, PipesAreDecodedWhole) {
  for (const uint32_t compression : {0u, 1u}) {
    testing::HandMadeBitmap file;
    file.width = 4;
    file.height = 2;
    file.depth = 8;
    file.compression = compression;
    file.palette = {0x112233, 0x445566};
    file.pixelData = {4, 1, 0, 0, 2, 0, 0, 1};
    const std::vector<uint8_t> bytes = file.bytes();
    MemoryReader pipe(bytes.data(), bytes.size(), false);
    PixelImage image;
    ASSERT_EQ(openBitmap(pipe, image), LoadStatus::loaded);
    EXPECT_TRUE(image.decodedWhole());
    EXPECT_EQ(image.pixels.size(), 8u);
    MemoryReader disk(bytes.data(), bytes.size(), true);
    ASSERT_EQ(openBitmap(disk, image), LoadStatus::loaded);
    EXPECT_FALSE(image.decodedWhole());
    EXPECT_TRUE(image.pixels.empty());
  }
}

// Every file of the public suite, good, questionable and bad, whole and cut.
TEST(FileRows, EverySuiteFileWholeAndCutReadsLikeTheForwardReading) {
  SKIP_WITHOUT_BMP_SUITE();
  for (const char* folder : {"g", "q", "b"}) {
    for (const fs::path& path : testing::bmpSuiteFiles(folder)) {
      SCOPED_TRACE(path.string());
      if (fs::file_size(path) > (size_t{4} << 20)) continue;  // a header that claims a huge picture
      std::ifstream in(path, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      expectEveryCutAlike(bytes);
    }
  }
}

}  // namespace
}  // namespace qv
