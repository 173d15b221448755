#include "bitmap/held_pixel_data.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

namespace qv::bitmap {

uint8_t* HeldPixelData::room(size_t& n) {
  const size_t at = static_cast<size_t>(held_ % kChunk);
  if (at == 0) {
    // The last chunk is full (or there is none): the next, no larger than
    // the limit leaves room for.
    const uint64_t left = limit_ - held_;
    if (left > SIZE_MAX) throw std::bad_alloc();
    chunks_.emplace_back(static_cast<size_t>(std::min<uint64_t>(kChunk, left)));
  }
  auto& last = chunks_.back();
  n = std::min({n, last.size() - at, static_cast<size_t>(std::min<uint64_t>(limit_ - held_, SIZE_MAX))});
  return last.data() + at;
}

void HeldPixelData::holdAll(ByteSource& source) {
  while (!full()) {
    size_t n = kChunk;
    uint8_t* const into = room(n);
    const size_t got = source.read(into, n);
    held_ += got;
    if (got < n) return;
  }
}

size_t HeldPixelData::holdSome(ByteSource& source, uint8_t* dest, size_t size) {
  if (full() || size == 0) return 0;
  size_t n = size;
  uint8_t* const into = room(n);
  const size_t got = source.readSome(into, n);
  std::memcpy(dest, into, got);
  held_ += got;
  return got;
}

ReadResult HeldPixelData::readAt(uint64_t offset, uint8_t* dest, size_t size) const {
  assert(offset >= start_);
  ReadResult result;
  for (uint64_t at = offset - start_; result.count < size && at < held_;) {
    const auto& chunk = chunks_[static_cast<size_t>(at / kChunk)];
    const size_t within = static_cast<size_t>(at % kChunk);
    const size_t n = static_cast<size_t>(std::min<uint64_t>({size - result.count, chunk.size() - within, held_ - at}));
    std::memcpy(dest + result.count, chunk.data() + within, n);
    result.count += n;
    at += n;
  }
  return result;
}

}  // namespace qv::bitmap
