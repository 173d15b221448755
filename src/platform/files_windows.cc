// File operations on Windows.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/console_events_windows.h"
#include "platform/files.h"
#include "platform/grid_writes.h"
#include "platform/same_bytes.h"
#include "platform/thread_sync.h"

namespace qv {

namespace {

// What is compared to tell whether the bitmap changed after it was opened.
struct FileStamp {
  uint64_t size = 0;
  LARGE_INTEGER lastWrite{};
};

bool stampOf(HANDLE handle, FileStamp& stamp) {
  FILE_BASIC_INFO basic{};
  LARGE_INTEGER size{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == 0 ||
      GetFileSizeEx(handle, &size) == 0 || size.QuadPart < 0) {
    return false;
  }
  stamp.size = static_cast<uint64_t>(size.QuadPart);
  stamp.lastWrite = basic.LastWriteTime;
  return true;
}

// The bitmap, opened so that it can still be renamed, moved or deleted
// (in Explorer, say) while the run holds it: the rows are read from it until
// the page is written, after the questions.
class WindowsFileReader final : public ByteReader, public RandomAccessFile {
 public:
  explicit WindowsFileReader(HANDLE handle) : handle_(handle) {
    // Only a file on a disk holds still to be read at any offset; a pipe or
    // device is read front to back once, and so is a file whose size the
    // system gives as 0, as on POSIX.
    disk_ = GetFileType(handle_) == FILE_TYPE_DISK && stampOf(handle_, opened_) && opened_.size > 0;
  }
  ~WindowsFileReader() override { CloseHandle(handle_); }

  // One read: a pipe gives what it holds now, and its writer may wait for
  // its reader before it sends more or closes.
  ReadResult read(uint8_t* dest, size_t size) override {
    DWORD n = 0;
    if (size > 0 && !ReadFile(handle_, dest, chunkOf(size), &n, nullptr)) return {0, !isEnd(GetLastError())};
    return {n, false};
  }

  const RandomAccessFile* randomAccess() const override { return disk_ ? this : nullptr; }
  uint64_t size() const override { return opened_.size; }

  // A read at an offset of its own (the sequential position is not used any
  // more once the rows are read this way), safe from several threads: the
  // handle's position is moved and read under a lock. A read through an
  // OVERLAPPED offset would do without the lock, but it queues a completion
  // for the handle, which under Wine is a round trip to its server for every
  // read, a scheduling delay each on a busy machine.
  ReadResult readAt(uint64_t offset, uint8_t* dest, size_t size) const override {
    ReadResult result;
    if (size == 0) return result;
    std::lock_guard<ExclusiveLock> held(positionLock_);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (offset > static_cast<uint64_t>(INT64_MAX) || !SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN)) {
      result.failed = true;
      return result;
    }
    return readHere(dest, size);
  }

  // The change time is not asked: it moves with the file's record alone (a
  // rename, new attributes), which changes no byte. The bytes themselves
  // are held by their digests (bitmap/checked_pixel_data).
  bool stillAsOpened() const override {
    FileStamp now;
    return stampOf(handle_, now) && now.size == opened_.size && now.lastWrite.QuadPart == opened_.lastWrite.QuadPart;
  }

 private:
  // Up to size bytes from the handle's position on: fewer at the end of the
  // file, or with failed set at a read error.
  ReadResult readHere(uint8_t* dest, size_t size) const {
    ReadResult result;
    while (result.count < size) {
      DWORD n = 0;
      if (!ReadFile(handle_, dest + result.count, chunkOf(size - result.count), &n, nullptr)) {
        result.failed = !isEnd(GetLastError());
        break;
      }
      if (n == 0) break;
      result.count += n;
    }
    return result;
  }

  // One ReadFile takes at most a DWORD's worth; a gibibyte at a time.
  static DWORD chunkOf(size_t left) { return static_cast<DWORD>(std::min<size_t>(left, DWORD{1} << 30)); }

  // A read that fails with these has met the end: of a file (a read at an
  // offset past it) or of a pipe whose writer is gone. Any other failure is
  // a read error.
  static bool isEnd(DWORD error) { return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE; }

  HANDLE handle_;
  bool disk_ = false;
  FileStamp opened_;
  mutable ExclusiveLock positionLock_;  // readAt's, around the handle's position
};

constexpr size_t kCopySize = 1 << 20;

// A program that holds the page open without sharing deletion (a viewer), or
// a scanner or indexer that holds the fresh temporary page for a moment,
// makes the move fail with a sharing or access error; it is tried again for
// about a second before the page is written in place. The removal of a
// temporary page that a scanner holds is tried as long.
constexpr int kHeldAttempts = 10;
constexpr DWORD kHeldPauseMilliseconds = 100;

bool isHeldElsewhere(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// Opens the page's own file as a plain open for writing would: an existing
// page cut to nothing, a missing one created.
HANDLE openInPlace(const char* path) {
  return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool writeAll(HANDLE handle, const char* data, DWORD size) {
  while (size > 0) {
    DWORD n = 0;
    if (!WriteFile(handle, data, size, &n, nullptr) || n == 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

// The page is written in binary mode: its lines end in CR LF already, and
// the bytes reach the file as they come. With a temporary path the bytes go
// there first and commit() moves them over the page's own name, or, where
// the move is refused, copies them into the page's file; without one (a
// device, a folder that takes no new file) they go straight to the page's
// path.
class WindowsPageFile final : public PageFile {
 public:
  WindowsPageFile(std::FILE* file, std::string tempPath, std::string finalPath)
      : file_(file), tempPath_(std::move(tempPath)), finalPath_(std::move(finalPath)) {
    // The page's sink hands over a mebibyte or a stretch at a time: the
    // bytes go straight to the file's handle, since a buffer of the stream
    // would only copy every byte once more.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    handle_ = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
  }

  ~WindowsPageFile() override {
    if (file_) std::fclose(file_);
    removeTemporary();
  }

  // In pieces on the file's grid, each well within a DWORD.
  bool write(const char* data, size_t size) override {
    if (!ok_ || size == 0) return ok_;
    ok_ = writeOnGrid(written_, data, size, [this](const char* piece, size_t pieceSize) {
      return writeAll(handle_, piece, static_cast<DWORD>(pieceSize));
    });
    written_ += size;
    return ok_;
  }

  void discard() override {
    ok_ = false;
    if (!tempPath_.empty() || file_ == nullptr) return;
    LARGE_INTEGER start{};
    if (SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN)) SetEndOfFile(handle_);
  }

  bool commit() override {
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) ok_ = false;
    if (!ok_) return false;
    if (tempPath_.empty()) return true;
    if (moveIntoPlace()) return true;
    const bool copied = copyInPlace();
    removeTemporary();
    return copied;
  }

 private:
  bool moveIntoPlace() {
    for (int attempt = 0; attempt < kHeldAttempts; ++attempt) {
      if (attempt > 0) Sleep(kHeldPauseMilliseconds);
      DWORD error = 0;
      {
        ConsoleEventsHeld held;
        if (MoveFileExA(tempPath_.c_str(), finalPath_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
          forgetTemporaryPage();
          tempPath_.clear();
          return true;
        }
        error = GetLastError();
      }
      if (!isHeldElsewhere(error)) return false;
    }
    return false;
  }

  // The finished temporary page, copied into the page's own file. The
  // temporary page is opened first: a page whose copy could not even begin
  // is left as it was.
  bool copyInPlace() {
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopySize]);
    if (!buffer) return false;
    HANDLE from = CreateFileA(tempPath_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (from == INVALID_HANDLE_VALUE) return false;
    HANDLE to = openInPlace(finalPath_.c_str());
    bool copied = to != INVALID_HANDLE_VALUE;
    while (copied) {
      DWORD n = 0;
      if (!ReadFile(from, buffer.get(), static_cast<DWORD>(kCopySize), &n, nullptr)) {
        copied = false;
      } else if (n == 0) {
        break;
      } else {
        copied = writeAll(to, buffer.get(), n);
      }
    }
    CloseHandle(from);
    if (to != INVALID_HANDLE_VALUE && CloseHandle(to) == 0) copied = false;
    return copied;
  }

  void removeTemporary() {
    if (tempPath_.empty()) return;
    for (int attempt = 0;; ++attempt) {
      if (attempt > 0) Sleep(kHeldPauseMilliseconds);
      ConsoleEventsHeld held;
      if (DeleteFileA(tempPath_.c_str()) != 0 || !isHeldElsewhere(GetLastError()) || attempt + 1 == kHeldAttempts) {
        forgetTemporaryPage();
        tempPath_.clear();
        return;
      }
    }
  }

  std::FILE* file_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;  // the stream's, closed with it
  uint64_t written_ = 0;                  // bytes of the page so far
  std::string tempPath_;                  // empty when the page is written directly or was moved into place
  std::string finalPath_;
  bool ok_ = true;
};

// A stream in binary mode over a file handle; the stream owns the handle.
std::FILE* binaryStreamOver(HANDLE handle) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) _close(fd);
  return file;
}

// True when an existing page could be opened for writing, as a plain open
// would do it: not when another program holds it without sharing writes.
bool canWriteInPlace(const char* path) {
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

// A new temporary page in directory, never over an existing file, entered
// in the registry of the console events as it comes into being. It shares
// reading and deletion: a control event's handler removes it while this
// handle is open, and a scanner may read it meanwhile. Null when none can be
// made there.
std::FILE* createTemporaryIn(const std::string& directory, const LetterSource& drawLetters, std::string& tempPath) {
  for (int attempt = 0; attempt < kTemporaryNameDraws; ++attempt) {
    tempPath = temporaryPageName(directory, drawLetters());
    HANDLE handle = INVALID_HANDLE_VALUE;
    {
      ConsoleEventsHeld held;
      handle = CreateFileA(tempPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
        return nullptr;
      }
      if (!rememberTemporaryPage(tempPath.c_str())) {
        CloseHandle(handle);
        DeleteFileA(tempPath.c_str());
        return nullptr;
      }
    }
    std::FILE* file = binaryStreamOver(handle);
    if (!file) {
      ConsoleEventsHeld held;
      DeleteFileA(tempPath.c_str());
      forgetTemporaryPage();
    }
    return file;
  }
  return nullptr;
}

// True when path names something that exists but is no file on a disk (a
// device such as NUL or CON).
bool isDevice(const char* path) {
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type != FILE_TYPE_DISK;
}

// The folder part of path, its last separator (or a drive's colon) included;
// empty for a bare name.
std::string directoryOf(const char* path) {
  const std::string text = path;
  const size_t cut = text.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
}

}  // namespace

std::unique_ptr<ByteReader> openFileForReading(const char* path) {
  HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsFileReader>(handle);
}

std::unique_ptr<PageFile> createPageFile(const char* path, const LetterSource& drawLetters) {
  const DWORD attributes = GetFileAttributesA(path);
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // A directory is no page, and a read-only page stays as it is, as it would
  // with a plain open.
  if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return nullptr;
  if (!isDevice(path)) {
    // An existing page that a plain open could not write (another program
    // holds it without sharing writes) is not written either.
    if (exists && !canWriteInPlace(path)) return nullptr;
    std::string tempPath;
    if (std::FILE* file = createTemporaryIn(directoryOf(path), drawLetters, tempPath)) {
      return std::make_unique<WindowsPageFile>(file, std::move(tempPath), path);
    }
  }
  // A device, or a page beside which no temporary file can be made (a
  // folder that takes no new file): written directly, as a plain open would.
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return nullptr;
  return std::make_unique<WindowsPageFile>(file, std::string(), path);
}

bool isSameFile(const char* first, const char* second) {
  auto identify = [](const char* path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool got = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return got;
  };
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  if (!identify(first, a) || !identify(second, b)) return false;
  if (a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
      a.nFileIndexLow == b.nFileIndexLow) {
    return true;
  }
  // A file system that gives one file two identities (a network share, a
  // FAT volume through a driver that numbers names anew) still shows it by
  // its bytes: two files of one size holding the same.
  const auto isDirectory = [](const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  };
  if (isDirectory(a) || isDirectory(b) || a.nFileSizeHigh != b.nFileSizeHigh || a.nFileSizeLow != b.nFileSizeLow) {
    return false;
  }
  // Only on the bitmap's own volume: a file on another is never read, as a
  // plain open for writing reads nothing, and a share whose reads stall must
  // not hold the run there.
  if (a.dwVolumeSerialNumber != b.dwVolumeSerialNumber) return false;
  const std::unique_ptr<ByteReader> one = openFileForReading(first), other = openFileForReading(second);
  return one && other && one->randomAccess() != nullptr && other->randomAccess() != nullptr &&
         holdSameBytes(*one->randomAccess(), *other->randomAccess());
}

}  // namespace qv
