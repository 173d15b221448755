// The platform of the system the program is built for. The build picks one
// implementation: on POSIX systems the console is standard output and keys
// come from the controlling terminal (/dev/tty) in raw mode; on Windows they
// come from the console API, without echo. Words and numbers come from
// standard input on both. On POSIX systems making it first opens the null
// device on any of descriptors 0, 1 and 2 that is closed
// (platform/standard_descriptors.h), then installs the run's signal handling
// (platform/signal_cleanup.h); on Windows it installs the console control
// handler (platform/console_events_windows.h). So it is made once, by the
// entry, before anything else is opened.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace qv {

std::unique_ptr<Platform> makeSystemPlatform();

}  // namespace qv
