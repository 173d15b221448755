// The two byte streams through which the reader and the page writer meet the
// outside world. Neither knows whether a file, a pipe or memory is behind them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// What a read gave: the bytes it copied, and whether it failed. A read that
// fails (an I/O error such as a flaky disk's) is no end of the file: fewer
// bytes than asked without failed is the file's real end.
struct ReadResult {
  size_t count = 0;
  bool failed = false;
};

// A file whose bytes can also be read at any offset, by several threads at
// once: a regular file, not a pipe. Its size is the one it had when opened.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  virtual uint64_t size() const = 0;
  // Copies up to size bytes from offset into dest: fewer at the end of the
  // file, or up to a read error.
  virtual ReadResult readAt(uint64_t offset, uint8_t* dest, size_t size) const = 0;
  // True while the file's size and modification time are those noted when
  // it was opened. A change of its record alone (permissions, owner, links,
  // names) leaves it true; so may a write on a file system whose times move
  // late or never, which is why the reader also checks the bytes.
  virtual bool stillAsOpened() const = 0;

  // Reads that begin and end on the steps of this grid (file offsets origin
  // + k x step, or the file's end) cost least: a file checked in blocks
  // reads whole blocks, and hands them out without a copy only then.
  struct ReadGrid {
    uint64_t origin = 0;
    uint64_t step = 1;

    // A read of wanted bytes from offset, in a file that ends at end, cut
    // back to end on a step where more than keep bytes are left then.
    size_t endingOnStep(uint64_t offset, size_t wanted, uint64_t end, size_t keep = 0) const {
      if (step <= 1 || offset < origin || offset + wanted >= end) return wanted;
      const uint64_t cut = (offset + wanted - origin) % step;
      return cut + keep < wanted ? wanted - static_cast<size_t>(cut) : wanted;
    }
  };
  virtual ReadGrid readGrid() const { return {}; }
};

// Bytes read front to back. read() gives at least one byte and up to size,
// as many as the input holds at the moment (a pipe may give fewer than
// asked long before its end); none means the end of the input, or a read
// error when it says so.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual ReadResult read(uint8_t* dest, size_t size) = 0;
  // The same file read at any offset, when it can be (a file on a disk),
  // for as long as this reader lives.
  virtual const RandomAccessFile* randomAccess() const { return nullptr; }
};

// Bytes written in order. write() returns false when the bytes could not be
// written; once it has failed it keeps failing.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual bool write(const char* data, size_t size) = 0;
};

}  // namespace qv
