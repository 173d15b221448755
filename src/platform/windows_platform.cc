#include <conio.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/console_events_windows.h"
#include "platform/console_platform.h"
#include "platform/system_platform.h"

namespace qv {

namespace {

// The console's input, whatever standard input has been redirected to: a key
// is read from here. Null when the process has no console.
HANDLE openConsoleInput() {
  HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return nullptr;
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode) == 0) {
    CloseHandle(input);
    return nullptr;
  }
  return input;
}

class WindowsPlatform final : public ConsolePlatform {
 public:
  ~WindowsPlatform() override {
    if (console_) CloseHandle(console_);
  }

  // _getch reads the console without echo and without Enter; keys without a
  // character of their own come as two codes, 0 or 224 first. It gives 0 when
  // the console cannot be read, which the dialogue would pass over for ever,
  // so the console is first waited on: a console that is gone ends the wait
  // with an error instead of a key. _getch switches the console's input mode
  // off while it reads, so the mode it had is noted for a control event
  // (Ctrl+Break, a closed window) that ends the run in the middle of the read.
  int readKey() override {
    if (!consoleChecked_) {
      consoleChecked_ = true;
      console_ = openConsoleInput();
    }
    if (!console_) return kNoConsole;
    if (WaitForSingleObject(console_, INFINITE) != WAIT_OBJECT_0) return kNoConsole;
    DWORD mode = 0;
    const bool noted = GetConsoleMode(console_, &mode) != 0;
    if (noted) {
      ConsoleEventsHeld held;
      rememberConsoleMode(console_, mode);
    }
    const int key = _getch() & 0xFF;
    if (noted) {
      ConsoleEventsHeld held;
      forgetConsoleMode();
    }
    return key;
  }

  std::optional<std::string> currentDirectory() override {
    char buffer[MAX_PATH + 1];
    const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    if (length == 0 || length > MAX_PATH) return std::nullopt;
    return std::string(buffer, length);
  }

  // The console of Windows knows no escape sequences of its own everywhere,
  // so a shorter line is blanked out with spaces instead of an erase code.
  void showProgress(std::string_view text) override {
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) == 0) return;
    std::string line = "\r";
    line.append(text);
    if (text.size() < lastProgressLength_) line.append(lastProgressLength_ - text.size(), ' ');
    if (text.empty()) line.append("\r");
    lastProgressLength_ = text.size();
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }

  double elapsedSeconds() override { return static_cast<double>(GetTickCount64()) / 1000.0; }

 private:
  void sleepBriefly() override { Sleep(50); }

  bool consoleChecked_ = false;
  HANDLE console_ = nullptr;
  size_t lastProgressLength_ = 0;
};

}  // namespace

std::unique_ptr<Platform> makeSystemPlatform() {
  installConsoleEvents();
  return std::make_unique<WindowsPlatform>();
}

}  // namespace qv
