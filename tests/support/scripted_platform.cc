#include "support/scripted_platform.h"

#include <optional>

#include "primitives/input_scanning.h"
#include "support/memory_reader.h"

namespace qv::testing {

namespace {

// A file's bytes copied out, so the reader keeps them however the map changes.
// A file of the map can be read at any offset, as one on a disk; a read-once
// file only front to back, as a FIFO. A file may be changed on disk after so
// many comparisons (MemoryReader::changeAfterChecks).
std::unique_ptr<MemoryReader> readerOf(const std::string& bytes, bool randomAccess) {
  return std::make_unique<MemoryReader>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), randomAccess);
}

// A page that lands in the file map on commit, as the real page files do:
// nothing of it is seen before, and its bytes are kept as they were written.
class MemoryPage final : public PageFile {
 public:
  MemoryPage(std::map<std::string, std::string>& files, std::string path, bool diskFull)
      : files_(files), path_(std::move(path)), failed_(diskFull) {}
  bool write(const char* data, size_t size) override {
    if (failed_) return false;
    bytes_.append(data, size);
    return true;
  }
  bool commit() override {
    if (failed_) return false;
    files_[path_] = std::move(bytes_);
    return true;
  }
  void discard() override { failed_ = true; }

 private:
  std::map<std::string, std::string>& files_;
  std::string path_;
  std::string bytes_;
  bool failed_;
};

}  // namespace

template <typename Face>
int ScriptedConsoleOf<Face>::readKey() {
  if (nextKey_ >= keys.size()) return kNoConsole;
  return static_cast<unsigned char>(keys[nextKey_++]);
}

template <typename Face>
int ScriptedConsoleOf<Face>::readWord(std::string& word) {
  TextSource source(input, nextInput_);
  return scanWord(source, word);
}

template <typename Face>
int ScriptedConsoleOf<Face>::readNumber(int32_t& value) {
  TextSource source(input, nextInput_);
  return scanNumber(source, value);
}

template <typename Face>
void ScriptedConsoleOf<Face>::pauseSeconds(int seconds) {
  pauses.push_back(seconds);
  pauseOffsets.push_back(console.size());
}

template class ScriptedConsoleOf<Console>;
template class ScriptedConsoleOf<Platform>;

std::unique_ptr<ByteReader> ScriptedPlatform::openForReading(const char* path) {
  const auto file = files.find(path);
  if (file == files.end()) return nullptr;
  if (readOnce.count(path) != 0) {
    static const std::string kDrained;
    if (!drained_.insert(path).second) return readerOf(kDrained, false);
  }
  std::unique_ptr<MemoryReader> reader = readerOf(file->second, readOnce.count(path) == 0);
  const auto changes = changesAfterChecks.find(path);
  if (changes != changesAfterChecks.end()) reader->changeAfterChecks(changes->second);
  const auto failing = failingBytes.find(path);
  if (failing != failingBytes.end())
    reader->failAt(failing->second.from, failing->second.count, failing->second.sparedReads);
  return reader;
}

std::unique_ptr<PageFile> ScriptedPlatform::createPage(const char* path) {
  if (cannotCreatePages) return nullptr;
  return std::make_unique<MemoryPage>(files, path, diskFull);
}

bool ScriptedPlatform::sameFile(const char* first, const char* second) {
  return files.count(first) != 0 && std::string_view(first) == second;
}

}  // namespace qv::testing
