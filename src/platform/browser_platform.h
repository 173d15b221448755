// The platform of the converter page, which runs the core in a Web Worker.
//
// There is no console: text goes to the page's script as it is printed, no
// key can be read, typed input has ended and the pauses, which only keep a
// console window open, take no time. The bitmap is a file of the runtime's
// in-memory file system, put there by the script; the page goes to the
// script in parts as it is written (so that it is never one string in
// memory) and is kept there only when committed. Built with emscripten only.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace qv {

std::unique_ptr<Platform> makeBrowserPlatform();

}  // namespace qv
