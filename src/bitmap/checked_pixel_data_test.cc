#include "bitmap/checked_pixel_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "support/refusing_threads.h"

namespace qv::bitmap {
namespace {

// A file on a disk that the test changes behind the reader's back, as an
// editor or a mapping of it would; its size stays the one it had at opening.
class ChangingFile final : public RandomAccessFile {
 public:
  explicit ChangingFile(std::vector<uint8_t> initial) : bytes(std::move(initial)), openedSize_(bytes.size()) {}
  uint64_t size() const override { return openedSize_; }
  bool stillAsOpened() const override { return timesKept; }
  ReadResult readAt(uint64_t offset, uint8_t* dest, size_t size) const override {
    ++reads;
    if (failing) return {0, true};
    if (offset >= bytes.size()) return {};
    const size_t n = std::min<size_t>(size, bytes.size() - static_cast<size_t>(offset));
    std::memcpy(dest, bytes.data() + offset, n);
    return {n, false};
  }

  std::vector<uint8_t> bytes;
  bool timesKept = true;
  bool failing = false;
  mutable int reads = 0;

 private:
  uint64_t openedSize_;
};

constexpr uint64_t kStart = 54;  // the pixel data after the headers

std::vector<uint8_t> patterned(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

std::vector<uint8_t> readBack(const RandomAccessFile& file, uint64_t offset, size_t size, bool& failed) {
  std::vector<uint8_t> got(size);
  const ReadResult result = file.readAt(offset, got.data(), size);
  failed = result.failed;
  got.resize(result.count);
  return got;
}

// Unchanged, every read gives the file's bytes, whether it begins and ends
// on blocks or not, spans many blocks, or reaches the short last block.
TEST(CheckedPixelData, AnUnchangedFileReadsAsItIs) {
  const size_t size = kStart + 5 * kDigestBlock + 123;
  const std::vector<uint8_t> bytes = patterned(size);
  auto file = std::make_shared<ChangingFile>(bytes);
  const auto checked = checkedPixelData(file, kStart);
  ASSERT_TRUE(checked);
  const struct {
    uint64_t offset;
    size_t size;
  } reads[] = {
      {kStart, 1},
      {kStart, kDigestBlock},
      {kStart + 1, kDigestBlock},
      {kStart + kDigestBlock - 1, 2},
      {kStart + 3 * kDigestBlock, 2 * kDigestBlock},
      {kStart + 100, 4 * kDigestBlock + 700},
      {size - 1, 1},
      {size - 200, 1000},
      {kStart, size},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(::testing::Message() << "offset " << r.offset << ", " << r.size << " bytes");
    bool failed = true;
    const std::vector<uint8_t> got = readBack(*checked, r.offset, r.size, failed);
    EXPECT_FALSE(failed);
    const size_t n = std::min<size_t>(r.size, size - static_cast<size_t>(r.offset));
    EXPECT_EQ(got, std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(r.offset),
                                        bytes.begin() + static_cast<ptrdiff_t>(r.offset + n)));
  }
  EXPECT_EQ(checked->size(), size);
  EXPECT_TRUE(checked->stillAsOpened());
}

// A byte changed after the load (its times kept, as a mapping or a copy
// with its times put back leaves them) fails the first read whose blocks
// hold it, even one that asks only for the bytes beside it, and from then
// on every read, and the file is no longer as loaded.
TEST(CheckedPixelData, AChangedByteFailsTheReadsOfItsBlockAndAfter) {
  const size_t size = kStart + 4 * kDigestBlock;
  const uint64_t changedAt = kStart + 2 * kDigestBlock + 10;
  const struct {
    const char* what;
    uint64_t offset;
    size_t size;
    bool failsAtOnce;
  } cases[] = {
      {"a read of the byte itself", changedAt, 1, true},
      {"a read of its block's first bytes", kStart + 2 * kDigestBlock, 4, true},
      {"a read across into its block", kStart + 2 * kDigestBlock - 3, 5, true},
      {"a read of another block", kStart + kDigestBlock, kDigestBlock, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = std::make_shared<ChangingFile>(patterned(size));
    const auto checked = checkedPixelData(file, kStart);
    ASSERT_TRUE(checked);
    file->bytes[changedAt] ^= 1;
    bool failed = false;
    const std::vector<uint8_t> got = readBack(*checked, c.offset, c.size, failed);
    EXPECT_EQ(failed, c.failsAtOnce);
    EXPECT_EQ(checked->stillAsOpened(), !c.failsAtOnce);
    readBack(*checked, changedAt - 1, 3, failed);
    EXPECT_TRUE(failed);
    readBack(*checked, kStart, 1, failed);
    EXPECT_TRUE(failed) << "a read of an unchanged block after the change was seen";
    EXPECT_FALSE(checked->stillAsOpened());
  }
}

// A file cut (and grown back with zeros) behind the reader is a change;
// new times alone are one too; a read error is none.
TEST(CheckedPixelData, ACutIsAChangeAndAReadErrorIsNot) {
  const size_t size = kStart + 3 * kDigestBlock;
  {
    auto file = std::make_shared<ChangingFile>(patterned(size));
    const auto checked = checkedPixelData(file, kStart);
    file->bytes.resize(kStart);
    bool failed = false;
    readBack(*checked, kStart + 2 * kDigestBlock, 8, failed);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(checked->stillAsOpened()) << "cut";
    file->bytes.resize(size);
    readBack(*checked, kStart + 2 * kDigestBlock, 8, failed);
    EXPECT_TRUE(failed) << "grown back with zeros";
  }
  {
    auto file = std::make_shared<ChangingFile>(patterned(size));
    file->bytes.resize(size - 10);  // shorter already when the load reads it
    const auto checked = checkedPixelData(file, kStart);
    ASSERT_TRUE(checked);
    EXPECT_FALSE(checked->stillAsOpened()) << "cut before the load read it";
  }
  {
    auto file = std::make_shared<ChangingFile>(patterned(size));
    const auto checked = checkedPixelData(file, kStart);
    file->timesKept = false;
    EXPECT_FALSE(checked->stillAsOpened()) << "new times";
  }
  {
    auto file = std::make_shared<ChangingFile>(patterned(size));
    const auto checked = checkedPixelData(file, kStart);
    file->failing = true;
    bool failed = false;
    readBack(*checked, kStart, 8, failed);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(checked->stillAsOpened()) << "a read error";
  }
  {
    auto file = std::make_shared<ChangingFile>(patterned(size));
    file->failing = true;
    EXPECT_FALSE(checkedPixelData(file, kStart)) << "a read error at load";
  }
}

// A large file is digested on several threads, or on those that could be
// started, down to the calling one alone: the digests are the same, so an
// unchanged file reads whole and a changed byte anywhere is seen.
TEST(CheckedPixelData, ThreadsThatCannotStartLeaveTheirPartToTheOthers) {
  const size_t size = kStart + (size_t{9} << 20) + 77;  // past the size digested on threads
  const std::vector<uint8_t> bytes = patterned(size);
  for (const int refused : {0, 1, 2, 3}) {
    SCOPED_TRACE(::testing::Message() << "the start " << refused << " refused");
    for (const uint64_t changedAt : {kStart, uint64_t{kStart + (size_t{5} << 20)}, uint64_t{size - 1}}) {
      auto file = std::make_shared<ChangingFile>(bytes);
      qv::testing::RefusingThreads starter(refused);
      const auto checked = checkedPixelData(file, kStart, {4, &starter});
      ASSERT_TRUE(checked);
      EXPECT_EQ(starter.started, refused == 0 ? 3 : refused - 1);
      bool failed = true;
      std::vector<uint8_t> got = readBack(*checked, kStart, size - kStart, failed);
      EXPECT_FALSE(failed);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + kStart));
      file->bytes[changedAt] ^= 0x80;
      readBack(*checked, changedAt, 1, failed);
      EXPECT_TRUE(failed) << "changed at " << changedAt;
    }
  }
}

// The load reads the pixel data once, in a few large reads, and a read of
// whole blocks later is one read of the file.
TEST(CheckedPixelData, TheLoadReadsThePixelDataOnceInLargeReads) {
  const size_t size = kStart + 200 * kDigestBlock;
  auto file = std::make_shared<ChangingFile>(patterned(size));
  const auto checked = checkedPixelData(file, kStart);
  EXPECT_LE(file->reads, 4);
  const int before = file->reads;
  bool failed = true;
  readBack(*checked, kStart + 3 * kDigestBlock, 8 * kDigestBlock, failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(file->reads, before + 1);
}

}  // namespace
}  // namespace qv::bitmap
