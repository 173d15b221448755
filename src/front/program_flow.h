// The spine of a run: the start values, the three ways of running, and the
// one sequence they share, from the input name test to the written page.
#pragma once

#include "platform/platform.h"

namespace qv {

// Runs the program with its arguments on the given platform. Returns the exit
// status, which is 1 at every end, the successful one included.
int runProgram(int argc, const char* const* argv, Platform& platform);

}  // namespace qv
