// File operations on Windows.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/files.h"

namespace qv {

namespace {

class StdioReader final : public ByteReader, public RandomAccessFile {
 public:
  explicit StdioReader(std::FILE* file) : file_(file) {
    // Only a file on a disk holds still to be read at any offset; a pipe or
    // device is read front to back once.
    handle_ = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
    LARGE_INTEGER size{};
    if (handle_ != INVALID_HANDLE_VALUE && GetFileType(handle_) == FILE_TYPE_DISK && GetFileSizeEx(handle_, &size) &&
        size.QuadPart >= 0) {
      disk_ = true;
      size_ = static_cast<uint64_t>(size.QuadPart);
    }
  }
  ~StdioReader() override { std::fclose(file_); }
  size_t read(uint8_t* dest, size_t size) override { return std::fread(dest, 1, size, file_); }

  const RandomAccessFile* randomAccess() const override { return disk_ ? this : nullptr; }
  uint64_t size() const override { return size_; }

  // A read at an offset of its own (the stream's position is not used any
  // more once the rows are read this way), safe from several threads.
  size_t readAt(uint64_t offset, uint8_t* dest, size_t size) const override {
    size_t got = 0;
    while (got < size) {
      OVERLAPPED at{};
      const uint64_t position = offset + got;
      at.Offset = static_cast<DWORD>(position & 0xffffffffu);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size - got, DWORD{1} << 30));
      DWORD n = 0;
      if (!ReadFile(handle_, dest + got, wanted, &n, &at) || n == 0) break;
      got += n;
    }
    return got;
  }

 private:
  std::FILE* file_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool disk_ = false;
  uint64_t size_ = 0;
};

constexpr size_t kPageBufferSize = 1 << 20;

// The page is written in binary mode: its lines end in CR LF already, and
// the bytes reach the file as they come. With a temporary path the bytes go there
// first and commit() moves them over the page's own name; without one (a
// device) they go straight to the page's path.
class WindowsPageFile final : public PageFile {
 public:
  WindowsPageFile(std::FILE* file, std::string tempPath, std::string finalPath)
      : file_(file), tempPath_(std::move(tempPath)), finalPath_(std::move(finalPath)) {
    std::setvbuf(file_, nullptr, _IOFBF, kPageBufferSize);
  }

  ~WindowsPageFile() override {
    if (file_) std::fclose(file_);
    if (!committed_ && !tempPath_.empty()) DeleteFileA(tempPath_.c_str());
  }

  bool write(const char* data, size_t size) override {
    if (ok_ && std::fwrite(data, 1, size, file_) != size) ok_ = false;
    return ok_;
  }

  bool commit() override {
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) ok_ = false;
    if (!ok_) return false;
    if (!tempPath_.empty() && MoveFileExA(tempPath_.c_str(), finalPath_.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  std::FILE* file_;
  std::string tempPath_;  // empty when the output is written directly
  std::string finalPath_;
  bool ok_ = true;
  bool committed_ = false;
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
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  return std::make_unique<StdioReader>(file);
}

std::unique_ptr<PageFile> createPageFile(const char* path, const LetterSource& drawLetters) {
  const DWORD attributes = GetFileAttributesA(path);
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // A directory is no page, and a read-only page stays as it is, as it would
  // with a plain open.
  if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return nullptr;
  if (!isDevice(path)) {
    const std::string directory = directoryOf(path);
    for (int attempt = 0; attempt < kTemporaryNameDraws; ++attempt) {
      std::string tempPath = temporaryPageName(directory, drawLetters());
      // CREATE_NEW: never an existing file, so no other file is ever harmed.
      HANDLE handle =
          CreateFileA(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
        break;
      }
      std::FILE* file = binaryStreamOver(handle);
      if (!file) {
        DeleteFileA(tempPath.c_str());
        return nullptr;
      }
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
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace qv
