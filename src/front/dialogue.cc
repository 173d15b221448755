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
Answer readAnswer(Console& platform) {
  for (;;) {
    const int key = platform.readKey();
    if (key == kNoConsole) return Answer::noConsole;
    if (static_cast<signed char>(key) <= 0) continue;
    return key == 'y' ? Answer::yes : Answer::no;
  }
}

// One word, read again while nothing was stored; false at the end of input.
bool readWord(Console& platform, std::string& word) {
  for (;;) {
    const int result = platform.readWord(word);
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
DialogueOutcome askSwitch(Console& platform, std::string_view question, bool& option, std::string_view onYes,
                          std::string_view onNo) {
  say(platform, question);
  switch (readAnswer(platform)) {
    case Answer::noConsole: return DialogueOutcome::noConsole;
    case Answer::yes:
      option = true;
      say(platform, onYes);
      break;
    case Answer::no:
      option = false;
      say(platform, onNo);
      break;
  }
  return DialogueOutcome::goOn;
}

DialogueOutcome askCompression(RunSettings& settings, Console& platform) {
  return askSwitch(platform, "block compression :  y/n ?\n", settings.compression, "using block compression...\n",
                   "no block compression!\n");
}

DialogueOutcome askBackground(RunSettings& settings, Console& platform) {
  say(platform, "specify background color (default: ffffff) :  y/n ?\n");
  const Answer answer = readAnswer(platform);
  if (answer == Answer::noConsole) return DialogueOutcome::noConsole;
  if (answer == Answer::no) {
    say(platform, "using default background color!\n");
    return DialogueOutcome::goOn;
  }
  say(platform, "enter background color (hex format) : ");
  std::string word;
  if (!readWord(platform, word)) return DialogueOutcome::inputEnded;
  storeWord(settings.backgroundText, kSettingTextSize, word);
  say(platform, "background color : %s\n", word.c_str());
  if (!isValidColourText(settings.backgroundText, kSettingTextSize)) return DialogueOutcome::invalidBackground;
  settings.backgroundValue = parseHexColour(settings.backgroundText);
  return DialogueOutcome::goOn;
}

DialogueOutcome askScale(RunSettings& settings, Console& platform) {
  say(platform, "enter scale : ");
  int32_t scale = 0;
  switch (platform.readNumber(scale)) {
    case kReadAtEnd: return DialogueOutcome::inputEnded;
    case kReadStored:
      settings.scale = scale;
      say(platform, "scale x%d\n", settings.scale);
      break;
    default: say(platform, "entry not a number...\nusing default scale (x1)!\n"); break;
  }
  return DialogueOutcome::goOn;
}

DialogueOutcome askReturns(RunSettings& settings, Console& platform) {
  return askSwitch(platform, "omit return characters :  y/n ?\n", settings.omitReturns,
                   "omitting return characters...\n", "including return characters!\n");
}

}  // namespace

DialogueOutcome askFileName(Names& names, Console& platform) {
  say(platform, "enter filename : ");
  std::string word;
  if (!readWord(platform, word)) return DialogueOutcome::inputEnded;
  storeWord(names.inputName, kNameSize, word);
  return DialogueOutcome::goOn;
}

DialogueOutcome askOptions(RunSettings& settings, Console& platform) {
  say(platform, "choose further options y/n ?\n");
  const Answer answer = readAnswer(platform);
  if (answer == Answer::noConsole) return DialogueOutcome::noConsole;
  if (answer == Answer::no) {
    say(platform, "using default options!\n");
    return DialogueOutcome::goOn;
  }
  say(platform, "select output options...\n");
  for (auto step : {askCompression, askBackground, askScale, askReturns}) {
    const DialogueOutcome outcome = step(settings, platform);
    if (outcome != DialogueOutcome::goOn) return outcome;
  }
  return DialogueOutcome::goOn;
}

DialogueOutcome askConfirmation(Console& platform) {
  say(platform, "go for it... y/n ?\n");
  switch (readAnswer(platform)) {
    case Answer::noConsole: return DialogueOutcome::noConsole;
    case Answer::yes: return DialogueOutcome::goOn;
    case Answer::no: break;
  }
  return DialogueOutcome::refused;
}

}  // namespace qv
