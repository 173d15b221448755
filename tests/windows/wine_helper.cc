// A second Windows process for the tests under Wine: it does to the
// program's files what another program (Explorer, a viewer, a scanner)
// would, and sends console control events to it from the same console.
//
//   wine_helper hold PATH SHARE      open PATH for reading, sharing what SHARE
//                                    names (r, w, d; "-" for nothing), print
//                                    "held", keep it open until standard
//                                    input ends
//   wine_helper hold-new FOLDER MS   wait for a temporary page (.qv*.tmp) in
//                                    FOLDER, print "caught" once it is open
//                                    (without sharing deletion), keep it open
//                                    until it has stopped growing and MS
//                                    milliseconds more, as a scanner might
//   wine_helper move FROM TO         rename, as Explorer does
//   wine_helper delete PATH
//   wine_helper overwrite PATH AT    turn over the bits of the byte at AT,
//                                    the file's size unchanged
//   wine_helper ctrl-c TRIGGER COMMAND...
//                                    start COMMAND on this console, wait until
//                                    the file TRIGGER exists, send Ctrl+C to
//                                    the console and end with COMMAND's exit
//                                    status
//
// Each prints one line saying what came of it ("failed N" with the system's
// error code); a failure ends with status 2.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int failed(const char* what) {
  std::printf("failed %lu (%s)\n", GetLastError(), what);
  std::fflush(stdout);
  return 2;
}

int done(const char* what) {
  std::printf("%s\n", what);
  std::fflush(stdout);
  return 0;
}

DWORD shareFrom(const char* letters) {
  DWORD share = 0;
  if (std::strchr(letters, 'r')) share |= FILE_SHARE_READ;
  if (std::strchr(letters, 'w')) share |= FILE_SHARE_WRITE;
  if (std::strchr(letters, 'd')) share |= FILE_SHARE_DELETE;
  return share;
}

int hold(const char* path, const char* share) {
  HANDLE file = CreateFileA(path, GENERIC_READ, shareFrom(share), nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failed("open");
  done("held");
  char buffer[256];
  DWORD n = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0) {
  }
  CloseHandle(file);
  return done("released");
}

HANDLE catchTemporaryPage(const std::string& folder) {
  const std::string pattern = folder + "\\.qv*.tmp";
  for (int poll = 0; poll < 6000; ++poll) {  // half a minute
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      FindClose(search);
      const std::string path = folder + "\\" + found.cFileName;
      HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
      if (file != INVALID_HANDLE_VALUE) return file;
    }
    Sleep(5);
  }
  return INVALID_HANDLE_VALUE;
}

int holdNew(const char* folder, const char* milliseconds) {
  done("watching");
  HANDLE file = catchTemporaryPage(folder);
  if (file == INVALID_HANDLE_VALUE) return failed("catch");
  done("caught");
  LARGE_INTEGER last{}, now{};
  last.QuadPart = -1;
  for (int steady = 0; steady < 4;) {
    Sleep(50);
    if (!GetFileSizeEx(file, &now)) break;
    steady = now.QuadPart == last.QuadPart ? steady + 1 : 0;
    last = now;
  }
  Sleep(static_cast<DWORD>(std::strtoul(milliseconds, nullptr, 10)));
  CloseHandle(file);
  return done("released");
}

int overwrite(const char* path, const char* at) {
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failed("open");
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(std::strtoul(at, nullptr, 10));
  unsigned char byte = 0;
  DWORD n = 0;
  if (!ReadFile(file, &byte, 1, &n, &place) || n != 1) return failed("read");
  byte = static_cast<unsigned char>(~byte);
  if (!WriteFile(file, &byte, 1, &n, &place) || n != 1) return failed("write");
  CloseHandle(file);
  return done("changed");
}

// The Ctrl+C that GenerateConsoleCtrlEvent sends goes to every process on
// the console, this one too; it stays alive to report the program's end.
// (Ignoring Ctrl+C altogether would be inherited by the program.)
BOOL WINAPI outlive(DWORD) { return TRUE; }

int ctrlC(const char* trigger, int count, char** command) {
  SetConsoleCtrlHandler(outlive, TRUE);
  std::string line;
  for (int i = 0; i < count; ++i) {
    if (i > 0) line.push_back(' ');
    line.push_back('"');
    line.append(command[i]);
    line.push_back('"');
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
    return failed("start");
  }
  while (GetFileAttributesA(trigger) == INVALID_FILE_ATTRIBUTES) {
    if (WaitForSingleObject(child.hProcess, 20) == WAIT_OBJECT_0) return failed("the program ended first");
  }
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return failed("event");
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  std::printf("program ended with 0x%lx\n", status);
  std::fflush(stdout);
  return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "hold" && argc == 4) return hold(argv[2], argv[3]);
  if (what == "hold-new" && argc == 4) return holdNew(argv[2], argv[3]);
  if (what == "move" && argc == 4) {
    return MoveFileExA(argv[2], argv[3], 0) ? done("moved") : failed("move");
  }
  if (what == "delete" && argc == 3) return DeleteFileA(argv[2]) ? done("deleted") : failed("delete");
  if (what == "overwrite" && argc == 4) return overwrite(argv[2], argv[3]);
  if (what == "ctrl-c" && argc > 3) return ctrlC(argv[2], argc - 3, argv + 3);
  std::fprintf(stderr, "wine_helper: unknown command\n");
  return 2;
}
