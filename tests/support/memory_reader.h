// A ByteReader over bytes already in memory: a whole file held in a buffer,
// as the tests, the fuzz target and the benchmark hand it to the reader.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/streams.h"

namespace qv {

class MemoryReader final : public ByteReader {
 public:
  MemoryReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t read(uint8_t* dest, size_t size) override {
    const size_t n = std::min(size, size_ - offset_);
    if (n > 0) std::memcpy(dest, data_ + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

}  // namespace qv
