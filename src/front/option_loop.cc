#include "front/option_loop.h"

#include "front/console_text.h"
#include "primitives/input_scanning.h"
#include "primitives/bounded_text.h"
#include "primitives/colour_codes.h"

namespace qv {

namespace {

// True when argument holds the two characters of option anywhere in its text.
bool holds(const char* argument, const char (&option)[3]) { return findEndOfLast(argument, option, 0, 1) != 0; }

// Clears the buffer and copies the parameter's text into it. A text that does
// not fit leaves the buffer empty, which every later test rejects.
void takeText(char* buffer, int size, const char* parameter) {
  // Clearing comes first because an option can be given twice: a second text that does not fit
  // must not leave the first one standing.
  clearBuffer(buffer, size);
  copyVisible(buffer, size, parameter);
}

class OptionReader {
 public:
  OptionReader(RunSettings& settings, Names& names, Console& platform)
      : settings_(settings), names_(names), platform_(platform) {}

  // Applies the first option that the argument holds, in the options' order.
  OptionOutcome examine(const char* argument, const char* parameter) {
    if (holds(argument, "-f")) {
      if (parameter) {
        takeText(names_.inputName, kNameSize, parameter);
        ++inputFiles_;
      }
      return OptionOutcome::goOn;
    }
    if (holds(argument, "-n")) {
      return parameter ? takePageName(names_, parameter) : OptionOutcome::goOn;
    }
    if (holds(argument, "-x")) {
      if (parameter) {
        settings_.scale = parseInteger(parameter);
        say(platform_, "scale x%d\n", settings_.scale);
      }
      return OptionOutcome::goOn;
    }
    if (holds(argument, "-g")) {
      if (parameter) {
        settings_.blockSize = parseInteger(parameter);
        say(platform_, "block size %d\n", settings_.blockSize);
      }
      return OptionOutcome::goOn;
    }
    if (holds(argument, "-b")) {
      if (parameter) {
        takeText(settings_.backgroundText, kSettingTextSize, parameter);
        if (!isValidColourText(settings_.backgroundText, kSettingTextSize)) return OptionOutcome::invalidBackground;
        settings_.backgroundValue = parseHexColour(settings_.backgroundText);
        settings_.transparency = true;
        say(platform_, "using background color %s\n", settings_.backgroundText);
      }
      return OptionOutcome::goOn;
    }
    // "-r" is the one option after which the argument is examined further.
    if (holds(argument, "-r")) {
      settings_.rawOutput = true;
      say(platform_, "raw output\n");
    }
    return examineFromTransparency(argument, parameter);
  }

  int inputFiles() const { return inputFiles_; }

 private:
  OptionOutcome examineFromTransparency(const char* argument, const char* parameter) {
    if (holds(argument, "-k")) {
      settings_.transparency = true;
      say(platform_, "processing transparency (default color)\n");
    } else if (holds(argument, "-z")) {
      settings_.compression = true;
      say(platform_, "using block compression\n");
    } else if (holds(argument, "-w")) {
      if (parameter) {
        // "-w 3" stores 2, so a run of 3 is long enough. INT32_MIN is kept as it is, because
        // taking one off would overflow.
        const int32_t width = parseInteger(parameter);
        // Runs must be longer than this to grow downwards; saturated values stay in range.
        settings_.minRunWidth = width == INT32_MIN ? width : width - 1;
        say(platform_, "minimum block width %d\n", width);
      }
    } else if (holds(argument, "-v")) {
      if (parameter) {
        takeText(settings_.filterText, kSettingTextSize, parameter);
        if (!isValidColourText(settings_.filterText, kSettingTextSize)) return OptionOutcome::invalidFilter;
        settings_.filterValue = parseHexColour(settings_.filterText);
        settings_.filterOn = true;
        say(platform_, "using block filter\n");
        say(platform_, "block filter color %s\n", settings_.filterText);
      }
    } else if (holds(argument, "-d")) {
      settings_.doctypeFix = true;
      say(platform_, "doing DOCTYPE fix\n");
    } else if (holds(argument, "-a")) {
      settings_.fullHeader = true;
      say(platform_, "generate full header\n");
    } else if (!settings_.rawOutput) {
      // An argument such as "-r-c" does not get here either, as raw output was set earlier in the
      // same pass.
      examineOutputKind(argument);
    }
    return OptionOutcome::goOn;
  }

  // "-h", "-c", "-s" and "-t" are no longer recognised once "-r" was given.
  void examineOutputKind(const char* argument) {
    // Only confirms: css mode set by an earlier "-c" stays on.
    if (holds(argument, "-h")) {
      say(platform_, "html output\n");
    } else if (holds(argument, "-c")) {
      settings_.cssMode = true;
      say(platform_, "css output\n");
    } else if (settings_.cssMode && holds(argument, "-s")) {
      // Order matters here: "-s" counts only after "-c", and "-t" only before it.
      settings_.strictCss = true;
      say(platform_, "strict css mode\n");
    } else if (!settings_.cssMode && holds(argument, "-t")) {
      settings_.omitReturns = true;
      say(platform_, "omit return characters\n");
    }
  }

  RunSettings& settings_;
  Names& names_;
  Console& platform_;
  int inputFiles_ = 0;
};

}  // namespace

RunSettings commandLineStart() {
  RunSettings settings;
  settings.doctypeFix = false;
  settings.compression = false;
  settings.filterOn = false;
  settings.transparency = false;
  settings.omitReturns = false;
  settings.scale = 1;
  return settings;
}

OptionOutcome takePageName(Names& names, const char* name) {
  takeText(names.outputName, kNameSize, name);
  if (!isPageName(names.outputName)) return OptionOutcome::invalidOutputName;
  names.outputNameGiven = true;
  return OptionOutcome::goOn;
}

OptionOutcome readOptions(int argc, const char* const* argv, RunSettings& settings, Names& names, Console& platform) {
  OptionReader reader(settings, names, platform);
  for (int i = 1; i < argc; ++i) {
    const char* parameter = i + 1 < argc ? argv[i + 1] : nullptr;
    const OptionOutcome outcome = reader.examine(argv[i], parameter);
    if (outcome != OptionOutcome::goOn) return outcome;
  }
  return reader.inputFiles() < 1 ? OptionOutcome::noInputFile : OptionOutcome::goOn;
}

}  // namespace qv
