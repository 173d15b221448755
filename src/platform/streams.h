// The two byte streams through which the reader and the page writer meet the
// outside world. Neither knows whether a file, a pipe or memory is behind them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// A file whose bytes can also be read at any offset, by several threads at
// once: a regular file, not a pipe. Its size is the one it had when opened.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  virtual uint64_t size() const = 0;
  // Copies up to size bytes from offset into dest and returns how many it
  // copied: fewer at the end of the file (or at a read error).
  virtual size_t readAt(uint64_t offset, uint8_t* dest, size_t size) const = 0;
  // True while the file's size, modification time and change time are those
  // noted when it was opened, so that rows read from it belong to the picture
  // that was loaded. A write, a cut, new time stamps, or anything else the
  // system counts as a change of the file (on Linux also a name of it
  // removed or renamed over) makes it false.
  virtual bool stillAsOpened() const = 0;
};

// Bytes read front to back. read() fills up to size bytes and returns how many
// it got; fewer than asked means the end of the input (or a read error, which a
// reader cannot tell apart from it).
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual size_t read(uint8_t* dest, size_t size) = 0;
  // The same file read at any offset, when it can be: then the pixel rows
  // can be read when the page needs them instead of all at once up front.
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
