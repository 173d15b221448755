// The public BMP suite (g/ good, q/ questionable, b/ bad files), used where
// it lies beside the project; the tests skip when it is absent.
#include "support/bmp_suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap_reader.h"
#include "platform/files.h"
#include "support/picture_words.h"
#include "support/reference_decoding.h"

namespace qv {
namespace {

using testing::ChannelBits;
using testing::kByteChannels;
namespace fs = std::filesystem;

using testing::bmpSuiteFiles;
using testing::bmpSuiteFolder;

// Files whose channels are narrower than 8 bits; the rest have byte channels.
const std::map<std::string, ChannelBits> kNarrowChannels = {
    // clang-format off
    {"rgb16.bmp", {5, 5, 5}},         {"rgb16bfdef.bmp", {5, 5, 5}},   {"rgb16-565.bmp", {5, 6, 5}},
    {"rgb16-565pal.bmp", {5, 6, 5}},  {"rgb16faketrns.bmp", {5, 5, 5}}, {"rgba16-5551.bmp", {5, 5, 5}},
};
// clang-format on

void expectLikeImageMagick(const fs::path& file, const testing::ScratchFolder& scratch) {
  SCOPED_TRACE(file.string());
  const auto reference = testing::referenceDecoding(file.string(), scratch);
  ASSERT_TRUE(reference) << "ImageMagick cannot read this file";
  PixelImage image;
  ASSERT_EQ(testing::loadFile(file.string(), image), LoadStatus::loaded);
  const auto narrow = kNarrowChannels.find(file.filename().string());
  EXPECT_EQ("", testing::referenceMismatch(image, *reference,
                                           narrow == kNarrowChannels.end() ? kByteChannels : narrow->second));
}

TEST(BmpSuite, EveryGoodFileDecodesLikeImageMagick) {
  SKIP_WITHOUT_BMP_SUITE();
  if (!testing::haveProgram(testing::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  const testing::ScratchFolder scratch;
  const auto files = bmpSuiteFiles("g");
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) expectLikeImageMagick(file, scratch);
}

// The questionable files that both readers take the same way: gaps before
// the pixel data, masks in 52- and 56-byte headers, channels in odd places,
// palettes in true-colour files, RLE that leaves pixels unset. Left out are
// those ImageMagick cannot read (2-bit palettes, cut RLE, JPEG, PNG, Huffman,
// 64 bits, compression 6, palettes larger than the depth allows), those with
// channels wider than 8 bits (ImageMagick rounds where the reader shifts),
// and the OS/2 files where the reader follows its own rules: a core header
// always has a full palette and header sizes other than 12, 40, 52, 56, 108
// and 124 count as 40.
TEST(BmpSuite, QuestionableFilesThatBothReadersTakeAlike) {
  SKIP_WITHOUT_BMP_SUITE();
  if (!testing::haveProgram(testing::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  const testing::ScratchFolder scratch;
  for (const char* name : {"pal1p1.bmp", "pal4rletrns.bmp", "pal8offs.bmp", "pal8rletrns.bmp", "rgb16-231.bmp",
                           "rgb16faketrns.bmp", "rgb24largepal.bmp", "rgb24lprof.bmp", "rgb24prof.bmp",
                           "rgb24prof2.bmp", "rgb32-xbgr.bmp", "rgb32fakealpha.bmp", "rgb32h52.bmp", "rgba16-4444.bmp",
                           "rgba16-5551.bmp", "rgba32-1.bmp", "rgba32-2.bmp", "rgba32h56.bmp"}) {
    expectLikeImageMagick(bmpSuiteFolder() / "q" / name, scratch);
  }
}

// Whatever a file holds, the reader returns a picture that keeps to its
// bounds: as many words as width x height, no fourth byte; or nothing at
// all. The sanitizer builds watch the reads.
TEST(BmpSuite, EveryFileOfEveryFolderLoadsWithinBounds) {
  SKIP_WITHOUT_BMP_SUITE();
  const std::map<std::string, LoadStatus> notLoaded = {
      {"pal1huffmsb.bmp", LoadStatus::cannotDraw}, {"rgb24jpeg.bmp", LoadStatus::cannotDraw},
      {"rgb24png.bmp", LoadStatus::cannotDraw},    {"rgb24rle24.bmp", LoadStatus::cannotDraw},
      {"reallybig.bmp", LoadStatus::tooLarge},
  };
  for (const char* folder : {"g", "q", "b"}) {
    for (const auto& file : bmpSuiteFiles(folder)) {
      SCOPED_TRACE(file.string());
      PixelImage image;
      const LoadStatus status = testing::loadFile(file.string(), image);
      const auto expected = notLoaded.find(file.filename().string());
      EXPECT_EQ(status, expected == notLoaded.end() ? LoadStatus::loaded : expected->second);
      if (!image.hasPixels()) {
        EXPECT_EQ(image.rowSource, nullptr);
        continue;
      }
      const std::vector<uint32_t> words = testing::allRows(image);
      EXPECT_TRUE(std::all_of(words.begin(), words.end(), [](uint32_t w) { return w <= 0xFFFFFF; }));
    }
  }
}

TEST(BmpSuite, EveryGoodFileHasTheSignature) {
  SKIP_WITHOUT_BMP_SUITE();
  for (const auto& file : bmpSuiteFiles("g")) {
    SCOPED_TRACE(file.string());
    std::unique_ptr<ByteReader> reader = openFileForReading(file.string().c_str());
    ASSERT_TRUE(reader);
    EXPECT_TRUE(BitmapInput(std::move(reader)).hasSignature());
  }
}

}  // namespace
}  // namespace qv
