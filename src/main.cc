// The entry: builds the platform of the system it runs on and runs the program.
#include "front/program_flow.h"

#ifdef _WIN32
#include "platform/windows_platform.h"
#else
#include "platform/posix_platform.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  auto platform = qv::makeWindowsPlatform();
#else
  auto platform = qv::makePosixPlatform();
#endif
  return qv::runProgram(argc, argv, *platform);
}
