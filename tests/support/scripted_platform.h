// A platform driven by a script, for tests of the whole run in process: keys
// and standard input come from texts, console output and pauses are recorded
// instead of shown and waited, and files live in memory, so a run touches no
// disk and needs no terminal. A part that needs only the console (the
// dialogue, the option loop) is tested with the scripted console alone.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace qv::testing {

// The console's side, on whichever face it is made for (Console alone, or
// the whole Platform).
template <typename Face>
class ScriptedConsoleOf : public Face {
 public:
  // Key codes in the order they are pressed; when they run out there is no
  // console any more.
  std::string keys;
  // What standard input holds.
  std::string input;

  // What the run printed, exactly.
  std::string console;
  // The pauses in the order they were asked for, in seconds.
  std::vector<int> pauses;
  // The console text printed before each pause, so a test can see where it fell.
  std::vector<size_t> pauseOffsets;
  // The progress lines shown.
  std::vector<std::string> progress;

  void print(std::string_view text) override { console.append(text); }
  int readKey() override;
  int readWord(std::string& word) override;
  int readNumber(int32_t& value) override;
  void pauseSeconds(int seconds) override;
  void showProgress(std::string_view text) override { progress.emplace_back(text); }
  double elapsedSeconds() override { return 0; }

 private:
  size_t nextKey_ = 0;
  size_t nextInput_ = 0;
};

using ScriptedConsole = ScriptedConsoleOf<Console>;

class ScriptedPlatform final : public ScriptedConsoleOf<Platform> {
 public:
  // The current directory, or none.
  std::optional<std::string> directory = std::string("/home/ann/pics");

  // The files, by the path the program names them with: a bitmap a test puts
  // here can be read, and a committed page lands here.
  std::map<std::string, std::string> files;
  // Files that, like a FIFO, give their bytes to the first opening only; a
  // later opening reads an empty file.
  std::set<std::string> readOnce;
  // Bitmaps changed on disk after they were opened, by path: the file answers
  // this many times that it is still as opened, then that it has changed.
  std::map<std::string, int> changesAfterChecks;
  // Files whose reads fail for a stretch of their bytes, as on a flaky disk:
  // an I/O error, not the end of the file. The first sparedReads positioned
  // reads that reach the stretch still read it (a disk that goes bad after
  // the load).
  struct FailingBytes {
    uint64_t from = 0;
    uint64_t count = 0;
    int sparedReads = 0;
  };
  std::map<std::string, FailingBytes> failingBytes;
  // A disk that is full: every page write fails.
  bool diskFull = false;
  // A page that cannot be created (no such directory, no permission).
  bool cannotCreatePages = false;

  std::optional<std::string> currentDirectory() override { return directory; }
  std::unique_ptr<ByteReader> openForReading(const char* path) override;
  std::unique_ptr<PageFile> createPage(const char* path) override;
  bool sameFile(const char* first, const char* second) override;

 private:
  std::set<std::string> drained_;  // of readOnce, the files opened already
};

extern template class ScriptedConsoleOf<Console>;
extern template class ScriptedConsoleOf<Platform>;

}  // namespace qv::testing
