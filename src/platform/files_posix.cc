// File operations on POSIX systems.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// POSIX has no text mode, so the page file itself turns each line feed into
// CR LF, as a text-mode stream does on Windows.
class PosixPageFile final : public PageFile {
 public:
  PosixPageFile(int fd, std::string tempPath, std::string finalPath)
      : fd_(fd), tempPath_(std::move(tempPath)), finalPath_(std::move(finalPath)) {
    buffer_.reserve(kBufferSize + 2);
  }

  ~PosixPageFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
  }

  bool write(const char* data, size_t size) override {
    const char* end = data + size;
    while (ok_ && data < end) {
      const char* lineFeed = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
      const char* stop = lineFeed ? lineFeed : end;
      buffer_.insert(buffer_.end(), data, stop);
      if (lineFeed) {
        buffer_.push_back('\r');
        buffer_.push_back('\n');
        data = lineFeed + 1;
      } else {
        data = end;
      }
      if (buffer_.size() >= kBufferSize) flush();
    }
    return ok_;
  }

  bool commit() override {
    flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) ok_ = false;
    if (!ok_) return false;
    if (!tempPath_.empty() && std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) return false;
    committed_ = true;
    return true;
  }

 private:
  static constexpr size_t kBufferSize = 1 << 20;

  void flush() {
    if (ok_ && !buffer_.empty()) ok_ = writeAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  int fd_;
  std::string tempPath_;  // empty when the output is written directly
  std::string finalPath_;
  std::vector<char> buffer_;
  bool ok_ = true;
  bool committed_ = false;
};

// A temporary file in the directory of path, created new (never an existing
// file), with the permissions a new page would get.
int createTemporaryBeside(const std::string& path, std::string& tempPath) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

std::unique_ptr<ByteReader> openFileForReading(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<FdReader>(fd);
}

std::unique_ptr<PageFile> createPageFile(const char* path) {
  struct stat existing {};
  const bool exists = ::stat(path, &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return nullptr;
  if (exists && !S_ISREG(existing.st_mode)) {
    const int fd = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixPageFile>(fd, std::string(), path);
  }
  // A page that may not be written stays as it is, as it would with a plain open.
  if (exists && ::access(path, W_OK) != 0) return nullptr;
  std::string tempPath;
  const int fd = createTemporaryBeside(path, tempPath);
  if (fd < 0) return nullptr;
  if (exists) ::fchmod(fd, existing.st_mode & 07777);
  return std::make_unique<PosixPageFile>(fd, tempPath, path);
}

bool isSameFile(const char* first, const char* second) {
  struct stat a {}, b {};
  if (::stat(first, &a) != 0 || ::stat(second, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace qv

#endif  // _WIN32
