#include "front/option_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_platform.h"

namespace qv {
namespace {

using testing::ScriptedConsole;

struct Outcome {
  OptionOutcome outcome;
  std::string console;
  RunSettings settings;
  Names names;
};

// Runs the option loop over the arguments after the program name, with the
// settings as the command-line run resets them.
Outcome readLine(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"quorvendaliska"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  ScriptedConsole platform;
  Outcome result{};
  result.settings.doctypeFix = result.settings.compression = result.settings.filterOn = false;
  result.settings.transparency = result.settings.omitReturns = false;
  result.outcome = readOptions(static_cast<int>(argv.size()), argv.data(), result.settings, result.names, platform);
  result.console = platform.console;
  return result;
}

// Every line here names an input file, since the loop would otherwise end with noInputFile.
// Several cases differ only in order: "-s" before "-c" prints nothing of its own, and neither does
// "-t" after "-c".
TEST(OptionLoop, PrintsEachConfirmation) {
  struct Case {
    std::vector<std::string> line;
    std::string console;
  } cases[] = {
      {{"-f", "a.bmp", "-x", "3"}, "scale x3\n"},
      {{"-f", "a.bmp", "-g", "10"}, "block size 10\n"},
      {{"-f", "a.bmp", "-b", "FFFFFF"}, "using background color FFFFFF\n"},
      {{"-f", "a.bmp", "-k"}, "processing transparency (default color)\n"},
      {{"-f", "a.bmp", "-z"}, "using block compression\n"},
      {{"-f", "a.bmp", "-w", "3"}, "minimum block width 3\n"},
      {{"-f", "a.bmp", "-v", "00ff00"}, "using block filter\nblock filter color 00ff00\n"},
      {{"-f", "a.bmp", "-d"}, "doing DOCTYPE fix\n"},
      {{"-f", "a.bmp", "-a"}, "generate full header\n"},
      {{"-f", "a.bmp", "-h"}, "html output\n"},
      {{"-f", "a.bmp", "-c"}, "css output\n"},
      {{"-f", "a.bmp", "-c", "-s"}, "css output\nstrict css mode\n"},
      {{"-f", "a.bmp", "-t"}, "omit return characters\n"},
      {{"-f", "a.bmp", "-r"}, "raw output\n"},
      // The parameter is examined in its own turn: my-zoo.bmp holds "-z".
      {{"-f", "my-zoo.bmp"}, "using block compression\n"},
      // "-x -3" takes -3, then "-3" holds no option.
      {{"-f", "a.bmp", "-x", "-3"}, "scale x-3\n"},
      {{"-f", "a.bmp", "-x", "abc"}, "scale x0\n"},
      {{"-f", "a.bmp", "-x", "0"}, "scale x0\n"},
      {{"-f", "a.bmp", "-g", "-5"}, "block size -5\n"},
      {{"-f", "a.bmp", "-w"}, ""},  // last, without a parameter
      {{"-f", "a.bmp", "-w", "x"}, "minimum block width 0\n"},
      {{"-f", "a.bmp", "-k-z"}, "processing transparency (default color)\n"},
      {{"-f", "a.bmp", "-r-k"}, "raw output\nprocessing transparency (default color)\n"},
      {{"-f", "a.bmp", "-r", "-c"}, "raw output\n"},
      {{"-f", "a.bmp", "-s", "-c"}, "css output\n"},
      {{"-f", "a.bmp", "-t", "-c"}, "omit return characters\ncss output\n"},
      {{"-f", "a.bmp", "-c", "-t"}, "css output\n"},
      {{"-f", "a.bmp", "-c", "-h"}, "css output\nhtml output\n"},
      {{"-f", "a.bmp", "-x", "3", "-x", "4"}, "scale x3\nscale x4\n"},
      {{"-f", "a.bmp", "12", "b.bmp", "-Z"}, ""},  // bare words and upper-case letters hold no option
      {{"-f", "a.bmp", "-x", "99999999999"}, "scale x2147483647\n"},
      {{"-f", "a.bmp", "-x", "-99999999999"}, "scale x-2147483648\n"},
      {{"-f", "a.bmp", "-w", "-2147483648"}, "minimum block width -2147483648\n"},
  };
  for (const Case& c : cases) {
    const Outcome result = readLine(c.line);
    EXPECT_EQ(result.outcome, OptionOutcome::goOn) << c.line.back();
    // Comparing the complete text also catches a confirmation too many. The empty cases show that
    // an option lacking its parameter, a bare word and an upper-case letter print nothing.
    EXPECT_EQ(result.console, c.console) << c.line.back();
  }
}

TEST(OptionLoop, SetsWhatEachOptionSays) {
  {
    const Outcome r = readLine({"-f", "a.bmp", "-x", "3", "-g", "-5", "-w", "3", "-b", "ff00FF"});
    EXPECT_EQ(r.settings.scale, 3);
    EXPECT_EQ(r.settings.blockSize, -5);
    EXPECT_EQ(r.settings.minRunWidth, 2);  // the value less one
    EXPECT_EQ(r.settings.backgroundValue, 0xFF00FF);
    // The background color alone brought this about, as the line holds no "-k".
    EXPECT_TRUE(r.settings.transparency);
    EXPECT_STREQ(r.names.inputName, "a.bmp");
  }
  {
    const Outcome r = readLine({"-f", "a.bmp", "-w", "x"});
    // "x" holds no number and is read as 0, and one less is stored.
    EXPECT_EQ(r.settings.minRunWidth, -1);
  }
  {
    const Outcome r = readLine({"-f", "-c"});  // "-c" is the name, then css mode
    EXPECT_STREQ(r.names.inputName, "-c");
    EXPECT_TRUE(r.settings.cssMode);
  }
  {
    const Outcome r = readLine({"-f", "a.bmp", "-k-z"});
    // Both options sit in one argument, and "-k" is tested before "-z", so only transparency
    // changes.
    EXPECT_TRUE(r.settings.transparency);
    EXPECT_FALSE(r.settings.compression);
  }
  {
    const Outcome r = readLine({"-f", "a.bmp", "-r-k", "-c", "-t"});
    EXPECT_TRUE(r.settings.rawOutput && r.settings.transparency);
    // Raw output was set by the first of these arguments, so the later "-c" and "-t" are passed
    // over.
    EXPECT_FALSE(r.settings.cssMode || r.settings.omitReturns);
  }
  {
    const Outcome r = readLine({"-f", "a.bmp", "-s", "-c"});
    EXPECT_TRUE(r.settings.cssMode);
    // "-s" came up while css mode was still off and had no effect; the later "-c" does not make up
    // for it.
    EXPECT_FALSE(r.settings.strictCss);
  }
  {
    const Outcome r = readLine({"-f", "a.bmp", "-t", "-c", "-s"});
    // All three take effect because "-t" stands before "-c" and "-s" after it.
    EXPECT_TRUE(r.settings.omitReturns && r.settings.cssMode && r.settings.strictCss);
  }
  {
    // A later "-f" replaces the earlier name; a "-n" path holding "-f" takes the next argument as the name.
    const Outcome r = readLine({"-f", "a.bmp", "-n", "/my-files/out.htm", "b.bmp"});
    EXPECT_STREQ(r.names.inputName, "b.bmp");
    EXPECT_STREQ(r.names.outputName, "/my-files/out.htm");
    EXPECT_TRUE(r.names.outputNameGiven);
  }
  {
    const Outcome r = readLine({"-f", "a.bmp", "-v", "123456", "-z"});
    // The color is examined as an argument in between and matches nothing, so "-z" still gets its
    // turn.
    EXPECT_TRUE(r.settings.filterOn && r.settings.compression);
    // The digits are read as hexadecimal although they would also make a decimal number.
    EXPECT_EQ(r.settings.filterValue, 0x123456);
  }
}

// The name test itself is the names' own; here, that its verdict decides.
TEST(OptionLoop, OutputNames) {
  struct Case {
    const char* name;
    bool accepted;
  } cases[] = {
      // clang-format off
      {"index.html", true}, {"page.HTML", false}, {"/w/p.html", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Outcome r = readLine({"-f", "a.bmp", "-n", c.name});
    EXPECT_EQ(r.outcome, c.accepted ? OptionOutcome::goOn : OptionOutcome::invalidOutputName) << c.name;
    // A rejected name such as page.HTML has already been copied into outputName; the flag is what
    // tells that it may not be used.
    EXPECT_EQ(r.names.outputNameGiven, c.accepted) << c.name;
  }
  // These 305 characters exceed the 256-byte buffer, which is left empty instead of holding a cut
  // name, and an empty name fails the test.
  const std::string tooLong = std::string(300, 'p') + ".html";
  EXPECT_EQ(readLine({"-f", "a.bmp", "-n", tooLong}).outcome, OptionOutcome::invalidOutputName);
}

// "-b" and "-v" share one rule and differ only in the failure they report. "abcdef~" passes
// because the tilde is not a visible character, which leaves exactly six digits in the buffer.
TEST(OptionLoop, ColoursAreSixHexadecimalDigits) {
  struct Case {
    const char* colour;
    bool accepted;
  } cases[] = {
      {"FFFFFF", true}, {"#ffffff", false}, {"fff", false}, {"fffffg", false}, {"1234567", false}, {"abcdef~", true},
  };
  for (const Case& c : cases) {
    const Outcome b = readLine({"-f", "a.bmp", "-b", c.colour});
    EXPECT_EQ(b.outcome, c.accepted ? OptionOutcome::goOn : OptionOutcome::invalidBackground) << c.colour;
    const Outcome v = readLine({"-f", "a.bmp", "-v", c.colour});
    EXPECT_EQ(v.outcome, c.accepted ? OptionOutcome::goOn : OptionOutcome::invalidFilter) << c.colour;
  }
  // Forty valid digits fail by their length alone.
  EXPECT_EQ(readLine({"-f", "a.bmp", "-b", std::string(40, 'f')}).outcome, OptionOutcome::invalidBackground);
}

// What came before the failure keeps its effect, as the printed line for "-z" shows, while "-k"
// and "-f" behind it are not examined. The outcome is therefore the invalid color, not the input
// file that had not been reached.
TEST(OptionLoop, AFailureStopsAtOnce) {
  const Outcome r = readLine({"-z", "-b", "fff", "-k", "-f", "a.bmp"});
  EXPECT_EQ(r.outcome, OptionOutcome::invalidBackground);
  EXPECT_EQ(r.console, "using block compression\n");
  EXPECT_FALSE(r.settings.transparency);
}

TEST(OptionLoop, NeedsAnInputFile) {
  EXPECT_EQ(readLine({"-z", "-f"}).outcome, OptionOutcome::noInputFile);  // "-f" last has no parameter
  // "ffffff" is examined as an argument too, but without a hyphen it cannot hold "-f".
  EXPECT_EQ(readLine({"-b", "ffffff", "-z"}).outcome, OptionOutcome::noInputFile);
  EXPECT_EQ(readLine({"12", "34"}).outcome, OptionOutcome::noInputFile);
}

}  // namespace
}  // namespace qv
