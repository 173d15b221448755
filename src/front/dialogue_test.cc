#include "front/dialogue.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scripted_platform.h"

namespace qv {
namespace {

using testing::ScriptedConsole;

struct Answered {
  DialogueOutcome outcome;
  std::string console;
  RunSettings settings;
};

Answered answerOptions(const std::string& keys, const std::string& input) {
  ScriptedConsole platform;
  platform.keys = keys;
  platform.input = input;
  Answered result{};
  result.outcome = askOptions(result.settings, platform);
  result.console = platform.console;
  return result;
}

TEST(OptionsDialogue, NoKeepsTheDefaults) {
  const Answered a = answerOptions("n", "");
  EXPECT_EQ(a.outcome, DialogueOutcome::goOn);
  // The whole console is compared, which also proves that no further question followed the first
  // "n".
  EXPECT_EQ(a.console, "choose further options y/n ?\nusing default options!\n");
  EXPECT_TRUE(a.settings.compression && a.settings.doctypeFix && a.settings.transparency);
  EXPECT_EQ(a.settings.scale, 1);
  EXPECT_FALSE(a.settings.omitReturns);
}

TEST(OptionsDialogue, TheWholeWay) {
  // The four keys answer, in order, further options (yes), block compression (no), background
  // color (yes) and omitting returns (yes). The two input lines feed the color first and the scale
  // second.
  const Answered a = answerOptions(
      "yny"
      "y",
      "FF00ff\n12abc\n");
  EXPECT_EQ(a.outcome, DialogueOutcome::goOn);
  EXPECT_EQ(a.console,
            "choose further options y/n ?\n"
            "select output options...\n"
            "block compression :  y/n ?\n"
            "no block compression!\n"
            "specify background color (default: ffffff) :  y/n ?\n"
            "enter background color (hex format) : background color : FF00ff\n"
            "enter scale : scale x12\n"
            "omit return characters :  y/n ?\n"
            "omitting return characters...\n");
  EXPECT_FALSE(a.settings.compression);
  EXPECT_EQ(a.settings.backgroundValue, 0xFF00FF);
  EXPECT_STREQ(a.settings.backgroundText, "FF00ff");
  EXPECT_TRUE(a.settings.transparency);  // the colour entry leaves it as it was
  // Reading stops at the first character that is not a digit, so 12abc gives 12.
  EXPECT_EQ(a.settings.scale, 12);
  EXPECT_TRUE(a.settings.omitReturns);
}

TEST(OptionsDialogue, OnlyALowerCaseYIsYes) {
  // Upper-case Y, Enter, Escape and a cursor key's second code all say no;
  // codes 0 and 224 (the first of a two-code key) and bytes above ASCII are passed over.
  const std::string noes[] = {"Y", "\r", "\n", "\x1b", std::string("\0H", 2), "\xE0K", "\xC3n"};
  for (const std::string& no : noes) {
    // Only the answer to the compression question varies. The n's behind it turn down the color
    // and the return question, with one to spare.
    const Answered a = answerOptions("y" + no + "nnn", "1\n");
    EXPECT_FALSE(a.settings.compression) << int(static_cast<unsigned char>(no[0]));
    EXPECT_NE(a.console.find("no block compression!\n"), std::string::npos);
  }
  // The E0 byte is passed over and the y behind it answers. If the byte itself counted as an
  // answer, it would say no.
  const Answered yes = answerOptions(std::string("y\xE0y", 3) + "nnn", "1\n");
  EXPECT_TRUE(yes.settings.compression);
  // Compression is on by default too, so this message is what shows that the key was taken as yes.
  EXPECT_NE(yes.console.find("using block compression...\n"), std::string::npos);
}

TEST(OptionsDialogue, ColourEntry) {
  struct Case {
    std::string typed;
    DialogueOutcome outcome;
    std::string shown;
  } cases[] = {
      {"ffffff", DialogueOutcome::goOn, "background color : ffffff\n"},
      {"#ffffff", DialogueOutcome::invalidBackground, "background color : #ffffff\n"},
      {"fff", DialogueOutcome::invalidBackground, "background color : fff\n"},
      {std::string(40, 'a'), DialogueOutcome::invalidBackground, "background color : " + std::string(40, 'a') + "\n"},
  };
  for (const Case& c : cases) {
    // The two empty lines in front must be skipped before the color is read. The final 1 is the
    // scale, needed when the color is accepted.
    const Answered a = answerOptions(
        "yny"
        "n",
        "\n\n" + c.typed + "\n1\n");
    EXPECT_EQ(a.outcome, c.outcome) << c.typed;
    // The entry is echoed in full even when it is rejected, the one of 40 characters included.
    EXPECT_NE(a.console.find(c.shown), std::string::npos) << c.typed;
  }
}

// Text that does not start with a number falls back to scale 1, whereas the command line's "-x
// abc" gives 0. Zero and negative numbers are taken as typed.
TEST(OptionsDialogue, ScaleEntry) {
  struct Case {
    std::string typed;
    int32_t scale;
    std::string shown;
  } cases[] = {
      {"abc", 1, "enter scale : entry not a number...\nusing default scale (x1)!\n"},
      {"12abc", 12, "enter scale : scale x12\n"},
      {"0", 0, "enter scale : scale x0\n"},
      {"-2", -2, "enter scale : scale x-2\n"},
      {"\n\n 3", 3, "enter scale : scale x3\n"},
  };
  for (const Case& c : cases) {
    const Answered a = answerOptions("ynnn", c.typed + "\n");
    EXPECT_EQ(a.outcome, DialogueOutcome::goOn) << c.typed;
    EXPECT_EQ(a.settings.scale, c.scale) << c.typed;
    EXPECT_NE(a.console.find(c.shown), std::string::npos) << c.typed;
  }
}

// Running out of keys and running out of text are told apart. "yn" lacks the key for the color
// question, "yny" gets as far as the color entry without any text, and "ynn" reaches the scale
// entry, where blanks alone do not count as an entry.
TEST(OptionsDialogue, EndsWhenKeysOrInputRunOut) {
  EXPECT_EQ(answerOptions("", "").outcome, DialogueOutcome::noConsole);
  EXPECT_EQ(answerOptions("yn", "").outcome, DialogueOutcome::noConsole);
  EXPECT_EQ(answerOptions("yny", "").outcome, DialogueOutcome::inputEnded);
  EXPECT_EQ(answerOptions("ynn", "  \n").outcome, DialogueOutcome::inputEnded);
}

TEST(FileNameQuestion, ReadsOneWordAfterBlankLines) {
  struct Case {
    std::string typed;
    DialogueOutcome outcome;
    std::string name;
  } cases[] = {
      {"\n\n   pic.bmp\n", DialogueOutcome::goOn, "pic.bmp"},
      {"my pic.bmp\n", DialogueOutcome::goOn, "my"},
      {"", DialogueOutcome::inputEnded, ""},
      {std::string(300, 'a') + ".bmp", DialogueOutcome::goOn, ""},  // does not fit: rejected by the name test later
  };
  for (const Case& c : cases) {
    ScriptedConsole platform;
    platform.input = c.typed;
    Names names;
    EXPECT_EQ(askFileName(names, platform), c.outcome);
    EXPECT_EQ(std::string(names.inputName), c.name);
    EXPECT_EQ(platform.console, "enter filename : ");
  }
}

TEST(Confirmation, GoesOnOnlyOnYes) {
  struct Case {
    std::string keys;
    DialogueOutcome outcome;
  } cases[] = {
      // clang-format off
      {"y", DialogueOutcome::goOn}, {"n", DialogueOutcome::refused}, {"Y", DialogueOutcome::refused},
      {"", DialogueOutcome::noConsole}, {std::string("\0y", 2), DialogueOutcome::goOn},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScriptedConsole platform;
    platform.keys = c.keys;
    EXPECT_EQ(askConfirmation(platform), c.outcome);
    EXPECT_EQ(platform.console, "go for it... y/n ?\n");
  }
}

}  // namespace
}  // namespace qv
