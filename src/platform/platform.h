// Everything the program asks of the operating system, behind one interface.
//
// Three implementations: POSIX and Windows for real runs, and a scripted one
// for tests, in which keys and typed input come from a script and console
// text, pauses and files can be inspected without any waiting.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/streams.h"

namespace qv {

// The page file being written. Bytes go to a temporary file next to the
// output; commit() closes it and moves it over the output name only when every
// byte was written and the close succeeded. A page that is dropped without a
// successful commit leaves no trace and no earlier file of that name is harmed.
class PageFile : public ByteWriter {
 public:
  virtual bool commit() = 0;
  // The bytes written are void (the picture changed under them): nothing
  // more is taken, and a page written in place, where no temporary file
  // stands between, is cut to nothing rather than left whole looking.
  virtual void discard() = 0;
};

// What a key read gives besides a character code.
inline constexpr int kNoConsole = -1;  // there is no console to read keys from

// What word and number reads give, as formatted reading does.
inline constexpr int kReadStored = 1;   // a value was stored
inline constexpr int kReadNoValue = 0;  // the input does not begin with such a value
inline constexpr int kReadAtEnd = -1;   // the input has ended

class Platform {
 public:
  virtual ~Platform() = default;

  // Console text on standard output; it reaches the screen at once.
  virtual void print(std::string_view text) = 0;

  // One key from the console, without echo and without Enter: a code 0-255,
  // or kNoConsole when no key can be read at all.
  virtual int readKey() = 0;

  // One word from standard input: blanks skipped, then bytes up to the next
  // blank ("%s"). The whole word is stored, however long.
  virtual int readWord(std::string& word) = 0;

  // One signed decimal number from standard input ("%d"); beyond the signed
  // 32-bit range it saturates.
  virtual int readNumber(int32_t& value) = 0;

  // Waits n seconds: until a whole-second clock reading is at least the
  // first reading plus n.
  virtual void pauseSeconds(int seconds) = 0;

  // The absolute path of the current directory, when it can be had.
  virtual std::optional<std::string> currentDirectory() = 0;

  // Opens a file for reading in binary; null when it cannot be opened.
  virtual std::unique_ptr<ByteReader> openForReading(const char* path) = 0;

  // Starts the page file for path; null when it cannot be created.
  virtual std::unique_ptr<PageFile> createPage(const char* path) = 0;

  // True when both paths name one existing file: one identity, or two
  // regular files of one size with the same bytes (where a file system
  // gives one file two identities, each spelling its own).
  virtual bool sameFile(const char* first, const char* second) = 0;

  // A line on standard error that shows how far a long conversion is, drawn
  // in place; an empty text clears it. Only shown on a terminal.
  virtual void showProgress(std::string_view text) = 0;

  // Seconds on a monotonic clock, for deciding when progress is worth showing.
  virtual double elapsedSeconds() = 0;
};

// The pause rule shared by the real platforms: read the whole-second clock,
// then sleep briefly between readings until one is at least the first plus n.
template <typename Clock, typename Sleep>
void waitWholeSeconds(int seconds, Clock clock, Sleep sleepBriefly) {
  const int64_t start = clock();
  while (clock() < start + seconds) sleepBriefly();
}

}  // namespace qv
