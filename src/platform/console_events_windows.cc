#include "platform/console_events_windows.h"

#include <cassert>
#include <cstring>

namespace qv {

namespace {

// The longest path the system takes (with the "\\?\" form); a temporary
// page's path is never longer.
constexpr size_t kLongestPath = 32768;

// A scanner or indexer may hold the temporary page open for a moment
// without sharing deletion; the handler tries again for about a second,
// well within the few seconds a close, logoff or shutdown leaves it.
constexpr int kRemoveAttempts = 20;
constexpr DWORD kRemovePauseMilliseconds = 50;

// The registry: what the handler undoes. Every field is read and written
// with the lock held only.
struct CleanupRegistry {
  SRWLOCK lock = SRWLOCK_INIT;
  char temporaryPage[kLongestPath] = {};
  bool hasTemporaryPage = false;
  HANDLE consoleInput = nullptr;
  DWORD consoleMode = 0;
  bool hasConsoleMode = false;
};
CleanupRegistry registry;

bool endsTheRun(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: return true;
    default: return false;
  }
}

void removeTemporaryPage() {
  if (!registry.hasTemporaryPage) return;
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    if (DeleteFileA(registry.temporaryPage) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND) break;
    Sleep(kRemovePauseMilliseconds);
  }
  registry.hasTemporaryPage = false;
}

void restoreConsoleMode() {
  if (!registry.hasConsoleMode) return;
  SetConsoleMode(registry.consoleInput, registry.consoleMode);
  registry.hasConsoleMode = false;
}

}  // namespace

void installConsoleEvents() { SetConsoleCtrlHandler(endRunOnConsoleEvent, TRUE); }

// The process ends here, not by the system's default handling: that ends it
// through the C library's teardown, which a page writer stopped in the
// middle of a write can hold locked for ever. The exit status is the same.
BOOL WINAPI endRunOnConsoleEvent(DWORD event) {
  if (!endsTheRun(event)) return FALSE;
  AcquireSRWLockExclusive(&registry.lock);
  removeTemporaryPage();
  restoreConsoleMode();
  TerminateProcess(GetCurrentProcess(), kConsoleEventExitCode);
  return TRUE;  // not reached: the process has ended
}

ConsoleEventsHeld::ConsoleEventsHeld() { AcquireSRWLockExclusive(&registry.lock); }

ConsoleEventsHeld::~ConsoleEventsHeld() { ReleaseSRWLockExclusive(&registry.lock); }

bool rememberTemporaryPage(const char* path) {
  const size_t length = std::strlen(path);
  if (length >= sizeof registry.temporaryPage) return false;
  std::memcpy(registry.temporaryPage, path, length + 1);
  registry.hasTemporaryPage = true;
  return true;
}

void forgetTemporaryPage() { registry.hasTemporaryPage = false; }

void rememberConsoleMode(HANDLE input, DWORD mode) {
  assert(input != nullptr && input != INVALID_HANDLE_VALUE);
  registry.consoleInput = input;
  registry.consoleMode = mode;
  registry.hasConsoleMode = true;
}

void forgetConsoleMode() { registry.hasConsoleMode = false; }

}  // namespace qv
