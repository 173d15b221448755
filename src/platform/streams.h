// The two byte streams through which the reader and the page writer meet the
// outside world. Neither knows whether a file, a pipe or memory is behind them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// Bytes read front to back. read() fills up to size bytes and returns how many
// it got; fewer than asked means the end of the input (or a read error, which a
// reader cannot tell apart from it).
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual size_t read(uint8_t* dest, size_t size) = 0;
};

// Bytes written in order. write() returns false when the bytes could not be
// written; once it has failed it keeps failing.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual bool write(const char* data, size_t size) = 0;
};

}  // namespace qv
