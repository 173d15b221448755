// A ByteReader over bytes held in memory: a whole file in a buffer, as the
// tests, the fuzz targets and the benchmark hand it to the reader, read as a
// file on a disk or as a pipe, and if asked failing as a flaky disk does.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/streams.h"

namespace qv {

class MemoryReader final : public ByteReader, public RandomAccessFile {
 public:
  // With randomAccess the bytes can also be read at any offset, as a file on
  // a disk can; without, they are read front to back only, as a pipe is.
  explicit MemoryReader(std::vector<uint8_t> bytes, bool randomAccess = false)
      : bytes_(std::move(bytes)), randomAccess_(randomAccess) {}
  MemoryReader(const uint8_t* data, size_t size, bool randomAccess = false)
      : MemoryReader(std::vector<uint8_t>(data, data + size), randomAccess) {}

  // Reads of the count bytes from offset on fail, as on a bad sector: one
  // that reaches them gives the bytes before them and reports an I/O error
  // (the file has more bytes). The first sparedReads positioned reads that
  // reach them still read them, as a disk that goes bad after the load.
  void failAt(uint64_t offset, uint64_t count = std::numeric_limits<uint64_t>::max(), int sparedReads = 0) {
    sparedReads_ = sparedReads;
    failFrom_ = offset;
    failEnd_ =
        count > std::numeric_limits<uint64_t>::max() - offset ? std::numeric_limits<uint64_t>::max() : offset + count;
  }

  ReadResult read(uint8_t* dest, size_t size) override {
    const ReadResult result = readFrom(offset_, dest, size);
    offset_ += result.count;
    return result;
  }

  const RandomAccessFile* randomAccess() const override { return randomAccess_ ? this : nullptr; }
  uint64_t size() const override { return bytes_.size(); }
  ReadResult readAt(uint64_t offset, uint8_t* dest, size_t size) const override {
    const uint64_t end = std::min<uint64_t>(offset + size, bytes_.size());
    if (end > failFrom_ && offset < failEnd_ && end > offset && sparedReads_.fetch_sub(1) > 0) {
      std::memcpy(dest, bytes_.data() + offset, static_cast<size_t>(end - offset));
      return {static_cast<size_t>(end - offset), false};
    }
    return readFrom(offset, dest, size);
  }
  // From now on the bytes answer this many times that they are still as
  // opened, then that they have changed, as a file on a disk that is saved
  // meanwhile does. Without it they never change.
  void changeAfterChecks(int checks) { unchangedChecksLeft_ = checks; }
  bool stillAsOpened() const override {
    if (unchangedChecksLeft_ == kNeverChanges) return true;
    if (unchangedChecksLeft_ == 0) return false;
    --unchangedChecksLeft_;
    return true;
  }

 private:
  ReadResult readFrom(uint64_t offset, uint8_t* dest, size_t size) const {
    const uint64_t end = std::min<uint64_t>(offset + size, bytes_.size());
    const bool fails = end > failFrom_ && offset < failEnd_;
    const uint64_t readable = fails ? std::min(end, failFrom_) : end;
    const size_t n = readable > offset ? static_cast<size_t>(readable - offset) : 0;
    if (n > 0) std::memcpy(dest, bytes_.data() + offset, n);
    return {n, fails};
  }
  std::vector<uint8_t> bytes_;
  bool randomAccess_;
  size_t offset_ = 0;
  uint64_t failFrom_ = std::numeric_limits<uint64_t>::max();
  uint64_t failEnd_ = std::numeric_limits<uint64_t>::max();
  static constexpr int kNeverChanges = -1;
  mutable int unchangedChecksLeft_ = kNeverChanges;
  mutable std::atomic<int> sparedReads_{0};
};

}  // namespace qv
