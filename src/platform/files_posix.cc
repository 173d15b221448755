// The page file on POSIX systems: writing a page and committing it.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/block_reservation.h"
#include "platform/files.h"

namespace qv {

namespace {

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

// The bytes of a text made into the file's bytes, each line feed as CR LF,
// in one pass. out has room for twice the text plus kTranslationSlack: a
// step may write scratch bytes past the end it returns.
constexpr size_t kTranslationSlack = 64;

// Line by line: find the line feed, copy up to it, put CR LF.
char* translateLines(const char* in, size_t size, char* out) {
  const char* const end = in + size;
  while (in < end) {
    const char* lineFeed = static_cast<const char*>(std::memchr(in, '\n', static_cast<size_t>(end - in)));
    const char* stop = lineFeed ? lineFeed : end;
    std::memcpy(out, in, static_cast<size_t>(stop - in));
    out += stop - in;
    if (!lineFeed) break;
    *out++ = '\r';
    *out++ = '\n';
    in = lineFeed + 1;
  }
  return out;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QV_TRANSLATE_IN_BLOCKS 1

constexpr size_t kBlock = 32;

// Blocks of 32 bytes. A line of the page is mostly longer than that, so a
// block mostly holds no line feed or one. The block is stored as it is; with
// a line feed at p, the 32 bytes from p on are stored again one place further
// right and the CR put at p. Without one, p counts as 32 and what that puts
// past the block is overwritten by the next block. Nothing waits on where a
// line feed was found but the output position, so no branch hangs on the
// search. A block with more line feeds counts only up to its first, and the
// next block starts right after it. The second copy reads up to 63 bytes
// ahead, so the last 63 bytes go line by line.
__attribute__((target("avx2"))) char* translateBlocks(const char* in, size_t size, char* out) {
  const char* const end = in + size;
  const __m256i lineFeeds = _mm256_set1_epi8('\n');
  while (static_cast<size_t>(end - in) >= 2 * kBlock) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const uint32_t found = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lineFeeds)));
    const unsigned at = static_cast<unsigned>(__builtin_ctzll(uint64_t{found} | uint64_t{1} << kBlock));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 1),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at)));
    out[at] = '\r';
    if ((found & (found - 1)) != 0) {
      in += at + 1;
      out += at + 2;
    } else {
      in += kBlock;
      out += kBlock + (found != 0);
    }
  }
  return translateLines(in, static_cast<size_t>(end - in), out);
}
#endif

using Translation = char* (*)(const char* in, size_t size, char* out);

Translation chooseTranslation() {
#if defined(QV_TRANSLATE_IN_BLOCKS)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return translateBlocks;
#endif
  return translateLines;
}

char* translateLineFeeds(const char* in, size_t size, char* out) {
  static const Translation translation = chooseTranslation();
  return translation(in, size, out);
}

// POSIX has no text mode, so the page file itself turns each line feed into
// CR LF, as a text-mode stream does on Windows: every write is translated
// into the file's own buffer in one pass and goes out in large writes.
class PosixPageFile final : public PageFile {
 public:
  PosixPageFile(int fd, std::string tempPath, std::string finalPath)
      : fd_(fd),
        tempPath_(std::move(tempPath)),
        finalPath_(std::move(finalPath)),
        buffer_(new char[kBufferSize + kTranslationSlack]),
        reservation_(fd, !tempPath_.empty()) {}

  ~PosixPageFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
  }

  bool write(const char* data, size_t size) override {
    while (ok_ && size > 0) {
      // Every byte may become two.
      const size_t piece = std::min(size, (kBufferSize - used_) / 2);
      if (piece == 0) {
        flush();
        continue;
      }
      used_ = static_cast<size_t>(translateLineFeeds(data, piece, buffer_.get() + used_) - buffer_.get());
      data += piece;
      size -= piece;
      if (used_ >= kFlushSize) {
        reservation_.reachFor(written_ + static_cast<off_t>(used_));
        flush();
      }
    }
    return ok_;
  }

  bool commit() override {
    flush();
    if (ok_ && !reservation_.giveBack(written_)) ok_ = false;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) ok_ = false;
    if (!ok_) return false;
    if (!tempPath_.empty() && std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) return false;
    committed_ = true;
    return true;
  }

 private:
  // A write goes out once a mebibyte is buffered: on a local file system
  // writes of that size cost the kernel least per byte.
  static constexpr size_t kFlushSize = size_t{1} << 20;
  // Room for the flush size and, on top, a large write that is all line feeds.
  static constexpr size_t kBufferSize = size_t{1} << 21;

  void flush() {
    if (ok_ && used_ > 0) ok_ = writeAll(fd_, buffer_.get(), used_);
    written_ += static_cast<off_t>(used_);
    used_ = 0;
  }

  int fd_;
  std::string tempPath_;  // empty when the output is written directly
  std::string finalPath_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  off_t written_ = 0;  // bytes handed to the file
  BlockReservation reservation_;  // only a new temporary file reserves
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

}  // namespace qv

#endif  // _WIN32
