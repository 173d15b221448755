// Everything the program asks of the operating system: its console and its
// files, two faces of one object, so that a part that needs only one of them
// (the dialogue: the console) takes only that one.
//
// Three implementations: POSIX and Windows for real runs, and a scripted one
// for tests, in which keys and typed input come from a script and console
// text, pauses and files can be inspected without any waiting.
#pragma once

#include "platform/console.h"
#include "platform/file_system.h"

namespace qv {

class Platform : public Console, public FileSystem {};

}  // namespace qv
