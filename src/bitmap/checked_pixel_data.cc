#include "bitmap/checked_pixel_data.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <utility>
#include <vector>

#include "bitmap/content_digest.h"

namespace qv::bitmap {

namespace {

// The bytes read at a time when the digests are made: many blocks in one
// read, in a buffer that stays in the cache.
constexpr size_t kLoadRead = size_t{64} * kDigestBlock;

class CheckedPixelData final : public RandomAccessFile {
 public:
  CheckedPixelData(std::shared_ptr<const RandomAccessFile> file, uint64_t start)
      : file_(std::move(file)), start_(start), end_(std::max(file_->size(), start)) {}
  CheckedPixelData(const CheckedPixelData&) = delete;
  CheckedPixelData& operator=(const CheckedPixelData&) = delete;

  // Reads the pixel data once and notes each block's digest. False when a
  // read fails.
  bool digestAll();

  uint64_t size() const override { return end_; }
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

  std::shared_ptr<const RandomAccessFile> file_;
  uint64_t start_;
  uint64_t end_;  // the file's size at load
  std::vector<uint64_t> digests_;
  mutable std::atomic<bool> changed_{false};
};

bool CheckedPixelData::digestAll() {
  const uint64_t blocks = (end_ - start_ + kDigestBlock - 1) / kDigestBlock;
  digests_.reserve(static_cast<size_t>(blocks));
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(kLoadRead, end_ - start_)));
  for (uint64_t at = start_; at < end_;) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end_ - at));
    const ReadResult got = file_->readAt(at, buffer.data(), wanted);
    if (got.failed) return false;
    if (got.count < wanted) {
      // Cut since it was opened: its bytes at load are no longer all there.
      changed_ = true;
      digests_.clear();
      return true;
    }
    for (size_t k = 0; k < wanted; k += kDigestBlock) {
      digests_.push_back(digestBytes(buffer.data() + k, std::min(kDigestBlock, wanted - k)));
    }
    at += wanted;
  }
  assert(digests_.size() == blocks);
  return true;
}

bool CheckedPixelData::blocksMatch(uint64_t first, uint64_t count, const uint8_t* bytes) const {
  for (uint64_t k = first; k < first + count; ++k) {
    const size_t n = blockBytes(k);
    if (digestBytes(bytes, n) != digests_[static_cast<size_t>(k)]) return false;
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

std::shared_ptr<const RandomAccessFile> checkedPixelData(std::shared_ptr<const RandomAccessFile> file, uint64_t start) {
  auto checked = std::make_shared<CheckedPixelData>(std::move(file), start);
  if (!checked->digestAll()) return nullptr;
  return checked;
}

}  // namespace qv::bitmap
