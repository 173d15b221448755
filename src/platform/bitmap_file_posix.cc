// The bitmap's side of the files on POSIX systems: opening it for reading,
// and telling whether the page's path names it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/files.h"

namespace qv {

namespace {

class FdReader final : public ByteReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  ~FdReader() override { ::close(fd_); }

  size_t read(uint8_t* dest, size_t size) override {
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(fd_, dest + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<ByteReader> openFileForReading(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<FdReader>(fd);
}

bool isSameFile(const char* first, const char* second) {
  struct stat a {
  }, b{};
  if (::stat(first, &a) != 0 || ::stat(second, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace qv
