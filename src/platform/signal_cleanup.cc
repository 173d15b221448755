#include "platform/signal_cleanup.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace qv {

namespace {

// The registry itself: what the handlers undo. Written only through the
// functions below; each entry's flag is set after its data and cleared
// before the data goes stale.
struct CleanupRegistry {
  char temporaryPage[PATH_MAX] = {};
  volatile sig_atomic_t hasTemporaryPage = 0;
  int terminalFd = -1;
  termios normal{};
  termios raw{};
  volatile sig_atomic_t terminalRaw = 0;
  volatile sig_atomic_t progressLine = 0;
};
CleanupRegistry registry;

// The signals whose default action ends the process and which a run can
// meet from outside.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
// Signals raised by a fault of the program itself, or by an abort.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};

sigset_t heldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : kEndingSignals) sigaddset(&set, signalNumber);
  sigaddset(&set, SIGTSTP);
  return set;
}

void restoreTerminal() {
  if (registry.terminalRaw) tcsetattr(registry.terminalFd, TCSANOW, &registry.normal);
}

// The signal's own default action, taken as soon as the handler returns (the
// signal is blocked while its handler runs, so the raise waits until then).
void endByDefault(int signalNumber) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signalNumber, &fallback, nullptr);
  raise(signalNumber);
}

void clearProgressLine() {
  static constexpr char kClear[] = "\r\x1b[K";
  if (registry.progressLine && ::write(STDERR_FILENO, kClear, sizeof kClear - 1) < 0) {
    // Nothing more can be done for the screen from here.
  }
}

extern "C" void cleanUpAndEnd(int signalNumber) {
  if (registry.hasTemporaryPage) ::unlink(registry.temporaryPage);
  restoreTerminal();
  clearProgressLine();
  endByDefault(signalNumber);
}

// Ctrl-Z while a key is read: the shell gets its terminal back as it was, and
// the key read goes on in raw mode once the job is continued.
extern "C" void restoreTerminalAndStop(int) {
  const int savedErrno = errno;
  restoreTerminal();
  raise(SIGSTOP);
  if (registry.terminalRaw) tcsetattr(registry.terminalFd, TCSANOW, &registry.raw);
  errno = savedErrno;
}

void install(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction previous {};
  // A signal the caller chose to ignore stays ignored.
  if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = heldSignals();
  action.sa_flags = flags;
  sigaction(signalNumber, &action, nullptr);
}

void ignore(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void installRunSignals() {
  for (int signalNumber : kEndingSignals) install(signalNumber, cleanUpAndEnd, 0);
  // A fault's signal comes again at once if its handler returns to the
  // faulting instruction; by then its default ends the process.
  for (int signalNumber : kCrashSignals) install(signalNumber, cleanUpAndEnd, 0);
  ignore(SIGPIPE);
  ignore(SIGXFSZ);
}

void installTerminalSignals() { install(SIGTSTP, restoreTerminalAndStop, SA_RESTART); }

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t held = heldSignals();
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

bool rememberTemporaryPage(const char* path) {
  const size_t length = std::strlen(path);
  if (length >= sizeof registry.temporaryPage) return false;
  registry.hasTemporaryPage = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(registry.temporaryPage, path, length + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  registry.hasTemporaryPage = 1;
  return true;
}

void forgetTemporaryPage() { registry.hasTemporaryPage = 0; }

void rememberRawTerminal(int fd, const termios& normal, const termios& raw) {
  registry.terminalRaw = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  registry.terminalFd = fd;
  registry.normal = normal;
  registry.raw = raw;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  registry.terminalRaw = 1;
}

void forgetRawTerminal() { registry.terminalRaw = 0; }

void rememberProgressLine() { registry.progressLine = 1; }

void forgetProgressLine() { registry.progressLine = 0; }

}  // namespace qv
