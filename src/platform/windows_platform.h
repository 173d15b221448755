// The platform of Windows: the console API for keys without echo, text-mode
// files so that every line feed of the page reaches it as CR LF.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace qv {

std::unique_ptr<Platform> makeWindowsPlatform();

}  // namespace qv
