// The questions of the one-argument and no-argument runs.
//
// Yes/no answers are single keys from the console, read without echo and
// without Enter; only a lower-case "y" is a yes. The file name, the colour and
// the scale are words and numbers from standard input, so a redirected input
// feeds them while the keys still come from the console.
#pragma once

#include "front/names.h"
#include "layout/run_settings.h"
#include "platform/console.h"

namespace qv {

enum class DialogueOutcome {
  goOn,
  invalidBackground,  // the typed colour is not six hexadecimal digits
  refused,            // "go for it" answered with no
  noConsole,          // a key was needed and there is no console
  inputEnded,         // a word or number was needed and standard input has ended
};

// "enter filename : " and one word into inputName.
DialogueOutcome askFileName(Names& names, Console& console);

// "choose further options" and, on yes, compression, colour, scale and line feeds.
DialogueOutcome askOptions(RunSettings& settings, Console& console);

// "go for it... y/n ?".
DialogueOutcome askConfirmation(Console& console);

}  // namespace qv
