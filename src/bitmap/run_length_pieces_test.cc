// The index made from pieces walked apart is the index of one walk over
// every code, whatever the pieces' size, the codes and where they end.
#include "bitmap/run_length_pieces.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap_reader.h"
#include "bitmap/byte_source.h"
#include "support/bitmap_writer.h"
#include "support/memory_reader.h"
#include "support/picture_words.h"

namespace qv {
namespace {

using bitmap::RunLengthIndex;
using bitmap::RunLengthKind;

// Bytes before the codes, as a file's headers and palette lie before them.
constexpr size_t kHeaders = 118;

RunLengthIndex walkedOnce(const std::vector<uint8_t>& file, RunLengthKind kind, size_t width, size_t rows,
                          size_t groupRows) {
  MemoryReader codes(std::vector<uint8_t>(file.begin() + kHeaders, file.end()));
  bitmap::ByteSource source(codes, kHeaders);
  return bitmap::indexRunLengthRows(source, kind, width, rows, groupRows);
}

void expectSameIndex(const RunLengthIndex& pieces, const RunLengthIndex& once) {
  EXPECT_EQ(pieces.end, once.end);
  ASSERT_EQ(pieces.groups.size(), once.groups.size());
  for (size_t g = 0; g < once.groups.size(); ++g) {
    EXPECT_EQ(pieces.groups[g].row, once.groups[g].row) << "group " << g;
    EXPECT_EQ(pieces.groups[g].offset, once.groups[g].offset) << "group " << g;
    EXPECT_EQ(pieces.groups[g].x, once.groups[g].x) << "group " << g;
  }
}

// Codes of every kind in a random mix; with tricky literals, literals whose
// pixels read as codes (ends of rows, moves, the end of the bitmap), so that
// a walk begun inside one takes them for codes.
std::vector<uint8_t> randomCodes(std::mt19937& engine, bool rle4, size_t size, bool tricky, bool endOfBitmap) {
  const auto random = [&engine] { return static_cast<unsigned>(engine()); };
  std::vector<uint8_t> codes;
  while (codes.size() < size) {
    const unsigned kind = random() % 20;
    if (kind < 7) {
      codes.insert(codes.end(), {static_cast<uint8_t>(1 + random() % 255), static_cast<uint8_t>(random())});
    } else if (kind < 12) {
      const unsigned count = kind == 11 ? 200 + random() % 56 : 3 + random() % 30;
      const unsigned bytes = rle4 ? (count + 1) / 2 : count;
      codes.insert(codes.end(), {0, static_cast<uint8_t>(count)});
      for (unsigned i = 0; i < bytes + (bytes & 1); ++i) {
        const unsigned pick = random() % 8;
        codes.push_back(tricky && pick < 3 ? static_cast<uint8_t>(pick) : static_cast<uint8_t>(random()));
      }
    } else if (kind < 17) {
      codes.insert(codes.end(), {0, 0});
    } else if (kind < 19) {
      codes.insert(codes.end(), {0, 2, static_cast<uint8_t>(random() % 40), static_cast<uint8_t>(random() % 3)});
    } else if (endOfBitmap && random() % 50 == 0) {
      codes.insert(codes.end(), {0, 1});
    }
  }
  return codes;
}

// Streams of every kind, cut anywhere, in pieces of every size down to one
// code, on the calling thread alone and on four.
TEST(RunLengthPieces, TheIndexOfOneWalk) {
  SystemThreads system;
  std::mt19937 engine(7);
  const struct { size_t width, rows, groupRows; } shapes[] = {{1, 1, 1}, {37, 2000, 3}, {300, 40, 1}, {5, 100000, 64}};
  for (const bool rle4 : {false, true}) {
    const RunLengthKind kind = rle4 ? RunLengthKind::rle4 : RunLengthKind::rle8;
    for (int stream = 0; stream < 8; ++stream) {
      std::vector<uint8_t> codes;
      if (stream == 7) {
        for (int i = 0; i < 12000; ++i) codes.push_back(static_cast<uint8_t>(engine()));  // noise
      } else {
        codes = randomCodes(engine, rle4, 12000, stream % 2 == 1, stream >= 4);
      }
      std::vector<uint8_t> file(kHeaders, 0xEE);
      file.insert(file.end(), codes.begin(), codes.end());
      for (const size_t length : {file.size(), file.size() - 1, file.size() - 3, kHeaders + 1, kHeaders}) {
        const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        const MemoryReader bytes(cut, true);
        for (const auto& shape : shapes) {
          const RunLengthIndex once = walkedOnce(cut, kind, shape.width, shape.rows, shape.groupRows);
          for (const uint64_t piece : {2u, 6u, 64u, 1000u, 65536u}) {
            for (const bool threaded : {false, true}) {
              SCOPED_TRACE(std::string(rle4 ? "RLE4" : "RLE8") + ", stream " + std::to_string(stream) + ", " +
                           std::to_string(length) + " bytes, width " + std::to_string(shape.width) + ", rows " +
                           std::to_string(shape.rows) + ", pieces of " + std::to_string(piece) +
                           (threaded ? ", four threads" : ", one thread"));
              const WorkThreads threads = threaded ? WorkThreads{4, &system} : WorkThreads{};
              const auto pieces = bitmap::indexRunLengthInPieces(bytes, kHeaders, kind, shape.width, shape.rows,
                                                                 shape.groupRows, threads, piece);
              ASSERT_TRUE(pieces.has_value());
              expectSameIndex(*pieces, once);
            }
          }
        }
      }
    }
  }
}

// A read that fails where the decoding needs the codes fails the index;
// one past the end of the bitmap, which the decoding never reaches, does not.
TEST(RunLengthPieces, AFailedReadOfTheCodesFailsTheIndex) {
  SystemThreads system;
  std::mt19937 engine(3);
  std::vector<uint8_t> file(kHeaders, 0);
  const std::vector<uint8_t> codes = randomCodes(engine, false, 200000, true, false);
  file.insert(file.end(), codes.begin(), codes.end());
  const size_t ended = file.size();
  file.insert(file.end(), {0, 1});
  file.resize(file.size() + 100000, 0);
  for (const uint64_t failAt : {uint64_t{kHeaders + 10}, uint64_t{kHeaders + 150001}, uint64_t{ended - 1}}) {
    MemoryReader bytes(file, true);
    bytes.failAt(failAt, 1);
    const auto pieces =
        bitmap::indexRunLengthInPieces(bytes, kHeaders, RunLengthKind::rle8, 1, 10000000, 1000, {4, &system}, 4096);
    EXPECT_FALSE(pieces.has_value()) << failAt;
  }
  MemoryReader bytes(file, true);
  bytes.failAt(ended + 50000, 1);
  const auto pieces =
      bitmap::indexRunLengthInPieces(bytes, kHeaders, RunLengthKind::rle8, 1, 10000000, 1000, {4, &system}, 4096);
  ASSERT_TRUE(pieces.has_value());
  EXPECT_EQ(pieces->end, ended + 2);
}

// A picture whose codes are walked in pieces (over two pieces' worth) is
// drawn as the same picture read on one thread.
TEST(RunLengthPieces, APictureLoadedOnThreadsIsTheSame) {
  std::mt19937 engine(11);
  testing::HandMadeBitmap rle8;
  rle8.width = 1000;
  rle8.height = 3000;
  rle8.depth = 8;
  rle8.compression = 1;
  rle8.palette.clear();
  for (uint32_t i = 0; i < 256; ++i) rle8.palette.push_back(i * 0x010203u);
  rle8.coloursUsed = 256;
  rle8.pixelData = randomCodes(engine, false, 2 * bitmap::kRunLengthPiece + 12345, true, false);
  const std::vector<uint8_t> bytes = rle8.bytes();
  SystemThreads system;
  PixelImage threaded, alone;
  ASSERT_EQ(loadBitmap(std::make_unique<MemoryReader>(bytes, true), threaded, {4, &system}), LoadStatus::loaded);
  ASSERT_EQ(loadBitmap(std::make_unique<MemoryReader>(bytes, true), alone), LoadStatus::loaded);
  EXPECT_EQ(testing::allRows(threaded), testing::allRows(alone));
}

}  // namespace
}  // namespace qv
