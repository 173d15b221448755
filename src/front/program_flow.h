// The spine of a run: the start values, the three ways of running, and the
// one sequence they share, from the input name test to the written page.
#pragma once

#include "platform/platform.h"

namespace qv {

// Runs the program with its arguments on the given platform. Returns the exit
// status, which is 1 at every end, the successful one included.
int runProgram(int argc, const char* const* argv, Platform& platform);

// The web edition's run: the command-line run of the given options (argv[0]
// the program's name, no "-f" or "-n" among them) on the bitmap of the name
// given apart, with the page's name, where pageName is not null, given apart
// too, so that no option is ever read out of either name. The same messages
// and page as the console's command line with "-f" and that name first and
// "-n" and the page's name last, where the names hold no option letters.
int runProgramOnBitmap(const char* bitmapName, const char* pageName, int argc, const char* const* argv,
                       Platform& platform);

}  // namespace qv
