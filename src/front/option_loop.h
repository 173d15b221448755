// The options of the command-line run.
//
// Each option is a hyphen and a letter, and an argument counts as the option
// when it holds those two characters anywhere. Every argument is examined
// once, in order, against the options in a fixed order; the first one it
// holds takes effect. A parameter is the argument after the option's own, and
// it is examined again in its own turn.
#pragma once

#include "front/names.h"
#include "layout/run_settings.h"
#include "platform/console.h"

namespace qv {

enum class OptionOutcome {
  goOn,
  invalidOutputName,  // "-n" without ".htm" after its first character
  invalidBackground,  // "-b" that is not six hexadecimal digits
  invalidFilter,      // "-v" that is not six hexadecimal digits
  noInputFile,        // no "-f" with a parameter
};

// The settings a command-line run starts from, before its options: no
// DOCTYPE fix, compression, filter or transparency, line feeds kept, scale 1.
RunSettings commandLineStart();

// The page's name, as "-n" takes its parameter.
OptionOutcome takePageName(Names& names, const char* name);

// argv[0] is the program's name; argc is at least 3 in this run.
OptionOutcome readOptions(int argc, const char* const* argv, RunSettings& settings, Names& names, Console& platform);

}  // namespace qv
