// The console a run talks through: what it prints, the keys and words it
// reads, its pauses and its progress line. The dialogue, the option loop and
// the messages need nothing else of the system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "primitives/input_scanning.h"  // what word and number reads give

namespace qv {

// What a key read gives besides a character code.
inline constexpr int kNoConsole = -1;  // there is no console to read keys from


class Console {
 public:
  virtual ~Console() = default;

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
