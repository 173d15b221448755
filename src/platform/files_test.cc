#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qv {
namespace {

namespace fs = std::filesystem;

class PageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  size_t filesInDir() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
};

TEST_F(PageFileTest, LineFeedsReachTheFileAsCrLf) {
  const fs::path page = dir_ / "page.html";
  auto file = createPageFile(page.c_str());
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->write("<html>\n<body", 12));
  EXPECT_TRUE(file->write(">\n\nend", 6));
  EXPECT_TRUE(file->commit());
  EXPECT_EQ(contents(page), "<html>\r\n<body>\r\n\r\nend");
  EXPECT_EQ(filesInDir(), 1u);
}

TEST_F(PageFileTest, AnUncommittedPageLeavesTheEarlierOneAndNoTrace) {
  const fs::path page = dir_ / "page.html";
  std::ofstream(page) << "earlier";
  {
    auto file = createPageFile(page.c_str());
    ASSERT_TRUE(file);
    file->write("new\n", 4);
  }
  EXPECT_EQ(contents(page), "earlier");
  EXPECT_EQ(filesInDir(), 1u);
}

TEST_F(PageFileTest, ACommitReplacesTheEarlierPage) {
  const fs::path page = dir_ / "page.html";
  std::ofstream(page) << "earlier";
  auto file = createPageFile(page.c_str());
  ASSERT_TRUE(file);
  file->write("new", 3);
  EXPECT_TRUE(file->commit());
  EXPECT_EQ(contents(page), "new");
}

TEST_F(PageFileTest, AMissingDirectoryCannotBeOpened) {
  EXPECT_FALSE(createPageFile((dir_ / "missing" / "page.html").c_str()));
  EXPECT_FALSE(createPageFile(dir_.c_str()));
}

TEST_F(PageFileTest, AFullDeviceIsAWriteFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto file = createPageFile("/dev/full");
  ASSERT_TRUE(file);
  const std::string text(3 << 20, 'x');
  file->write(text.data(), text.size());
  EXPECT_FALSE(file->commit());
}

TEST_F(PageFileTest, SameFileSeesThroughOtherSpellings) {
  const fs::path picture = dir_ / "pic.bmp";
  std::ofstream(picture) << "BM";
  const std::string other = dir_.string() + "/./pic.bmp";
  EXPECT_TRUE(isSameFile(picture.c_str(), other.c_str()));
  EXPECT_FALSE(isSameFile(picture.c_str(), (dir_ / "pic.html").c_str()));
}

TEST_F(PageFileTest, ReaderGivesTheFileFrontToBack) {
  const fs::path picture = dir_ / "pic.bmp";
  std::ofstream(picture, std::ios::binary) << "BM0123";
  auto reader = openFileForReading(picture.c_str());
  ASSERT_TRUE(reader);
  uint8_t bytes[10] = {};
  EXPECT_EQ(reader->read(bytes, 2), 2u);
  EXPECT_EQ(reader->read(bytes, 10), 4u);
  EXPECT_EQ(reader->read(bytes, 10), 0u);
  EXPECT_FALSE(openFileForReading((dir_ / "missing.bmp").c_str()));
}

}  // namespace
}  // namespace qv
