// Runs of the real program as a child process, for the end-to-end tests: a
// directory to run in, the arguments, standard output collected, and the way
// the run ended (an exit status or a signal). Every run has the fast clock
// (fast_clock.cc) preloaded, so that its closing pauses end at once.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qv::testing {

// How a run is started besides its directory and arguments.
struct Launch {
  bool closedOutput = false;      // standard output a pipe whose reader is gone
  std::function<void()> inChild;  // limits or another user, set up before the exec
};

struct Running {
  pid_t pid = -1;
  int output = -1;  // the read end of standard output, -1 when closed
};

struct Ended {
  int waitStatus = 0;
  std::string console;
  // The exit status, or -1 when a signal ended the run.
  int exitStatus() const;
  bool exitedWith1() const { return exitStatus() == 1; }
};

// The words that, put before a program in a shell command, run it with the
// fast clock preloaded (through env, so that only that program has it).
std::string withFastClock();

// Starts the program in dir. The signals a test sends or meets are put back to
// their defaults for the run, whatever the test runner set, and no core file
// is written. A run that cannot be started (no pipe, no process) fails the
// test and has pid -1.
Running startBinary(const char* binary, const std::string& dir, const std::vector<std::string>& arguments,
                    const Launch& launch = {});

// Reads standard output to its end and waits for the run to end. A run that
// never started fails the test again and ends with no status (-1).
Ended finishBinary(const Running& running);

inline Ended runBinary(const char* binary, const std::string& dir, const std::vector<std::string>& arguments,
                       const Launch& launch = {}) {
  return finishBinary(startBinary(binary, dir, arguments, launch));
}

}  // namespace qv::testing
