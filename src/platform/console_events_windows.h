// What a console control event must undo before it ends the run, on Windows.
//
// Ctrl+C, Ctrl+Break, closing the console window, logoff and shutdown reach
// the program as a call of its control handler, on a thread that the system
// starts for the event while the run goes on in its own. The handler is
// given nothing but the event, so what it undoes lies in the one registry a
// handler needs, process-wide: the path of the temporary page being written
// (removed) and the console input whose mode a key read has changed (put
// back). A lock guards it. The run holds the lock (ConsoleEventsHeld) while it
// makes a change and enters it, or undoes it and clears the entry, so the
// handler never sees a half-made step. The handler takes the lock and never
// gives it back: once it has cleaned up, the run can neither move the page
// into place nor begin anything new while the process ends.
#pragma once

#include <windows.h>

namespace qv {

// The exit status of a run that a control event ended: the one the system's
// own handling of Ctrl+C gives, which a console shell shows as an
// interrupted program.
inline constexpr DWORD kConsoleEventExitCode = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// Installs the control handler for the whole run. Ctrl+C reaches it only
// when the process was not started with Ctrl+C ignored, as Windows decides;
// logoff and shutdown reach only a console program that loads neither
// user32.dll nor gdi32.dll, which this one does not.
void installConsoleEvents();

// The control handler itself: for the five events that end a console
// program it removes the temporary page, puts the console's input mode back
// and ends the process with kConsoleEventExitCode; for any other event it
// does nothing and gives FALSE, so the next handler decides.
BOOL WINAPI endRunOnConsoleEvent(DWORD event);

// Holds the registry's lock for its lifetime, so that a change and its entry
// happen as one step for the handler. Not to be nested.
class ConsoleEventsHeld {
 public:
  ConsoleEventsHeld();
  ~ConsoleEventsHeld();
  ConsoleEventsHeld(const ConsoleEventsHeld&) = delete;
  ConsoleEventsHeld& operator=(const ConsoleEventsHeld&) = delete;
};

// The temporary page an event removes; call with the lock held. False when
// the path is longer than any path the system takes (then it names no file
// that could have been created).
bool rememberTemporaryPage(const char* path);
void forgetTemporaryPage();

// The console input whose mode a key read changes, and the mode it had
// before; call with the lock held.
void rememberConsoleMode(HANDLE input, DWORD mode);
void forgetConsoleMode();

}  // namespace qv
