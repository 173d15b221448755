// The page file on POSIX systems: writing a page and committing it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/block_reservation.h"
#include "platform/files.h"
#include "platform/grid_writes.h"
#include "platform/signal_cleanup.h"
#include "platform/temporary_names.h"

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

// Opens the page's own file for a write in place, as a plain open for
// writing would: an existing page is cut to nothing, a missing one created.
// O_CREAT only where the page is missing: in a sticky directory open to all,
// the system may refuse O_CREAT on another user's page that it lets be
// written (protected_regular).
int openInPlace(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// The page's bytes are final as the writer hands them over (its lines end in
// CR LF already), so they go to the file as they come: the writer's buffers
// are large, and each is written in pieces on the file's grid.
//
// With a temporary path, fd is a new file beside the page and commit() moves
// it over the target; where the directory takes new files but refuses that
// move (another user's page in a sticky directory), commit() writes the
// finished page into the target in place instead. Without one, fd is the page
// itself (a device, or a page whose directory takes no new file).
class PosixPageFile final : public PageFile {
 public:
  PosixPageFile(int fd, std::string temporaryPath, std::string targetPath)
      : fd_(fd),
        temporaryPath_(std::move(temporaryPath)),
        targetPath_(std::move(targetPath)),
        reservation_(fd, !temporaryPath_.empty()) {}

  ~PosixPageFile() override {
    if (fd_ >= 0) ::close(fd_);
    removeTemporary();
  }

  bool write(const char* data, size_t size) override {
    if (!ok_ || size == 0) return ok_;
    const off_t end = written_ + static_cast<off_t>(size);
    if (end >= kFirstReserving) reservation_.reachFor(end);
    ok_ = writeOnGrid(static_cast<uint64_t>(written_), data, size,
                      [this](const char* piece, size_t pieceSize) { return writeAll(fd_, piece, pieceSize); });
    written_ = end;
    return ok_;
  }

  void discard() override {
    ok_ = false;
    if (temporaryPath_.empty() && fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
      // A device or a pipe cannot be cut: what went there is gone anyway.
    }
  }

  bool commit() override {
    if (ok_ && !reservation_.giveBack(written_)) ok_ = false;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) ok_ = false;
    if (!ok_) return false;
    if (temporaryPath_.empty()) return true;
    {
      EndingSignalsHeld held;
      if (::rename(temporaryPath_.c_str(), targetPath_.c_str()) == 0) {
        forgetTemporaryPage();
        temporaryPath_.clear();
        return true;
      }
    }
    const bool copied = copyInPlace();
    removeTemporary();
    return copied;
  }

 private:
  // A page reserves blocks only once it is past a mebibyte.
  static constexpr off_t kFirstReserving = off_t{1} << 20;
  static constexpr size_t kCopySize = size_t{1} << 20;

  // The finished temporary page, copied into the target's own file.
  bool copyInPlace() {
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopySize]);
    if (!buffer) return false;
    const int from = ::open(temporaryPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return false;
    const int to = openInPlace(targetPath_.c_str());
    bool copied = to >= 0;
    while (copied) {
      const ssize_t n = ::read(from, buffer.get(), kCopySize);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        copied = n == 0;
        break;
      }
      copied = writeAll(to, buffer.get(), static_cast<size_t>(n));
    }
    ::close(from);
    if (to >= 0 && ::close(to) != 0) copied = false;
    return copied;
  }

  void removeTemporary() {
    if (temporaryPath_.empty()) return;
    EndingSignalsHeld held;
    ::unlink(temporaryPath_.c_str());
    forgetTemporaryPage();
    temporaryPath_.clear();
  }

  int fd_;
  std::string temporaryPath_;  // empty when the page is written in place or was moved there
  std::string targetPath_;
  off_t written_ = 0;             // bytes handed to the file
  BlockReservation reservation_;  // only a new temporary page reserves
  bool ok_ = true;
};

// The directory part of path, its last '/' included; empty for a bare name.
std::string directoryOf(const std::string& path) {
  const size_t cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// As many links as the system itself follows on one path.
constexpr int kMostLinks = 40;

// The name an open of path reaches: the end of the chain of symbolic links
// that path starts (path itself when it names no link), a relative link read
// from the directory of the link, as the system reads it. Empty when the
// chain does not end (a loop). Only for a path whose links the system has
// just followed itself (where /proc does not name the file it reached).
std::string followLinks(const char* path) {
  std::string at = path;
  for (int hop = 0; hop <= kMostLinks; ++hop) {
    struct stat about {};
    if (::lstat(at.c_str(), &about) != 0 || !S_ISLNK(about.st_mode)) return at;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(at.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return std::string();
    const std::string next(target, static_cast<size_t>(length));
    at = next.front() == '/' ? next : directoryOf(at) + next;
  }
  return std::string();
}

bool namesFile(const std::string& path, const struct stat& file) {
  struct stat about {};
  return !path.empty() && ::stat(path.c_str(), &about) == 0 && about.st_dev == file.st_dev &&
         about.st_ino == file.st_ino;
}

// The path of the file that fd was opened on through path, as the system
// gives it (/proc/self/fd: every link resolved by the system itself), or,
// without /proc, the end of path's links; empty where neither names that
// file any more (its name gone, or a file reached through a descriptor's
// link in /proc whose name was never in a directory).
std::string reachedPath(int fd, const struct stat& file, const char* path) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link, target, sizeof target);
  if (length > 0 && static_cast<size_t>(length) < sizeof target && target[0] == '/') {
    std::string named(target, static_cast<size_t>(length));
    if (namesFile(named, file)) return named;
  }
  const std::string followed = followLinks(path);
  return namesFile(followed, file) ? followed : std::string();
}

// Opened for its path alone: that needs no permission on the file itself,
// reads nothing, and does not wait for a FIFO's other end.
#if defined(O_PATH)
constexpr int kReachOnly = O_PATH;
#else
constexpr int kReachOnly = O_RDONLY | O_NONBLOCK;
#endif

// Where the page goes: path opened as a plain open would reach it, the
// system following its links (and refusing those it refuses for any open:
// another user's link in a world-writable sticky directory under
// protected_symlinks, a loop). reached is what is there (existing false when
// nothing is yet) and target the path the page replaces or makes there.
// False when the system refuses path, as it would refuse a plain open.
bool reachOutput(const char* path, bool& existing, struct stat& reached, std::string& target) {
  const int fd = ::open(path, kReachOnly | O_CLOEXEC);
  if (fd >= 0) {
    existing = ::fstat(fd, &reached) == 0;
    if (existing && S_ISREG(reached.st_mode)) target = reachedPath(fd, reached, path);
    ::close(fd);
    return existing;
  }
  if (errno != ENOENT) return false;
  existing = false;
  struct stat name {};
  if (::lstat(path, &name) != 0 || !S_ISLNK(name.st_mode)) {
    // No file of that name: the page is made under it.
    target = path;
    return true;
  }
  // A link (or chain of links) whose end does not exist yet: an open that
  // creates the page creates it there. The system makes that end for a
  // moment, following the links as it would for the page (so that a link it
  // refuses, or one put in their place since, is refused here), names it,
  // and it goes again, so that a run that fails leaves nothing behind. A
  // file that it cannot name, or that another process filled meanwhile, is
  // an existing page.
  const int made = ::open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (made < 0) return false;
  existing = ::fstat(made, &reached) == 0;
  if (existing && S_ISREG(reached.st_mode)) target = reachedPath(made, reached, path);
  if (!target.empty() && reached.st_size == 0 && ::unlink(target.c_str()) == 0) existing = false;
  ::close(made);
  return existing || !target.empty();
}

// A new temporary page in directory (never an existing file), with the
// permissions a new page gets, entered in the signal registry as it comes
// into being. -1 when none can be made there.
int createTemporaryIn(const std::string& directory, const LetterSource& draw, std::string& temporaryPath) {
  for (int attempt = 0; attempt < kTemporaryNameDraws; ++attempt) {
    temporaryPath = temporaryPageName(directory, draw());
    EndingSignalsHeld held;
    const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    if (!rememberTemporaryPage(temporaryPath.c_str())) {
      ::unlink(temporaryPath.c_str());
      ::close(fd);
      return -1;
    }
    return fd;
  }
  return -1;
}

}  // namespace

std::unique_ptr<PageFile> createPageFile(const char* path, const LetterSource& drawLetters) {
  bool exists = false;
  struct stat existing {};
  std::string target;
  if (!reachOutput(path, exists, existing, target)) return nullptr;
  if (exists && S_ISDIR(existing.st_mode)) return nullptr;
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device (such as /dev/full) or a pipe is written directly.
    const int fd = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixPageFile>(fd, std::string(), path);
  }
  // An existing page that may not be written stays as it is, as it would
  // with a plain open; one that may is held open in case it must be written
  // in place.
  int inPlace = -1;
  if (exists) {
    inPlace = ::open(path, O_WRONLY | O_CLOEXEC);
    if (inPlace < 0) return nullptr;
  }
  // The page replaces the file that the system reached. A page that no path
  // names (reached through a descriptor's link in /proc) has no directory to
  // put a temporary page in.
  std::string temporaryPath;
  const int fd = !target.empty() ? createTemporaryIn(directoryOf(target), drawLetters, temporaryPath) : -1;
  if (fd >= 0) {
    if (inPlace >= 0) ::close(inPlace);
    if (exists) ::fchmod(fd, existing.st_mode & 07777);
    return std::make_unique<PosixPageFile>(fd, temporaryPath, target);
  }
  // No temporary page beside it (a read-only directory): the page is written
  // in place, as a plain open would.
  if (inPlace >= 0 && ::ftruncate(inPlace, 0) != 0) {
    ::close(inPlace);
    return nullptr;
  }
  if (inPlace < 0) inPlace = openInPlace(path);
  if (inPlace < 0) return nullptr;
  return std::make_unique<PosixPageFile>(inPlace, std::string(), target);
}

}  // namespace qv
