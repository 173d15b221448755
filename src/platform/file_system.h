// The files a run reads and writes: the bitmap, the page, the current
// directory the names start from.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/streams.h"

namespace qv {

// The page file being written. Bytes go to a temporary file next to the
// output; commit() closes it and moves it over the output name only when every
// byte was written and the close succeeded. A page that is dropped without a
// successful commit leaves no trace and no earlier file of that name is harmed.
class PageFile : public ByteWriter {
 public:
  virtual bool commit() = 0;

  // The bytes written are void (the picture changed under them): nothing
  // more is taken, and a page written in place, where no temporary file
  // stands between, is cut to nothing rather than left whole looking.
  virtual void discard() = 0;

  // The size of write this page takes best, which the page's writer buffers
  // up to; 0 leaves it to the writer.
  virtual size_t writeSize() const { return 0; }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The absolute path of the current directory, when it can be had.
  virtual std::optional<std::string> currentDirectory() = 0;

  // Opens a file for reading in binary; null when it cannot be opened.
  virtual std::unique_ptr<ByteReader> openForReading(const char* path) = 0;

  // Starts the page file for path; null when it cannot be created.
  virtual std::unique_ptr<PageFile> createPage(const char* path) = 0;

  // True when both paths name one existing file: one identity, or two
  // regular files of one size with the same bytes (where a file system
  // gives one file two identities, each spelling its own).
  virtual bool sameFile(const char* first, const char* second) = 0;
};

}  // namespace qv
