// The reader's own buffering over a ByteReader.
//
// The file reader behind a ByteReader makes one system call per read, so the
// bitmap reader never asks it for a byte or a header field at a time: it takes
// the file in large chunks and hands out bytes from them. Every byte of the
// file passes through here exactly once, front to back; nothing is ever read
// twice and nothing is sought.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/streams.h"

namespace qv::bitmap {

class ByteSource {
 public:
  // The size of the pieces asked of the stream.
  static constexpr size_t kChunkSize = size_t{64} * 1024;

  // Allocates the chunk buffer (may throw std::bad_alloc). The reader's
  // first byte is the file's byte at offset.
  explicit ByteSource(ByteReader& reader, uint64_t offset = 0);

  // Copies the next size bytes into dest, or as many as the file still holds;
  // returns how many it copied. Bytes of dest past that count are untouched.
  size_t read(uint8_t* dest, size_t size);

  // Copies up to size bytes into dest: those buffered, or else what one
  // read of the stream gives, without waiting for more (a pipe's writer
  // may wait for its reader before it closes). 0 only at the end.
  size_t readSome(uint8_t* dest, size_t size);

  // Reads and drops up to count bytes; returns how many there were.
  uint64_t skip(uint64_t count);

  // The next byte, or false at the end of the file.
  bool readByte(uint8_t& byte) {
    if (next_ == end_ && !refill()) return false;
    byte = buffer_[next_++];
    ++consumed_;
    return true;
  }

  // The bytes buffered and not handed out yet, for a decoding that reads
  // them in place and then hands them out with skip().
  std::span<const uint8_t> buffered() const { return {buffer_.get() + next_, end_ - next_}; }

  // The file offset of the next byte.
  uint64_t consumed() const { return consumed_; }

  // True once every byte of the file has been handed out.
  bool exhausted() const { return next_ == end_ && streamEnded_; }

  // True when a read of the stream failed: its bytes ended there, but the
  // file did not.
  bool failed() const { return failed_; }

 private:
  bool refill();
  size_t take(uint8_t* dest, size_t size);

  ByteReader& reader_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t next_ = 0;  // buffer_[next_, end_) not handed out yet
  size_t end_ = 0;
  // The stream once gave no bytes: that is its end (or a read error), and
  // it is never asked again.
  bool streamEnded_ = false;
  bool failed_ = false;
  uint64_t consumed_ = 0;
};

}  // namespace qv::bitmap
