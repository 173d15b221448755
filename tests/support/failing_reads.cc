// A disk that fails, for LD_PRELOAD: reads of one file give an I/O error
// (EIO) for a stretch of its bytes, as a bad sector or a lost network file
// does.
//
//   QV_FAILING_FILE=pic.bmp     the file whose reads fail: the end of the path
//                               the program opens (a FIFO too)
//   QV_FAILING_FROM=N           the first byte that cannot be read
//   QV_FAILING_BYTES=M          how many cannot be read (by default all the
//                               rest)
//   QV_FAILING_AFTER=K          the first K positioned reads that reach them
//                               still read them (a disk that goes bad after
//                               the load read the file)
//
// A read that reaches the stretch gives the bytes before it and then fails;
// the next one fails at once (read()), or reads on past it when it begins
// there (pread()). Every other file reads as usual.
//
//   LD_PRELOAD=build/tests/support/libqv_failing_reads.so build/quorvendaliska ...
//
// Under AddressSanitizer add verify_asan_link_order=0 to ASAN_OPTIONS, since
// this library then stands before the sanitizer's runtime.

// The fortified headers of optimised builds define read() and pread() inline,
// which this library defines itself: it takes the plain declarations.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> failingFd{-1};
std::atomic<uint64_t> readSoFar{0};  // bytes read() gave from the failing file

uint64_t numberIn(const char* variable) {
  const char* text = std::getenv(variable);
  return text == nullptr ? UINT64_MAX : std::strtoull(text, nullptr, 10);
}

uint64_t failingFrom() {
  static const uint64_t from = numberIn("QV_FAILING_FROM");
  return from;
}

uint64_t failingEnd() {
  static const uint64_t end = [] {
    const uint64_t bytes = numberIn("QV_FAILING_BYTES");
    return bytes > UINT64_MAX - failingFrom() ? UINT64_MAX : failingFrom() + bytes;
  }();
  return end;
}

bool isFailingPath(const char* path) {
  const char* name = std::getenv("QV_FAILING_FILE");
  if (name == nullptr || path == nullptr) return false;
  const size_t pathLength = std::strlen(path), nameLength = std::strlen(name);
  return pathLength >= nameLength && std::strcmp(path + pathLength - nameLength, name) == 0;
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int noted(int fd, const char* path) {
  if (fd >= 0 && isFailingPath(path)) {
    failingFd = fd;
    readSoFar = 0;
  }
  return fd;
}

// The bytes of a read of size at offset that can be read, or -1 when it
// begins in the failing stretch.
ssize_t readable(uint64_t offset, size_t size) {
  const uint64_t from = failingFrom();
  if (offset >= failingEnd() || offset + size <= from) return static_cast<ssize_t>(size);
  if (offset >= from) return -1;
  return static_cast<ssize_t>(from - offset);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  static const auto next = real<int (*)(const char*, int, ...)>("open");
  return noted(next(path, flags, mode), path);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  static const auto next = real<int (*)(const char*, int, ...)>("open64");
  return noted(next(path, flags, mode), path);
}

__attribute__((visibility("default"))) int close(int fd) {
  static const auto next = real<int (*)(int)>("close");
  if (fd == failingFd) failingFd = -1;
  return next(fd);
}

using PositionedRead = ssize_t (*)(int, void*, size_t, off_t);

// A positioned read of the bitmap, through next, that fails where the range does.
ssize_t failingPositionedRead(PositionedRead next, int fd, void* buffer, size_t size, off_t offset) {
  if (fd != failingFd || size == 0) return next(fd, buffer, size, offset);
  const ssize_t allowed = readable(static_cast<uint64_t>(offset), size);
  if (allowed != static_cast<ssize_t>(size)) {
    // Positioned reads that reach the stretch and are still spared.
    static std::atomic<int64_t> spared{[] {
      const uint64_t after = numberIn("QV_FAILING_AFTER");
      return after == UINT64_MAX ? int64_t{0} : static_cast<int64_t>(after);
    }()};
    if (spared.fetch_sub(1) > 0) return next(fd, buffer, size, offset);
  }
  if (allowed < 0) {
    errno = EIO;
    return -1;
  }
  return next(fd, buffer, static_cast<size_t>(allowed), offset);
}

__attribute__((visibility("default"))) ssize_t read(int fd, void* buffer, size_t size) {
  static const auto next = real<ssize_t (*)(int, void*, size_t)>("read");
  if (fd != failingFd || size == 0) return next(fd, buffer, size);
  const ssize_t allowed = readable(readSoFar, size);
  if (allowed < 0) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = next(fd, buffer, static_cast<size_t>(allowed));
  if (got > 0) readSoFar += static_cast<uint64_t>(got);
  return got;
}

__attribute__((visibility("default"))) ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  static const auto next = real<PositionedRead>("pread");
  return failingPositionedRead(next, fd, buffer, size, offset);
}

__attribute__((visibility("default"))) ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  static const auto next = real<PositionedRead>("pread64");
  return failingPositionedRead(next, fd, buffer, size, offset);
}

}  // extern "C"
