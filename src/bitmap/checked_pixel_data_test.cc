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
constexpr uint64_t kWholeFile = ~uint64_t{0};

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
  const auto checked = checkedPixelData(file, kStart, kWholeFile, DigestKey::drawn());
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
    const auto checked = checkedPixelData(file, kStart, kWholeFile, DigestKey::drawn());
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
    const auto checked = checkedPixelData(file, kStart, kWholeFile, DigestKey::drawn());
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
    const auto checked = checkedPixelData(file, kStart, kWholeFile, DigestKey::drawn());
    ASSERT_TRUE(checked);
    EXPECT_FALSE(checked->stillAsOpened()) << "cut before the load read it";
  }
  {
    auto file = std::make_shared<ChangingFile>(patterned(size));
    const auto checked = checkedPixelData(file, kStart, kWholeFile, DigestKey::drawn());
    file->timesKept = false;
    EXPECT_FALSE(checked->stillAsOpened()) << "new times";
  }
  {
    auto file = std::make_shared<ChangingFile>(patterned(size));
    const auto checked = checkedPixelData(file, kStart, kWholeFile, DigestKey::drawn());
    file->failing = true;
    bool failed = false;
    readBack(*checked, kStart, 8, failed);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(checked->stillAsOpened()) << "a read error";
  }
  {
    auto file = std::make_shared<ChangingFile>(patterned(size));
    file->failing = true;
    EXPECT_FALSE(checkedPixelData(file, kStart, kWholeFile, DigestKey::drawn())) << "a read error at load";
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
      const auto checked = checkedPixelData(file, kStart, kWholeFile, DigestKey::drawn(), {4, &starter});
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
  const auto checked = checkedPixelData(file, kStart, kWholeFile, DigestKey::drawn());
  EXPECT_LE(file->reads, 4);
  const int before = file->reads;
  bool failed = true;
  readBack(*checked, kStart + 3 * kDigestBlock, 8 * kDigestBlock, failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(file->reads, before + 1);
}

// A key that someone knows: a build whose digests had a fixed key, or whose
// key was shown. The same bytes as the end-to-end tests' known key.
DigestKey knownKey() {
  DigestKey key;
  for (size_t i = 0; i < key.secret.size(); ++i) key.secret[i] = static_cast<uint8_t>(i * 167 + 13);
  return key;
}

// The little-endian word at bytes, as the digest reads it on every machine.
uint64_t wordAt(const uint8_t* bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}

void putWord(std::vector<uint8_t>& bytes, size_t at, uint64_t value) {
  for (size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A change chosen to keep a block's digest under a key one knows. The
// digest takes a block of more than 240 bytes in 64-byte stripes: each word
// w of a stripe, xored with its secret word s, is split in halves that are
// multiplied into its lane, and w itself is added to the neighbouring lane.
// Where the low half of w ^ s is 0 the product is 0 whatever the high half,
// so the first words of the first two stripes (secret words 0 and 8) can
// take d more and d less in their high halves: the products stay 0 and the
// sum of the words stays the same. The picture's bytes are arranged first
// so that those two low halves are 0, as someone who knows the key can
// arrange any picture that they hand to the program.
void arrangeForChosenChange(std::vector<uint8_t>& bytes, size_t block, const DigestKey& key) {
  for (const size_t stripe : {0, 1}) {
    const size_t at = block + 64 * stripe;
    const uint64_t secretLow = wordAt(key.secret.data() + 8 * stripe) & 0xFFFFFFFF;
    putWord(bytes, at, (wordAt(bytes.data() + at) & ~uint64_t{0xFFFFFFFF}) | secretLow);
  }
}

void makeChosenChange(std::vector<uint8_t>& bytes, size_t block) {
  constexpr uint64_t kMoved = uint64_t{0x5A5A5A5A} << 32;
  putWord(bytes, block, wordAt(bytes.data() + block) + kMoved);
  putWord(bytes, block + 64, wordAt(bytes.data() + block + 64) - kMoved);
}

// Under the key someone knows, the chosen change keeps the block's digest:
// a reader keyed so hands out the changed bytes, at the first read of them
// and at a later one, as if the picture were the one loaded. Under a key
// drawn for the run the same change is caught at once.
TEST(CheckedPixelData, AChangeChosenForAKnownKeyFoolsOnlyThatKey) {
  const size_t size = kStart + 3 * kDigestBlock;
  std::vector<uint8_t> bytes = patterned(size);
  const size_t block = kStart + kDigestBlock;
  arrangeForChosenChange(bytes, block, knownKey());
  std::vector<uint8_t> changed = bytes;
  makeChosenChange(changed, block);
  ASSERT_NE(changed, bytes);
  ASSERT_EQ(digestBytes(changed.data() + block, kDigestBlock, knownKey()),
            digestBytes(bytes.data() + block, kDigestBlock, knownKey()))
      << "the chosen change must collide under the known key";

  for (const bool readBeforeTheChange : {false, true}) {
    SCOPED_TRACE(readBeforeTheChange ? "a later read" : "the first read");
    for (const bool keyKnown : {true, false}) {
      SCOPED_TRACE(keyKnown ? "the known key" : "a key drawn for the run");
      auto file = std::make_shared<ChangingFile>(bytes);
      const auto checked = checkedPixelData(file, kStart, kWholeFile, keyKnown ? knownKey() : DigestKey::drawn());
      ASSERT_TRUE(checked);
      bool failed = true;
      if (readBeforeTheChange) readBack(*checked, block, kDigestBlock, failed);
      file->bytes = changed;
      const std::vector<uint8_t> got = readBack(*checked, block, kDigestBlock, failed);
      if (keyKnown) {
        EXPECT_FALSE(failed) << "the known key is fooled";
        EXPECT_TRUE(std::equal(got.begin(), got.end(), changed.begin() + static_cast<ptrdiff_t>(block)));
      } else {
        EXPECT_TRUE(failed) << "the run's own key sees the change";
        EXPECT_FALSE(checked->stillAsOpened());
      }
    }
  }
}

// Only the bytes up to the picture's end are read and digested: a tail past
// it is never read, so neither its length nor a change in it counts, and
// reads stop at the end.
TEST(CheckedPixelData, BytesPastThePicturesEndAreNeverRead) {
  const size_t size = kStart + 40 * kDigestBlock;
  const uint64_t end = kStart + 2 * kDigestBlock + 100;
  auto file = std::make_shared<ChangingFile>(patterned(size));
  const auto checked = checkedPixelData(file, kStart, end, DigestKey::drawn());
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->size(), end);
  EXPECT_EQ(file->reads, 1) << "one read of the picture's bytes, none of the tail";
  file->bytes[end] ^= 1;
  file->bytes[size - 1] ^= 1;
  bool failed = true;
  const std::vector<uint8_t> got = readBack(*checked, end - 10, 1000, failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(got.size(), 10u);
  EXPECT_TRUE(checked->stillAsOpened());
}

}  // namespace
}  // namespace qv::bitmap
