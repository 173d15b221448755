#ifndef _WIN32

#include "platform/posix_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/console_platform.h"

namespace qv {

namespace {

// The terminal settings to put back if a signal ends the run while a key is
// being read. A signal handler can reach nothing else, so this one record is
// process-wide; it is written only around a key read.
struct SavedTerminal {
  int fd = -1;
  termios settings{};
  termios rawSettings{};
  volatile sig_atomic_t raw = 0;
};
SavedTerminal savedTerminal;

// The signals whose default is to end the process: each puts the terminal
// back first, then ends the process as the signal would have.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

extern "C" void restoreTerminalAndDie(int signalNumber) {
  if (savedTerminal.raw) tcsetattr(savedTerminal.fd, TCSANOW, &savedTerminal.settings);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// Ctrl-Z while a key is read: the shell gets its terminal back as it was, and
// the key read goes on in raw mode once the job is continued.
extern "C" void restoreTerminalAndStop(int) {
  const int savedErrno = errno;
  if (savedTerminal.raw) tcsetattr(savedTerminal.fd, TCSANOW, &savedTerminal.settings);
  raise(SIGSTOP);
  if (savedTerminal.raw) tcsetattr(savedTerminal.fd, TCSANOW, &savedTerminal.rawSettings);
  errno = savedErrno;
}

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
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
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
    savedTerminal.fd = tty_;
    savedTerminal.settings = normal_;
    struct sigaction action {};
    action.sa_handler = restoreTerminalAndDie;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kEndingSignals) {
      struct sigaction previous {};
      // A signal the caller chose to ignore stays ignored.
      if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
      sigaction(signalNumber, &action, nullptr);
    }
    struct sigaction stop {};
    stop.sa_handler = restoreTerminalAndStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &stop, nullptr);
    return true;
  }

  void enterRawMode() {
    termios raw = normal_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // no echo, no waiting for Enter
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    savedTerminal.rawSettings = raw;
    savedTerminal.raw = 1;
    tcsetattr(tty_, TCSANOW, &raw);
  }

  void leaveRawMode() {
    tcsetattr(tty_, TCSANOW, &normal_);
    savedTerminal.raw = 0;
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

std::unique_ptr<Platform> makePosixPlatform() { return std::make_unique<PosixPlatform>(); }

}  // namespace qv

#endif  // _WIN32
