// Rows read from the file a band at a time: the same words for every band
// size and order, from several threads at once, from a file on a disk and
// from a pipe; a file cut short reads as the file made whole by the rules
// for its missing bytes.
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
#include "support/loaded_bitmap.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::cutAfter;

// The picture's words, asked for in bands of bandRows rows in a shuffled
// order.
std::vector<uint32_t> inBands(const PixelImage& image, int32_t bandRows, unsigned seed) {
  const size_t width = static_cast<size_t>(image.width);
  std::vector<uint32_t> words(width * static_cast<size_t>(image.height), 0xFFFFFFFFu);
  std::vector<int32_t> tops;
  for (int32_t top = 0; top < image.height; top += bandRows) tops.push_back(top);
  std::shuffle(tops.begin(), tops.end(), std::mt19937(seed));
  for (const int32_t top : tops) {
    const int32_t rows = std::min(bandRows, image.height - top);
    EXPECT_TRUE(image.decodeRows(top, rows, words.data() + static_cast<ptrdiff_t>(top) * image.width));
  }
  return words;
}

// Loads bytes as a file on a disk and as a pipe and expects the same words
// from both in bands of 1, 3 and 7 rows and as the whole picture; returns
// them.
std::vector<uint32_t> bandsAlike(const std::vector<uint8_t>& bytes) {
  const testing::Loaded disk = testing::loadAs(bytes, true);
  const testing::Loaded pipe = testing::loadAs(bytes, false);
  EXPECT_EQ(pipe.status, disk.status);
  EXPECT_EQ(pipe.image.width, disk.image.width);
  EXPECT_EQ(pipe.image.height, disk.image.height);
  EXPECT_EQ(pipe.words, disk.words);
  if (!disk.image.hasPixels()) return {};
  for (const int32_t bandRows : {1, 3, 7}) {
    SCOPED_TRACE("bands of " + std::to_string(bandRows) + " rows");
    EXPECT_EQ(inBands(disk.image, bandRows, static_cast<unsigned>(bandRows)), disk.words);
    EXPECT_EQ(inBands(pipe.image, bandRows, static_cast<unsigned>(bandRows) + 1), disk.words);
  }
  return disk.words;
}

// The lengths a file is cut to: inside the headers, just after them, inside
// the pixel data (at odd and even places), and one or two bytes short.
std::vector<size_t> cutsOf(size_t size) {
  std::vector<size_t> cuts = {size, 20, 60, size / 2, size / 2 + 1, size - 1, size - 2, size - 5};
  cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [&](size_t cut) { return cut > size; }), cuts.end());
  return cuts;
}

// The file cut after cut bytes, its pixel data made whole again as the
// reader makes up what a cut file lacks: as if every byte were fetched into
// one buffer (one byte, or two for 16-bit values) that a fetch past the end
// of the file leaves as it was; 32-bit data is a block read into zeros.
std::vector<uint8_t> completed(std::vector<uint8_t> bytes, size_t cut, size_t dataStart, uint16_t depth) {
  const size_t size = bytes.size();
  uint8_t buffer[2] = {};
  const size_t bufferSize = depth == 16 ? 2 : 1;
  for (size_t at = dataStart; at < size; ++at) {
    uint8_t& held = buffer[(at - dataStart) % bufferSize];
    if (at < cut) {
      held = bytes[at];
    } else {
      bytes[at] = depth == 32 ? 0 : held;
    }
  }
  return bytes;
}

// Every cut of the file reads as the file completed by hand; a cut before
// the pixel data leaves the picture 0.
void expectEveryCutAsCompleted(const std::vector<uint8_t>& bytes, size_t dataStart, uint16_t depth) {
  for (const size_t cut : cutsOf(bytes.size())) {
    SCOPED_TRACE("cut to " + std::to_string(cut) + " bytes");
    const std::vector<uint32_t> words = bandsAlike(cutAfter(bytes, cut));
    if (cut <= dataStart) {
      EXPECT_TRUE(std::all_of(words.begin(), words.end(), [](uint32_t w) { return w == 0; }));
    } else {
      EXPECT_EQ(words, bandsAlike(completed(bytes, cut, dataStart, depth)));
    }
  }
}

void expectEveryCutAlike(const std::vector<uint8_t>& bytes) {
  for (const size_t cut : cutsOf(bytes.size())) {
    SCOPED_TRACE("cut to " + std::to_string(cut) + " bytes");
    bandsAlike(cutAfter(bytes, cut));
  }
}

// Each depth and layout the band reading takes, in small hand-made files
// whose pixel data is counting bytes; made-up bytes differ by depth (a
// repeated byte, a repeated 16-bit value, zeros), so every cut is tried.
TEST(FileRows, EveryDepthWholeAndCutReadsAsTheFileMadeWhole) {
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
    const std::vector<uint8_t> bytes = file.bytes();
    expectEveryCutAsCompleted(bytes, bytes.size() - file.pixelData.size(), c.depth);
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
  const std::vector<uint8_t> wideBytes = wide.bytes();
  for (const size_t cut : {wideBytes.size(), size_t{70000}, size_t{150001}}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(bandsAlike(cutAfter(wideBytes, cut)), bandsAlike(completed(wideBytes, cut, 54, 24)));
  }

  testing::HandMadeBitmap gap;
  gap.width = 3;
  gap.height = 2;
  gap.gap = {9, 9, 9, 9, 9};
  gap.pixelData = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  const std::vector<uint8_t> gapBytes = gap.bytes();
  expectEveryCutAsCompleted(gapBytes, gapBytes.size() - gap.pixelData.size(), 24);

  // bfOffBits past the end of the file: no pixel data at all, the picture 0.
  testing::HandMadeBitmap beyond = gap;
  beyond.pixelDataOffset = 4000;
  EXPECT_EQ(bandsAlike(beyond.bytes()), std::vector<uint32_t>(6, 0));
}

// Bands asked for from several threads at once, each band by one of them.
TEST(FileRows, BandsFromSeveralThreadsAtOnce) {
  testing::HandMadeBitmap file;
  file.width = 97;
  file.height = 211;
  file.pixelData.resize(static_cast<size_t>(97 * 3 + 1) * 211);
  std::mt19937 noise(5);
  for (uint8_t& byte : file.pixelData) byte = static_cast<uint8_t>(noise());
  const testing::Loaded loaded = testing::loadBytes(file.bytes());
  ASSERT_EQ(loaded.status, LoadStatus::loaded);
  const PixelImage& banded = loaded.image;

  constexpr int32_t kBandRows = 5;
  std::vector<uint32_t> words(loaded.words.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int32_t top = t * kBandRows; top < banded.height; top += 4 * kBandRows) {
        const int32_t rows = std::min(kBandRows, banded.height - top);
        banded.decodeRows(top, rows, words.data() + static_cast<ptrdiff_t>(top) * banded.width);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(words, loaded.words);
}

// Run-length codes of every kind, bands across them: moves that pass over
// rows and whole groups of rows, a move into a later band, codes past the
// row's end, the end of the picture before the last row and bytes after it,
// and a file cut inside a literal, a run and a move.
TEST(FileRows, RunLengthBandsReadLikeTheWholePicture) {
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
      bandsAlike(cutAfter(bytes, cut));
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
  bandsAlike(file.bytes());
}

// Every file of the public suite, good, questionable and bad, whole and cut:
// alike from a disk and from a pipe, in bands of every size.
TEST(FileRows, EverySuiteFileWholeAndCutReadsAlikeInBandsAndThroughAPipe) {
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
