// What the POSIX and the Windows platform do alike: console text goes to
// standard output, words and numbers come from standard input through the
// C library's stream, files are opened through the file operations of the
// system, and a pause reads the whole-second clock. Each platform adds its
// own key read, clock, progress line and current directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace qv {

class ConsolePlatform : public Platform {
 public:
  void print(std::string_view text) override;
  int readWord(std::string& word) override;
  int readNumber(int32_t& value) override;
  void pauseSeconds(int seconds) override;
  std::unique_ptr<ByteReader> openForReading(const char* path) override;
  std::unique_ptr<PageFile> createPage(const char* path) override;
  bool sameFile(const char* first, const char* second) override;

 protected:
  // The short sleep between two clock readings of a pause.
  virtual void sleepBriefly() = 0;
};

}  // namespace qv
