// What a signal must undo before it ends the run, on POSIX systems.
//
// A signal handler can reach nothing but process-wide state, so this is the
// one registry of it: the path of the temporary page being written
// (removed), the terminal a key read has put in raw mode (restored) and the
// progress line standing on standard error (cleared). Each is set just
// before the change it undoes is made and cleared just after it is undone,
// with the ending signals held meanwhile, so a handler never sees a
// half-written entry. The handlers use only async-signal-safe calls: unlink
// of the stored path, tcsetattr, write, sigaction and raise.
#pragma once

#include <signal.h>
#include <termios.h>

namespace qv {

// Installs the handlers for the whole run: SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// the other signals whose default ends the process (SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU) and those of a fault of the program
// itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, and SIGABRT, by
// which an abort ends it) remove the temporary page, restore the terminal,
// clear the progress line, and end the process by the same signal with its
// default action. A signal the caller chose to ignore stays ignored.
// SIGPIPE and SIGXFSZ are ignored: a console write to a closed pipe fails
// and is dropped, a page write past the file-size limit fails as a full
// disk does.
void installRunSignals();

// Installs what only a key read needs, once a terminal is opened for it:
// Ctrl-Z gives the shell its terminal back as it was until the job is
// continued.
void installTerminalSignals();

// Blocks the ending signals for its lifetime, so that a change and its entry
// in the registry happen as one step for a handler. The mask is the calling
// thread's (sigprocmask is unspecified in a process with threads, and the
// page is written on several).
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// The temporary page a signal removes. False when the path is longer than any
// path the system takes (then it names no file that could be created).
bool rememberTemporaryPage(const char* path);
void forgetTemporaryPage();

// The terminal on fd, switched from normal to raw for a key read.
void rememberRawTerminal(int fd, const termios& normal, const termios& raw);
void forgetRawTerminal();

// A progress line drawn on standard error (a terminal), to be cleared.
void rememberProgressLine();
void forgetProgressLine();

}  // namespace qv
