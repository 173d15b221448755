#include "support/program_runs.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace qv::testing {

namespace {

constexpr int kSignalsOfRuns[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

// The fast clock stands before AddressSanitizer's runtime in a sanitized
// run, which the runtime would refuse.
const char* const kLinkOrder = "verify_asan_link_order=0";

std::string asanOptions() {
  const char* options = std::getenv("ASAN_OPTIONS");
  // An empty value counts as unset, so that no stray colon leads the list; detect_leaks=0 becomes
  // detect_leaks=0:verify_asan_link_order=0.
  return options == nullptr || *options == '\0' ? kLinkOrder : std::string(options) + ":" + kLinkOrder;
}

// The test's environment with the fast clock preloaded in place of any
// LD_PRELOAD and ASAN_OPTIONS of its own.
std::vector<std::string> runEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0 && std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0) {
      environment.emplace_back(*entry);
    }
  }
  environment.push_back(std::string("LD_PRELOAD=") + QV_FAST_CLOCK_PATH);
  environment.push_back("ASAN_OPTIONS=" + asanOptions());
  return environment;
}

}  // namespace

std::string withFastClock() {
  return std::string("env LD_PRELOAD='") + QV_FAST_CLOCK_PATH + "' ASAN_OPTIONS='" + asanOptions() + "' ";
}

int Ended::exitStatus() const { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }

Running startBinary(const char* binary, const std::string& dir, const std::vector<std::string>& arguments,
                    const Launch& launch) {
  std::vector<std::string> environment = runEnvironment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>("quorvendaliska")};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "no pipe for the run's output: " << std::strerror(errno);
    return {};
  }
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "the run cannot be started: " << std::strerror(errno);
    close(out[0]);
    close(out[1]);
    return {};
  }
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    for (int signalNumber : kSignalsOfRuns) signal(signalNumber, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT would write one
    if (launch.inChild) launch.inChild();
    if (chdir(dir.c_str()) != 0) _exit(127);
    execve(binary, argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  if (launch.closedOutput) {
    close(out[0]);
    out[0] = -1;
  }
  return {child, out[0]};
}

Ended finishBinary(const Running& running) {
  Ended ended;
  // waitpid(-1) would reap any child of the test: a run that never started
  // has no status (and its start has failed the test already).
  if (running.pid <= 0) {
    ADD_FAILURE() << "no run to finish";
    ended.waitStatus = -1;
    return ended;
  }
  if (running.output >= 0) {
    char buffer[4096];
    for (ssize_t n; (n = read(running.output, buffer, sizeof buffer)) > 0;) {
      ended.console.append(buffer, static_cast<size_t>(n));
    }
    close(running.output);
  }
  waitpid(running.pid, &ended.waitStatus, 0);
  return ended;
}

}  // namespace qv::testing
