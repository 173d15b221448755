// The bitmap's side of the files on POSIX systems: opening it for reading,
// and telling whether the page's path names it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/files.h"
#include "platform/same_bytes.h"
#include "platform/two_identities.h"

namespace qv {

namespace {

// A bitmap may pass 2 GiB: open() and pread() take 64-bit offsets on every
// target (32-bit targets build with _FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) >= 8, "64-bit file offsets are needed");

class FdReader final : public ByteReader, public RandomAccessFile {
 public:
  explicit FdReader(int fd) : fd_(fd) {
    // Only a regular file holds still to be read at any offset; a pipe,
    // FIFO or device is read front to back once. So is a regular file whose
    // size the system gives as 0 (those under /proc): its bytes are made
    // when it is read.
    if (::fstat(fd_, &opened_) == 0 && S_ISREG(opened_.st_mode) && opened_.st_size > 0) {
      regular_ = true;
      size_ = static_cast<uint64_t>(opened_.st_size);
    }
  }
  ~FdReader() override { ::close(fd_); }

  // One read: a pipe gives what it holds now, and its writer may wait for
  // its reader before it sends more or closes.
  ReadResult read(uint8_t* dest, size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, dest, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {0, true};
      return {static_cast<size_t>(n), false};
    }
  }

  const RandomAccessFile* randomAccess() const override { return regular_ ? this : nullptr; }
  uint64_t size() const override { return size_; }

  bool stillAsOpened() const override {
    struct stat now {};
    if (::fstat(fd_, &now) != 0) return false;
    // The change time is not asked: it moves with the file's record alone
    // (a chmod, a new link, a rename), which changes no byte. The bytes
    // themselves are held by their digests (bitmap/checked_pixel_data).
    return now.st_size == opened_.st_size && sameTime(now.st_mtim, opened_.st_mtim);
  }

  ReadResult readAt(uint64_t offset, uint8_t* dest, size_t size) const override {
    ReadResult result;
    while (result.count < size) {
      const uint64_t at = offset + result.count;
      if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) break;
      const ssize_t n = ::pread(fd_, dest + result.count, size - result.count, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) result.failed = true;
      if (n <= 0) break;
      result.count += static_cast<size_t>(n);
    }
    return result;
  }

 private:
  static bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

  int fd_;
  struct stat opened_ {};  // as the file was when opened
  bool regular_ = false;
  uint64_t size_ = 0;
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
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  // Some file systems give one file two identities: a case-blind FAT or
  // exFAT through FUSE numbers each spelling of a name anew, an overlay
  // shows its lower layer's file under another device. There one file is
  // known by its bytes: two regular files of one size holding the same.
  if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode) || a.st_size != b.st_size || a.st_size == 0) return false;
  // Anywhere else neither is read: a plain open for writing reads nothing,
  // and a page on a mount whose reads stall must not hold the run there.
  if (!mayBeOneFileTwice(first, a, second, b)) return false;
  // Not blocking: a FIFO put in a name's place since the stat is no regular
  // file and is not read.
  const auto openRegular = [](const char* path) -> std::unique_ptr<FdReader> {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto reader = std::make_unique<FdReader>(fd);
    return reader->randomAccess() != nullptr ? std::move(reader) : nullptr;
  };
  const std::unique_ptr<FdReader> one = openRegular(first), other = openRegular(second);
  return one && other && holdSameBytes(*one, *other);
}

}  // namespace qv
