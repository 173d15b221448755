#include "front/dialogue.h"

#include <cstring>
#include <string>
#include <string_view>

#include "front/console_text.h"
#include "primitives/bounded_text.h"
#include "primitives/colour_codes.h"

namespace qv {

namespace {

enum class Answer { yes, no, noConsole };

// Codes that are 0 or negative as signed 8-bit values are passed over: they
// are the first half of a key without a character of its own, or a byte of a
// character outside ASCII.
Answer readAnswer(Console& console) {
  for (;;) {
    const int key = console.readKey();
    if (key == kNoConsole) return Answer::noConsole;
    if (static_cast<signed char>(key) <= 0) continue;
    return key == 'y' ? Answer::yes : Answer::no;
  }
}

// One word, read again while nothing was stored; false at the end of input.
bool readWord(Console& console, std::string& word) {
  for (;;) {
    const int result = console.readWord(word);
    if (result == kReadAtEnd) return false;
    if (result > 0) return true;
  }
}

// Stores a typed word as it was typed when it fits with its terminating zero;
// one that does not fit leaves the buffer empty.
void storeWord(char* buffer, int size, const std::string& word) {
  clearBuffer(buffer, size);
  if (word.size() < static_cast<size_t>(size)) std::memcpy(buffer, word.c_str(), word.size() + 1);
}

// A question that turns one option on or off, and what is said after each answer.
DialogueOutcome askSwitch(Console& console, std::string_view question, bool& option, std::string_view onYes,
                          std::string_view onNo) {
  say(console, question);
  switch (readAnswer(console)) {
    case Answer::noConsole: return DialogueOutcome::noConsole;
    case Answer::yes:
      option = true;
      say(console, onYes);
      break;
    case Answer::no:
      option = false;
      say(console, onNo);
      break;
  }
  return DialogueOutcome::goOn;
}

DialogueOutcome askCompression(RunSettings& settings, Console& console) {
  return askSwitch(console, "block compression :  y/n ?\n", settings.compression, "using block compression...\n",
                   "no block compression!\n");
}

DialogueOutcome askBackground(RunSettings& settings, Console& console) {
  say(console, "specify background color (default: ffffff) :  y/n ?\n");
  const Answer answer = readAnswer(console);
  if (answer == Answer::noConsole) return DialogueOutcome::noConsole;
  if (answer == Answer::no) {
    say(console, "using default background color!\n");
    return DialogueOutcome::goOn;
  }
  say(console, "enter background color (hex format) : ");
  std::string word;
  if (!readWord(console, word)) return DialogueOutcome::inputEnded;
  storeWord(settings.backgroundText, kSettingTextSize, word);
  say(console, "background color : %s\n", word.c_str());
  if (!isValidColourText(settings.backgroundText, kSettingTextSize)) return DialogueOutcome::invalidBackground;
  settings.backgroundValue = parseHexColour(settings.backgroundText);
  return DialogueOutcome::goOn;
}

DialogueOutcome askScale(RunSettings& settings, Console& console) {
  say(console, "enter scale : ");
  int32_t scale = 0;
  switch (console.readNumber(scale)) {
    case kReadAtEnd: return DialogueOutcome::inputEnded;
    case kReadStored:
      settings.scale = scale;
      say(console, "scale x%d\n", settings.scale);
      break;
    default: say(console, "entry not a number...\nusing default scale (x1)!\n"); break;
  }
  return DialogueOutcome::goOn;
}

DialogueOutcome askReturns(RunSettings& settings, Console& console) {
  return askSwitch(console, "omit return characters :  y/n ?\n", settings.omitReturns,
                   "omitting return characters...\n", "including return characters!\n");
}

}  // namespace

DialogueOutcome askFileName(Names& names, Console& console) {
  say(console, "enter filename : ");
  std::string word;
  if (!readWord(console, word)) return DialogueOutcome::inputEnded;
  storeWord(names.inputName, kNameSize, word);
  return DialogueOutcome::goOn;
}

DialogueOutcome askOptions(RunSettings& settings, Console& console) {
  say(console, "choose further options y/n ?\n");
  const Answer answer = readAnswer(console);
  if (answer == Answer::noConsole) return DialogueOutcome::noConsole;
  if (answer == Answer::no) {
    say(console, "using default options!\n");
    return DialogueOutcome::goOn;
  }
  say(console, "select output options...\n");
  for (auto step : {askCompression, askBackground, askScale, askReturns}) {
    const DialogueOutcome outcome = step(settings, console);
    if (outcome != DialogueOutcome::goOn) return outcome;
  }
  return DialogueOutcome::goOn;
}

DialogueOutcome askConfirmation(Console& console) {
  say(console, "go for it... y/n ?\n");
  switch (readAnswer(console)) {
    case Answer::noConsole: return DialogueOutcome::noConsole;
    case Answer::yes: return DialogueOutcome::goOn;
    case Answer::no: break;
  }
  return DialogueOutcome::refused;
}

}  // namespace qv
