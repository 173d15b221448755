#include "bitmap/checked_pixel_data.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <utility>
#include <vector>


namespace qv::bitmap {

namespace {

// The bytes read at a time when the digests are made: many blocks in one
// read, in a buffer that stays in the cache.
constexpr size_t kLoadRead = size_t{64} * kDigestBlock;

// Pixel data from this size on is digested on several threads: copying it
// out of the system's cache costs more than the hashing, some 5 ms for the
// 48 MB of a 4096 x 4096 photo on one thread.
constexpr uint64_t kThreadedDigests = uint64_t{4} << 20;

class CheckedPixelData final : public RandomAccessFile {
 public:
  CheckedPixelData(std::shared_ptr<const RandomAccessFile> file, uint64_t start, uint64_t end, const DigestKey& key)
      : file_(std::move(file)), start_(start), end_(std::max(std::min(file_->size(), end), start)), key_(key) {}
  CheckedPixelData(const CheckedPixelData&) = delete;
  CheckedPixelData& operator=(const CheckedPixelData&) = delete;

  // Reads the pixel data once and notes each block's digest, on up to
  // threads threads. False when a read fails.
  bool digestAll(WorkThreads threads);

  uint64_t size() const override { return end_; }
  ReadGrid readGrid() const override { return {start_, kDigestBlock}; }
  bool stillAsOpened() const override { return !changed_.load(std::memory_order_relaxed) && file_->stillAsOpened(); }
  ReadResult readAt(uint64_t offset, uint8_t* dest, size_t size) const override;

 private:
  // The bytes of block k: kDigestBlock, fewer for the last.
  size_t blockBytes(uint64_t k) const {
    const uint64_t from = start_ + k * kDigestBlock;
    return static_cast<size_t>(std::min<uint64_t>(kDigestBlock, end_ - from));
  }
  // Checks the blocks first up to first + count, whose bytes are in bytes.
  bool blocksMatch(uint64_t first, uint64_t count, const uint8_t* bytes) const;

  // What the threads of digestAll share: the next piece of kLoadRead bytes
  // to take, and what went wrong.
  struct DigestWork {
    std::atomic<uint64_t> nextPiece{0};
    uint64_t pieces = 0;
    std::atomic<bool> readFailed{false};
    std::atomic<bool> cut{false};
  };
  // Takes pieces until none is left, reading each into buffer and noting
  // the digests of its blocks.
  void digestPieces(DigestWork& work, std::vector<uint8_t>& buffer);

  std::shared_ptr<const RandomAccessFile> file_;
  uint64_t start_;
  uint64_t end_;  // the picture's last byte, or the file's size at load
  DigestKey key_;
  std::vector<uint64_t> digests_;
  mutable std::atomic<bool> changed_{false};
};

void CheckedPixelData::digestPieces(DigestWork& work, std::vector<uint8_t>& buffer) {
  constexpr uint64_t kBlocksAPiece = kLoadRead / kDigestBlock;
  for (uint64_t piece; (piece = work.nextPiece.fetch_add(1)) < work.pieces;) {
    const uint64_t at = start_ + piece * kLoadRead;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kLoadRead, end_ - at));
    const ReadResult got = file_->readAt(at, buffer.data(), wanted);
    if (got.failed) work.readFailed = true;
    // Cut since it was opened: its bytes at load are no longer all there.
    if (!got.failed && got.count < wanted) work.cut = true;
    if (got.failed || got.count < wanted) return;
    uint64_t* const digests = digests_.data() + piece * kBlocksAPiece;
    for (size_t k = 0; k < wanted; k += kDigestBlock) {
      digests[k / kDigestBlock] = digestBytes(buffer.data() + k, std::min(kDigestBlock, wanted - k), key_);
    }
  }
}

bool CheckedPixelData::digestAll(WorkThreads threads) {
  const uint64_t bytes = end_ - start_;
  digests_.assign(static_cast<size_t>((bytes + kDigestBlock - 1) / kDigestBlock), 0);
  DigestWork work;
  work.pieces = (bytes + kLoadRead - 1) / kLoadRead;
  // Each thread reads into a buffer of its own.
  const size_t buffered = static_cast<size_t>(std::min<uint64_t>(kLoadRead, bytes));
  runOnThreads(bytes >= kThreadedDigests ? threads : WorkThreads{}, static_cast<size_t>(work.pieces), [&] {
    std::vector<uint8_t> buffer(buffered);
    digestPieces(work, buffer);
  });
  assert(work.nextPiece >= work.pieces || work.readFailed || work.cut);
  if (work.readFailed) return false;
  if (work.cut) {
    changed_ = true;
    digests_.clear();
  }
  return true;
}

bool CheckedPixelData::blocksMatch(uint64_t first, uint64_t count, const uint8_t* bytes) const {
  for (uint64_t k = first; k < first + count; ++k) {
    const size_t n = blockBytes(k);
    if (digestBytes(bytes, n, key_) != digests_[static_cast<size_t>(k)]) return false;
    bytes += n;
  }
  return true;
}

ReadResult CheckedPixelData::readAt(uint64_t offset, uint8_t* dest, size_t size) const {
  assert(offset >= start_);
  if (changed_.load(std::memory_order_relaxed)) return {0, true};
  if (offset >= end_ || size == 0) return {};
  size = static_cast<size_t>(std::min<uint64_t>(size, end_ - offset));
  // The whole blocks the bytes lie in.
  const uint64_t first = (offset - start_) / kDigestBlock;
  const uint64_t last = (offset + size - 1 - start_) / kDigestBlock;
  const uint64_t from = start_ + first * kDigestBlock;
  const uint64_t to = std::min(end_, start_ + (last + 1) * kDigestBlock);
  const size_t span = static_cast<size_t>(to - from);
  // Bytes that begin and end on blocks are checked where they are read;
  // others through a buffer of their whole blocks, so that only checked
  // bytes are handed out.
  const bool aligned = from == offset && span == size;
  std::vector<uint8_t> widened(aligned ? 0 : span);
  uint8_t* const into = aligned ? dest : widened.data();
  const ReadResult got = file_->readAt(from, into, span);
  if (got.failed) return {0, true};
  if (got.count < span || !blocksMatch(first, last - first + 1, into)) {
    changed_.store(true, std::memory_order_relaxed);
    return {0, true};
  }
  if (!aligned) std::memcpy(dest, into + (offset - from), size);
  return {size, false};
}

}  // namespace

std::shared_ptr<const RandomAccessFile> checkedPixelData(std::shared_ptr<const RandomAccessFile> file, uint64_t start,
                                                         uint64_t end, const DigestKey& key, WorkThreads threads) {
  auto checked = std::make_shared<CheckedPixelData>(std::move(file), start, end, key);
  if (!checked->digestAll(threads)) return nullptr;
  return checked;
}

}  // namespace qv::bitmap
