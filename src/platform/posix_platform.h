// The platform of POSIX systems: the console is standard output, keys come
// from the controlling terminal (/dev/tty) in raw mode, words and numbers from
// standard input.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace qv {

// The platform of a real run. Making it also installs the run's signal
// handling (platform/signal_cleanup.h), so it is made once, by the entry.
std::unique_ptr<Platform> makePosixPlatform();

}  // namespace qv
