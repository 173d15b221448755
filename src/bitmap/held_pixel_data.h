// The pixel data of a file read front to back (a pipe or FIFO), held in
// memory so that it can be read at any offset, as a file on a disk is.
//
// A pipe can be read only once, so its pixel data is taken at load. It is
// held in chunks that are had as the bytes arrive, never reserved up front
// for all the bytes the picture could use: a small file that claims a large
// picture takes only what it holds. Reading stops once the picture has
// every byte it can use, so that a writer that waits for its reader before
// it closes the pipe is not waited for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/byte_source.h"
#include "platform/large_blocks.h"
#include "platform/streams.h"

namespace qv::bitmap {

class HeldPixelData final : public RandomAccessFile {
 public:
  // Bytes of the file from offset start on, at most limit of them.
  HeldPixelData(uint64_t start, uint64_t limit) : start_(start), limit_(limit) {}

  // Takes bytes from source until the limit or the source's end. May
  // throw std::bad_alloc.
  void holdAll(ByteSource& source);

  // Takes what one read of source gives, up to size bytes and the limit,
  // and copies them to dest too; their count (0 at the source's end or the
  // limit). May throw std::bad_alloc.
  size_t holdSome(ByteSource& source, uint8_t* dest, size_t size);

  // True once limit bytes are held.
  bool full() const { return held_ == limit_; }

  uint64_t size() const override { return start_ + held_; }
  // Bytes in memory: nothing can change them.
  bool stillAsOpened() const override { return true; }
  ReadResult readAt(uint64_t offset, uint8_t* dest, size_t size) const override;

 private:
  // Chunks of a few huge pages each, had one at a time.
  static constexpr size_t kChunk = size_t{4} << 20;
  // Room for n more bytes at the end, up to the end of the last chunk.
  uint8_t* room(size_t& n);

  uint64_t start_;
  uint64_t limit_;
  uint64_t held_ = 0;
  std::vector<std::vector<uint8_t, LargeBlockAllocator<uint8_t>>> chunks_;
};

// A stream over source that holds every byte it hands out in held: the
// run-length codes of a pipe, read once for the index and kept for the
// rows. It ends at held's limit.
class HoldingReader final : public ByteReader {
 public:
  HoldingReader(ByteSource& source, HeldPixelData& held) : source_(source), held_(held) {}
  ReadResult read(uint8_t* dest, size_t size) override {
    const size_t n = held_.holdSome(source_, dest, size);
    return {n, n == 0 && source_.failed()};
  }

 private:
  ByteSource& source_;
  HeldPixelData& held_;
};

}  // namespace qv::bitmap
