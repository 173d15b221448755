// File operations on Windows.
#ifdef _WIN32

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/files.h"

namespace qv {

namespace {

class StdioReader final : public ByteReader {
 public:
  explicit StdioReader(std::FILE* file) : file_(file) {}
  ~StdioReader() override { std::fclose(file_); }
  size_t read(uint8_t* dest, size_t size) override { return std::fread(dest, 1, size, file_); }

 private:
  std::FILE* file_;
};

// The page is written in text mode, so the C library turns every line feed
// into CR LF on its way to the file.
class WindowsPageFile final : public PageFile {
 public:
  WindowsPageFile(std::FILE* file, std::string tempPath, std::string finalPath)
      : file_(file), tempPath_(std::move(tempPath)), finalPath_(std::move(finalPath)) {}

  ~WindowsPageFile() override {
    if (file_) std::fclose(file_);
    if (!committed_) DeleteFileA(tempPath_.c_str());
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
    if (MoveFileExA(tempPath_.c_str(), finalPath_.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) return false;
    committed_ = true;
    return true;
  }

 private:
  std::FILE* file_;
  std::string tempPath_;
  std::string finalPath_;
  bool ok_ = true;
  bool committed_ = false;
};

}  // namespace

std::unique_ptr<ByteReader> openFileForReading(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  return std::make_unique<StdioReader>(file);
}

std::unique_ptr<PageFile> createPageFile(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return nullptr;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tempPath =
        std::string(path) + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
    std::FILE* file = std::fopen(tempPath.c_str(), "wx");  // text mode, never an existing file
    if (file) return std::make_unique<WindowsPageFile>(file, tempPath, path);
    if (GetFileAttributesA(tempPath.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  }
  return nullptr;
}

bool isSameFile(const char* first, const char* second) {
  auto identify = [](const char* path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

#endif  // _WIN32
