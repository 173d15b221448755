// A ByteReader over bytes already in memory: a whole file held in a buffer,
// as the tests, the fuzz target and the benchmark hand it to the reader.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/streams.h"

namespace qv {

class MemoryReader final : public ByteReader, public RandomAccessFile {
 public:
  // With randomAccess the bytes can also be read at any offset, as a file on
  // a disk can; without, they are read front to back only, as a pipe is.
  MemoryReader(const uint8_t* data, size_t size, bool randomAccess = false)
      : data_(data), size_(size), randomAccess_(randomAccess) {}

  size_t read(uint8_t* dest, size_t size) override {
    const size_t n = std::min(size, size_ - offset_);
    if (n > 0) std::memcpy(dest, data_ + offset_, n);
    offset_ += n;
    return n;
  }

  const RandomAccessFile* randomAccess() const override { return randomAccess_ ? this : nullptr; }
  uint64_t size() const override { return size_; }
  size_t readAt(uint64_t offset, uint8_t* dest, size_t size) const override {
    if (offset >= size_) return 0;
    const size_t n = std::min<uint64_t>(size, size_ - offset);
    if (n > 0) std::memcpy(dest, data_ + offset, n);
    return n;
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
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  bool randomAccess_;
  static constexpr int kNeverChanges = -1;
  mutable int unchangedChecksLeft_ = kNeverChanges;
};

}  // namespace qv
