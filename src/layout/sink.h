// The one buffered sink through which the whole page goes out: fixed
// fragments, decimal numbers and colour digits are appended to a buffer that
// is handed to the page file in large writes.
//
// The tile walk, which writes nearly all of the page, does not go through
// put(): it claims room for a whole cell, writes the cell's bytes straight
// into the buffer and commits the end of what it wrote.
//
// A thread that makes a stretch of the page ahead of its turn has a sink of
// its own, whose writer hands the bytes to the page's sink in that turn.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/large_blocks.h"
#include "platform/streams.h"
#include "primitives/colour_codes.h"
#include "primitives/decimal_text.h"

namespace qv {

class Sink {
 public:
  // The buffer holds at least kLargestClaim bytes, whatever capacity says.
  explicit Sink(ByteWriter& out, size_t capacity = kDefaultCapacity);

  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  void put(std::string_view text) {
    // A long text (a stretch of the page made in a buffer of its own) goes
    // to the writer as it is, after what is buffered: copying it into the
    // buffer first would cost as much as the write.
    if (text.size() >= capacity_ / 4) {
      flush();
      writeThrough(text);
      return;
    }
    if (text.size() > capacity_ - used_) flush();
    std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }

  // A number in full decimal digits, "-" first when negative.
  void putNumber(int64_t value) { commit(appendDecimal(claim(kLongestDecimal), value)); }

  // The colour digits of a pixel word: lower-case hexadecimal, at least six.
  void putColour(uint32_t word) { commit(appendColour(claim(kLongestColour), word)); }

  // The most a caller may claim at once.
  static constexpr size_t kLargestClaim = 1024;

  // Room for at least size bytes (size <= kLargestClaim) at the write
  // position, flushing first when the buffer is too full. Nothing counts as
  // written until commit().
  char* claim(size_t size) {
    assert(size <= kLargestClaim);
    return room(size);
  }

  // A claim that also tells where the buffer ends: a caller that writes many
  // pieces may go on writing up to roomEnd, committing and claiming afresh
  // when less is left than its next pieces may need. Here size may be as
  // large as the capacity.
  char* claim(size_t size, char*& roomEnd) {
    assert(size <= capacity_);
    char* const start = room(size);
    roomEnd = buffer_.data() + capacity_;
    return start;
  }

  // Ends a claim: the bytes from the claimed position up to end are written.
  void commit(char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }

  // Hands what is buffered to the writer. False once any write has failed.
  bool flush();

  bool ok() const { return ok_; }

  // The size of the buffer: the most that can be claimed at once.
  size_t capacity() const { return capacity_; }

  // Writes of a mebibyte cost a local file system's kernel least per byte.
  static constexpr size_t kDefaultCapacity = 1 << 20;

 private:
  // Room for size bytes (at most the capacity) at the write position.
  char* room(size_t size) {
    if (size > capacity_ - used_) flush();
    return buffer_.data() + used_;
  }

  void writeThrough(std::string_view text);

  ByteWriter& out_;
  size_t capacity_;
  // Its bytes are written before they are read: made without zeroing, and a
  // large buffer in huge pages (see LargeBlockAllocator).
  std::vector<char, LargeBlockAllocator<char>> buffer_;
  size_t used_ = 0;
  bool ok_ = true;
};

}  // namespace qv
