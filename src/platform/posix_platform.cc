#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/console_platform.h"
#include "platform/signal_cleanup.h"
#include "platform/standard_descriptors.h"
#include "platform/system_platform.h"

namespace qv {

namespace {

// Bytes that follow an escape within this time belong to its sequence (a
// cursor or function key); a lone Escape key sends nothing after it.
constexpr int kEscapeSequenceMilliseconds = 30;

class PosixPlatform final : public ConsolePlatform {
 public:
  ~PosixPlatform() override {
    if (tty_ >= 0) ::close(tty_);
  }

  int readKey() override {
    if (!openTerminal()) return kNoConsole;
    enterRawMode();
    unsigned char byte = 0;
    const int got = readByte(byte, -1);
    if (got == 1 && byte == 27) drainEscapeSequence();
    leaveRawMode();
    return got == 1 ? byte : kNoConsole;
  }

  std::optional<std::string> currentDirectory() override {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
  }

  void showProgress(std::string_view text) override {
    if (!::isatty(STDERR_FILENO)) return;
    std::string line = "\r";
    line.append(text);
    line.append("\x1b[K");  // erase what an earlier, longer line left
    // A signal that ends the run meanwhile clears a line that stands.
    if (!text.empty()) rememberProgressLine();
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    if (text.empty()) forgetProgressLine();
  }

  double elapsedSeconds() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  }

 private:
  void sleepBriefly() override {
    const timespec brief{0, 50 * 1000 * 1000};
    nanosleep(&brief, nullptr);
  }

  bool openTerminal() {
    if (tty_ >= 0) return true;
    if (triedTerminal_) return false;
    triedTerminal_ = true;
    tty_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_ < 0) return false;
    if (tcgetattr(tty_, &normal_) != 0) {
      ::close(tty_);
      tty_ = -1;
      return false;
    }
    installTerminalSignals();
    return true;
  }

  void enterRawMode() {
    termios raw = normal_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // no echo, no waiting for Enter
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Remembered first, so that a signal at any point puts the terminal back.
    EndingSignalsHeld held;
    rememberRawTerminal(tty_, normal_, raw);
    tcsetattr(tty_, TCSANOW, &raw);
  }

  void leaveRawMode() {
    EndingSignalsHeld held;
    tcsetattr(tty_, TCSANOW, &normal_);
    forgetRawTerminal();
  }

  // 1 with a byte, 0 when none came within the time (-1 waits forever), -1 at
  // the end of the terminal or on an error.
  int readByte(unsigned char& byte, int timeoutMilliseconds) {
    for (;;) {
      pollfd ready{tty_, POLLIN, 0};
      const int polled = ::poll(&ready, 1, timeoutMilliseconds);
      if (polled < 0 && errno == EINTR) continue;
      if (polled < 0) return -1;
      if (polled == 0) return 0;
      const ssize_t n = ::read(tty_, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      return n == 1 ? 1 : -1;
    }
  }

  // A cursor or function key arrives as an escape and a few more bytes; they
  // are read here so that the whole sequence counts as one key.
  void drainEscapeSequence() {
    unsigned char byte = 0;
    while (readByte(byte, kEscapeSequenceMilliseconds) == 1) {
    }
  }

  int tty_ = -1;
  bool triedTerminal_ = false;
  termios normal_{};
};

}  // namespace

std::unique_ptr<Platform> makeSystemPlatform() {
  // Without a standard input to read, the questions would read whatever file
  // took its number; a run that cannot be kept from that ends at once.
  if (!fillClosedStandardDescriptors()) std::_Exit(1);
  installRunSignals();
  return std::make_unique<PosixPlatform>();
}

}  // namespace qv
