// The entry: builds the platform of the system it runs on and runs the program.
#include "front/program_flow.h"
#include "platform/system_platform.h"

int main(int argc, char** argv) {
  auto platform = qv::makeSystemPlatform();
  return qv::runProgram(argc, argv, *platform);
}
