// The platform of POSIX systems: the console is standard output, keys come
// from the controlling terminal (/dev/tty) in raw mode, words and numbers from
// standard input.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace qv {

std::unique_ptr<Platform> makePosixPlatform();

}  // namespace qv
