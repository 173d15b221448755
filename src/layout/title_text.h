// The page title: the input name as given, except that "&", "<" and ">"
// become "&amp;", "&lt;" and "&gt;", so that no file name can add markup to
// the page, and a line feed (which the front never lets into a name) goes out
// as CR LF like every line end of the page. Every other byte, quotes
// included, is written as it stands.
#pragma once

#include "layout/sink.h"

namespace qv::layout {

// Writes title up to its terminating zero; a null title is an empty one.
void putTitle(Sink& sink, const char* title);

}  // namespace qv::layout
