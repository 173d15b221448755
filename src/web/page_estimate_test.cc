#include "web/page_estimate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/program_flow.h"
#include "support/bitmap_writer.h"
#include "support/scripted_platform.h"

namespace qv {
namespace {

// The page the web edition's run writes for the bitmap and the options.
std::string pageOf(const std::string& bitmap, const std::vector<const char*>& options) {
  testing::ScriptedPlatform platform;
  platform.directory = "/in";
  platform.files["/in/pic.bmp"] = bitmap;
  std::vector<const char*> argv{"quorvendaliska"};
  argv.insert(argv.end(), options.begin(), options.end());
  runProgramOnBitmap("pic.bmp", nullptr, static_cast<int>(argv.size()), argv.data(), platform);
  return platform.files["/in/pic.html"];
}

uint64_t estimateOf(const std::string& bitmap, const std::vector<const char*>& options) {
  std::vector<const char*> argv{"quorvendaliska"};
  argv.insert(argv.end(), options.begin(), options.end());
  const auto estimate = estimatePage(reinterpret_cast<const uint8_t*>(bitmap.data()), bitmap.size(), "pic.bmp",
                                     static_cast<int>(argv.size()), argv.data());
  EXPECT_TRUE(estimate.has_value());
  return estimate ? estimate->mostBytes : 0;
}

std::string picture(int width, int height, bool distinct) {
  std::vector<std::vector<uint32_t>> rows(static_cast<size_t>(height),
                                          std::vector<uint32_t>(static_cast<size_t>(width)));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Distinct: no two pixels alike, so every pixel is a cell of its own;
      // else bands of one colour, which runs and blocks take together.
      rows[static_cast<size_t>(y)][static_cast<size_t>(x)] =
          distinct ? 0x100000u + static_cast<uint32_t>(y * width + x) : (x / 5 % 2 ? 0xFF0000u : 0x00FF00u);
    }
  }
  return testing::bitmap24(rows);
}

const std::vector<std::vector<const char*>> kOptions = {
    {},
    {"-z"},
    {"-t"},
    {"-a"},
    {"-c"},
    {"-c", "-s", "-t"},
    {"-r", "-c", "-t"},
    {"-x", "12"},
    {"-x", "3", "-g", "5", "-c"},
    {"-g", "7", "-z", "-d"},
    {"-g", "1"},
    {"-k", "-b", "123456"},
    {"-b", "123456", "-a", "-g", "9"},
};

// Where every pixel is a cell of its own the page is the estimate, to the
// byte, in one tile and in many of every kind (first, between and last).
TEST(PageEstimate, IsThePageWhereEveryPixelIsACell) {
  for (const auto& size : {std::pair{37, 23}, std::pair{130, 60}, std::pair{1, 1}}) {
    const std::string bitmap = picture(size.first, size.second, true);
    for (const auto& options : kOptions) {
      std::string shown;
      for (const char* o : options) shown += std::string(o) + " ";
      EXPECT_EQ(estimateOf(bitmap, options), pageOf(bitmap, options).size())
          << size.first << " x " << size.second << " " << shown;
    }
  }
}

// Runs, blocks and transparent cells only make the page smaller.
TEST(PageEstimate, IsTheMostThePageCanBe) {
  const std::string bitmap = picture(130, 60, false);
  for (const auto& options : kOptions) {
    EXPECT_GE(estimateOf(bitmap, options), pageOf(bitmap, options).size());
  }
}

// Only what the page's title and the header give: no bitmap header, no
// pixels or too many of them, nothing.
TEST(PageEstimate, NothingWithoutAHeaderThatLoads) {
  const char* argv[] = {"quorvendaliska"};
  const std::string png = "\x89PNG\r\n\x1a\n";
  EXPECT_FALSE(estimatePage(reinterpret_cast<const uint8_t*>(png.data()), png.size(), "p.bmp", 1, argv));
  std::string huge = picture(1, 1, true);
  huge[18] = huge[22] = '\0';
  huge[20] = huge[24] = '\x01';  // 65536 x 65536: more than the reader loads
  EXPECT_FALSE(estimatePage(reinterpret_cast<const uint8_t*>(huge.data()), huge.size(), "p.bmp", 1, argv));
  const std::string header = picture(300, 200, true).substr(0, 54);
  const auto estimate = estimatePage(reinterpret_cast<const uint8_t*>(header.data()), header.size(), "p.bmp", 1, argv);
  ASSERT_TRUE(estimate);
  EXPECT_EQ(estimate->width, 300);
  EXPECT_EQ(estimate->height, 200);
}

}  // namespace
}  // namespace qv
