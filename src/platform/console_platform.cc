#include "platform/console_platform.h"

#include <cstdio>
#include <ctime>

#ifdef __EMSCRIPTEN__
#include <emscripten/html5.h>
#endif

#include "platform/files.h"
#include "primitives/input_scanning.h"

namespace qv {

namespace {

// The pause counts seconds of the wall clock, which a 32-bit time_t no
// longer holds after January 2038 (32-bit targets build with _TIME_BITS=64).
// WebAssembly's C library keeps a 32-bit time_t; there the runtime's date,
// milliseconds in a double, is the clock.
#ifdef __EMSCRIPTEN__
int64_t wallSeconds() { return static_cast<int64_t>(emscripten_date_now() / 1000.0); }
#else
static_assert(sizeof(std::time_t) >= 8, "a 64-bit time_t is needed");
int64_t wallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }
#endif

// Keeps no state: unread and put-back characters stay in stdin, so the next call's new source
// carries on there.
class StdinSource final : public CharSource {
 public:
  int next() override {
    const int c = std::getc(stdin);
    return c == EOF ? kEnd : c;
  }
  // The C library guarantees room for only one put-back character between reads.
  void putBack(int c) override { std::ungetc(c, stdin); }
};

}  // namespace

void ConsolePlatform::print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Without this, a prompt lacking a line end could stay buffered while the program waits for
  // input.
  std::fflush(stdout);
}

int ConsolePlatform::readWord(std::string& word) {
  StdinSource source;
  return scanWord(source, word);
}

int ConsolePlatform::readNumber(int32_t& value) {
  StdinSource source;
  return scanNumber(source, value);
}

void ConsolePlatform::pauseSeconds(int seconds) {
  std::fflush(stdout);
  waitWholeSeconds(
      seconds, [] { return wallSeconds(); }, [this] { sleepBriefly(); });
}

std::unique_ptr<ByteReader> ConsolePlatform::openForReading(const char* path) { return openFileForReading(path); }

std::unique_ptr<PageFile> ConsolePlatform::createPage(const char* path) { return createPageFile(path); }

bool ConsolePlatform::sameFile(const char* first, const char* second) { return isSameFile(first, second); }

}  // namespace qv
