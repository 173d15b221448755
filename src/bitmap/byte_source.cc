#include "bitmap/byte_source.h"

#include <algorithm>
#include <cstring>

namespace qv::bitmap {

ByteSource::ByteSource(ByteReader& reader, uint64_t offset)
    : reader_(reader), buffer_(new uint8_t[kChunkSize]), consumed_(offset) {}

// Reads from the stream, noting its end: a pipe may give fewer bytes than
// asked long before it ends, and only a read that gives none is its end.
size_t ByteSource::take(uint8_t* dest, size_t size) {
  const ReadResult result = reader_.read(dest, size);
  if (result.count == 0 || result.failed) streamEnded_ = true;
  if (result.failed) failed_ = true;
  return result.count;
}

bool ByteSource::refill() {
  if (streamEnded_) return false;
  const size_t got = take(buffer_.get(), kChunkSize);
  next_ = 0;
  end_ = got;
  return got > 0;
}

size_t ByteSource::read(uint8_t* dest, size_t size) {
  size_t copied = 0;
  while (copied < size) {
    if (next_ == end_) {
      const size_t wanted = size - copied;
      // A long stretch goes straight from the stream into its destination,
      // sparing the copy through the chunk buffer.
      if (wanted >= kChunkSize && !streamEnded_) {
        const size_t got = take(dest + copied, wanted);
        copied += got;
        consumed_ += got;
        if (streamEnded_) break;
        continue;
      }
      if (!refill()) break;
    }
    const size_t n = std::min(size - copied, end_ - next_);
    std::memcpy(dest + copied, buffer_.get() + next_, n);
    next_ += n;
    copied += n;
    consumed_ += n;
  }
  return copied;
}

size_t ByteSource::readSome(uint8_t* dest, size_t size) {
  if (size == 0) return 0;
  if (next_ == end_) {
    if (streamEnded_) return 0;
    const size_t got = take(dest, size);
    consumed_ += got;
    return got;
  }
  const size_t n = std::min(size, end_ - next_);
  std::memcpy(dest, buffer_.get() + next_, n);
  next_ += n;
  consumed_ += n;
  return n;
}

uint64_t ByteSource::skip(uint64_t count) {
  uint64_t dropped = 0;
  while (dropped < count) {
    // Skipping no more than buffered() holds never refills, so that span stays intact.
    if (next_ == end_ && !refill()) break;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count - dropped, end_ - next_));
    next_ += n;
    dropped += n;
    consumed_ += n;
  }
  return dropped;
}

}  // namespace qv::bitmap
