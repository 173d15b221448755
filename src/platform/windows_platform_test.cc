// The Windows platform's checks, run under Wine by tests/windows (the cross
// build has no GoogleTest, so this is a plain program): the control handler
// for every event, including those Wine cannot send (Ctrl+Break, a closed
// console window, logoff, shutdown), and the bitmap held open.
//
//   windows_platform_test            every check; "PASS name" or "FAIL name: why"
//                                    a line, status 0 when all passed
//   windows_platform_test event N DIR   (the child of one handler check)
//
// A handler check starts the program again as a child on the same console.
// The child begins a page over an earlier one in DIR, notes the console's
// input mode and switches it off as a key read does, then calls the handler
// with event N, which ends it. The parent then finds the child's end status,
// the earlier page untouched, no temporary page and the input mode as it was.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/console_events_windows.h"
#include "platform/files.h"

namespace qv {
namespace {

constexpr char kEarlierPage[] = "an earlier page\r\n";
constexpr DWORD kNotOurEvent = 7;
// The child's own end when the handler let it go on.
constexpr DWORD kHandlerDeclined = 3;
constexpr DWORD kChildBroken = 4;

struct Outcome {
  std::string failure;  // empty when the check passed
  void expect(bool holds, const std::string& what) {
    if (!holds && failure.empty()) failure = what;
  }
};

std::string scratchFolder(const std::string& name) {
  char base[MAX_PATH + 1];
  GetTempPathA(sizeof base, base);
  const std::string folder =
      std::string(base) + "qvchecks_" + std::to_string(GetCurrentProcessId()) + "_" + name + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size();
  return CloseHandle(file) && ok;
}

std::string readFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  CloseHandle(file);
  return bytes;
}

std::vector<std::string> temporaryPagesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((folder + ".qv*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.push_back(found.cFileName);
  while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

HANDLE openConsoleInput() {
  HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode)) return input;
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  return nullptr;
}

// The child: a page begun, a key read's mode change noted, then the event.
int childForEvent(DWORD event, const std::string& folder) {
  const std::string page = folder + "page.html";
  std::unique_ptr<PageFile> file = createPageFile(page.c_str());
  const std::string part(1 << 20, 'x');
  if (!file || !file->write(part.data(), part.size()) || temporaryPagesIn(folder).size() != 1) return kChildBroken;
  if (HANDLE input = openConsoleInput()) {
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    {
      ConsoleEventsHeld held;
      rememberConsoleMode(input, mode);
    }
    SetConsoleMode(input, 0);
  }
  if (endRunOnConsoleEvent(event)) return kChildBroken;  // it ends the process before it could return
  return temporaryPagesIn(folder).size() == 1 ? kHandlerDeclined : kChildBroken;
}

std::string handlerCheck(const char* self, DWORD event, DWORD expectedEnd) {
  Outcome outcome;
  const std::string folder = scratchFolder("event" + std::to_string(event));
  const std::string page = folder + "page.html";
  outcome.expect(writeFile(page, kEarlierPage), "the earlier page could not be made");
  // The mode of a console as a shell leaves it, which a key read switches off.
  HANDLE input = openConsoleInput();
  DWORD original = 0;
  const DWORD modeBefore = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
  if (input) {
    GetConsoleMode(input, &original);
    SetConsoleMode(input, modeBefore);
  }

  // Without the folder's last backslash, which would escape the quote.
  std::string line = std::string("\"") + self + "\" event " + std::to_string(event) + " \"" +
                     folder.substr(0, folder.size() - 1) + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
    return "the child could not be started";
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);

  outcome.expect(status == expectedEnd, "the child ended with " + std::to_string(status));
  if (expectedEnd == kConsoleEventExitCode) {
    outcome.expect(temporaryPagesIn(folder).empty(), "a temporary page was left");
    if (input) {
      DWORD modeAfter = 0;
      GetConsoleMode(input, &modeAfter);
      outcome.expect(modeAfter == modeBefore, "the console's input mode was not put back");
    }
  }
  outcome.expect(readFile(page) == kEarlierPage, "the earlier page was changed");
  if (input) {
    SetConsoleMode(input, original);
    CloseHandle(input);
  }
  for (const std::string& name : temporaryPagesIn(folder)) DeleteFileA((folder + name).c_str());
  DeleteFileA(page.c_str());
  RemoveDirectoryA(folder.c_str());
  return outcome.failure;
}

// The bitmap held open: others may rename and delete it, its rows can still
// be read, and a change to its bytes or size is seen.
std::string heldBitmapCheck() {
  Outcome outcome;
  const std::string folder = scratchFolder("bitmap");
  std::string bytes(4000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const std::string first = folder + "first.bmp", moved = folder + "moved.bmp";
  const std::string second = folder + "second.bmp", third = folder + "third.bmp";
  outcome.expect(writeFile(first, bytes) && writeFile(second, bytes) && writeFile(third, bytes),
                 "the bitmaps could not be made");

  auto rowsStillRead = [&](const RandomAccessFile& file) {
    std::string got(100, '\0');
    return file.readAt(3000, reinterpret_cast<uint8_t*>(got.data()), got.size()).count == got.size() &&
           got == bytes.substr(3000, 100);
  };
  {
    std::unique_ptr<ByteReader> reader = openFileForReading(first.c_str());
    const RandomAccessFile* file = reader ? reader->randomAccess() : nullptr;
    outcome.expect(file != nullptr, "a file on a disk is not read at offsets");
    if (!file) return outcome.failure;
    outcome.expect(file->size() == bytes.size(), "the size is wrong");
    outcome.expect(file->stillAsOpened(), "a file nobody touched counts as changed");
    outcome.expect(rowsStillRead(*file) && file->stillAsOpened(), "reading counts as a change");
    outcome.expect(MoveFileExA(first.c_str(), moved.c_str(), 0) != 0, "the open bitmap cannot be renamed");
    outcome.expect(rowsStillRead(*file), "the renamed bitmap cannot be read");
    outcome.expect(DeleteFileA(moved.c_str()) != 0, "the open bitmap cannot be deleted");
    outcome.expect(rowsStillRead(*file), "the deleted bitmap cannot be read");
  }
  {
    std::unique_ptr<ByteReader> reader = openFileForReading(second.c_str());
    outcome.expect(writeFile(second, std::string(bytes.size(), 'z')), "the open bitmap cannot be written");
    outcome.expect(reader && !reader->randomAccess()->stillAsOpened(), "new bytes of the same size are not seen");
  }
  {
    std::unique_ptr<ByteReader> reader = openFileForReading(third.c_str());
    outcome.expect(writeFile(third, bytes + "more"), "the open bitmap cannot be made longer");
    outcome.expect(reader && !reader->randomAccess()->stillAsOpened(), "a longer file is not seen");
  }
  DeleteFileA(second.c_str());
  DeleteFileA(third.c_str());
  RemoveDirectoryA(folder.c_str());
  return outcome.failure;
}

int runAll(const char* self) {
  struct Check {
    std::string name;
    std::string failure;
  };
  const struct {
    const char* name;
    DWORD event;
    DWORD end;
  } events[] = {
      {"Ctrl+C", CTRL_C_EVENT, kConsoleEventExitCode},
      {"Ctrl+Break", CTRL_BREAK_EVENT, kConsoleEventExitCode},
      {"console window closed", CTRL_CLOSE_EVENT, kConsoleEventExitCode},
      {"logoff", CTRL_LOGOFF_EVENT, kConsoleEventExitCode},
      {"shutdown", CTRL_SHUTDOWN_EVENT, kConsoleEventExitCode},
      {"an event that is not ours", kNotOurEvent, kHandlerDeclined},
  };
  std::vector<Check> checks;
  for (const auto& event : events) {
    checks.push_back({std::string("handler: ") + event.name, handlerCheck(self, event.event, event.end)});
  }
  checks.push_back({"bitmap held open: renamed, deleted, changed", heldBitmapCheck()});
  int failures = 0;
  for (const Check& check : checks) {
    if (check.failure.empty()) {
      std::printf("PASS %s\n", check.name.c_str());
    } else {
      ++failures;
      std::printf("FAIL %s: %s\n", check.name.c_str(), check.failure.c_str());
    }
  }
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "event") == 0) {
    return qv::childForEvent(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)), std::string(argv[3]) + "\\");
  }
  return qv::runAll(argv[0]);
}
