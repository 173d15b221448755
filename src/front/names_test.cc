#include "front/names.h"

#include <gtest/gtest.h>

#include <string>

#include "primitives/bounded_text.h"

namespace qv {
namespace {

// The names as a run derives them: seed, the way's own step, input path and
// output names, with "-n" given when output is not empty.
struct Derived {
  std::string inputName, inputDisplay, inputPath, outputName, outputPath, outputDisplay;
  bool inputFits = true, outputFits = true;
};

// The input path and output names made from names whose input name is set.
Derived finishDerivation(Names& names, const char* inputDisplay) {
  Derived d;
  d.inputName = names.inputName;
  d.inputDisplay = inputDisplay;
  d.inputFits = buildInputPath(names);
  d.inputPath = names.workingPath;
  d.outputFits = buildOutputNames(names);
  d.outputName = names.outputName;
  d.outputPath = names.workingPath;
  d.outputDisplay = names.displayName;
  return d;
}

Derived deriveOneArgument(const char* directory, const char* argument) {
  Names names;
  if (directory) seedWorkingPath(names, directory);
  takeArgumentNames(names, argument);
  const std::string shown = names.inputName;
  return finishDerivation(names, shown.c_str());
}

Derived deriveCommandLine(const char* directory, const char* input, const char* output) {
  Names names;
  if (directory) seedWorkingPath(names, directory);
  copyVisible(names.inputName, kNameSize, input);
  if (output) {
    copyVisible(names.outputName, kNameSize, output);
    names.outputNameGiven = true;
  }
  takeDisplayName(names, names.inputName);
  const std::string shown = names.displayName;
  return finishDerivation(names, shown.c_str());
}

// Both tests want the first match of their four characters, in the case
// given, to begin after the first character (a name that starts with them
// fails, whatever follows), and count only visible characters towards four.
TEST(NameTests, BitmapAndPageNames) {
  struct Case {
    std::string name;
    bool bitmap;
    bool page;
  } cases[] = {
      // clang-format off
      {"pic.bmp", true, false},       {"a.bmp.old", true, false},  {"x.BMP", false, false},
      {".bmp", false, false},         {".bmp.bmp", false, false},   {"a.bm", false, false},
      {"~.bmp", true, false},         {"a~bmp", false, false},     {"", false, false},
      {"index.html", false, true},    {"a.htm", false, true},      {"page.HTML", false, false},
      {".htm", false, false},         {".htm.htm", false, false},   {"x.htmx", false, true},
      {"abc", false, false},          {"/w/p.html", false, true},  {"cat.bmp.htm", true, true},
      {"caf\xC3\xA9.bmp", false, false},  // a byte of 0x80 and above ends the name
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(isBitmapName(c.name.c_str()), c.bitmap) << c.name;
    EXPECT_EQ(isPageName(c.name.c_str()), c.page) << c.name;
  }
}

TEST(Seed, IsTheCurrentDirectoryWithAPlaceholder) {
  struct Case {
    const char* directory;
    std::string seed;
  } cases[] = {
      // clang-format off
      {"/home/ann", "/home/ann/myhtml.txt"},
      {"/", "//myhtml.txt"},  // the root already ends in a separator
      {"/home/~user/pics", "/home/"},  // the tilde leaves a gap that ends the text
      {"/srv/caf\xC3\xA9/x", "/srv/caf/myhtml.txt"},  // a byte of 0x80 and above ends the text
  };
  // clang-format on
  for (const Case& c : cases) {
    Names names;
    seedWorkingPath(names, c.directory);
    EXPECT_EQ(std::string(names.workingPath), c.seed) << c.directory;
  }
}

TEST(Seed, ADirectoryThatDoesNotFitCountsAsNotAvailable) {
  const std::string fits = "/" + std::string(243, 'd');  // 244 characters and the 11 of the placeholder
  const std::string tooLong = "/" + std::string(244, 'd');
  Names names;
  seedWorkingPath(names, fits.c_str());
  EXPECT_EQ(std::string(names.workingPath), fits + "/myhtml.txt");
  seedWorkingPath(names, tooLong.c_str());
  EXPECT_EQ(std::string(names.workingPath), "");
}

TEST(OneArgumentNames, PutThePageNextToTheBitmap) {
  struct Case {
    const char* directory;
    const char* argument;
    Derived expected;
  } cases[] = {
      // clang-format off
      {"/home/ann", "/pics/cat.bmp", {"cat.bmp", "cat.bmp", "/pics/cat.bmp", "cat.html", "/pics/cat.html", "cat.html"}},
      {"/home/ann", "cat.bmp", {"cat.bmp", "cat.bmp", "/home/ann/cat.bmp", "cat.html", "/home/ann/cat.html", "cat.html"}},
      {"/home/ann", "my.cat.bmp", {"my.cat.bmp", "my.cat.bmp", "/home/ann/my.cat.bmp", "my.cat.html", "/home/ann/my.cat.html", "my.cat.html"}},
      {"/home/ann", "cat.bmp.old", {"cat.bmp.old", "cat.bmp.old", "/home/ann/cat.bmp.old", "cat.bmp.html", "/home/ann/cat.bmp.html", "cat.bmp.html"}},
      {"/", "cat.bmp", {"cat.bmp", "cat.bmp", "//cat.bmp", "cat.html", "//cat.html", "cat.html"}},
      {nullptr, "cat.bmp", {"cat.bmp", "cat.bmp", "cat.bmp", "cat.html", "cat.html", "cat.html"}},
      {"/home/ann", "pics/cat.bmp", {"cat.bmp", "cat.bmp", "pics/cat.bmp", "cat.html", "pics/cat.html", "cat.html"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Derived d = deriveOneArgument(c.directory, c.argument);
    EXPECT_EQ(d.inputName, c.expected.inputName) << c.argument;
    EXPECT_EQ(d.inputPath, c.expected.inputPath) << c.argument;
    EXPECT_EQ(d.outputName, c.expected.outputName) << c.argument;
    EXPECT_EQ(d.outputPath, c.expected.outputPath) << c.argument;
    EXPECT_EQ(d.outputDisplay, c.expected.outputDisplay) << c.argument;
    EXPECT_TRUE(d.inputFits && d.outputFits) << c.argument;
  }
}

TEST(CommandLineNames, KeepTheInputsDirectoryOrTheGivenName) {
  struct Case {
    const char* input;
    const char* output;
    Derived expected;
  } cases[] = {
      // clang-format off
      {"/pics/cat.bmp", nullptr, {"/pics/cat.bmp", "cat.bmp", "/pics/cat.bmp", "/pics/cat.html", "/pics/cat.html", "cat.html"}},
      {"cat.bmp", "out.htm", {"cat.bmp", "cat.bmp", "/home/ann/cat.bmp", "out.htm", "/home/ann/out.htm", "out.htm"}},
      {"/pics/cat.bmp", "out.htm", {"/pics/cat.bmp", "cat.bmp", "/pics/cat.bmp", "out.htm", "/pics/out.htm", "out.htm"}},
      {"/pics/cat.bmp", "/web/page.html", {"/pics/cat.bmp", "cat.bmp", "/pics/cat.bmp", "/web/page.html", "/web/page.html", "page.html"}},
      {"cat.bmp", nullptr, {"cat.bmp", "cat.bmp", "/home/ann/cat.bmp", "cat.html", "/home/ann/cat.html", "cat.html"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Derived d = deriveCommandLine("/home/ann", c.input, c.output);
    EXPECT_EQ(d.inputName, c.expected.inputName) << c.input;
    EXPECT_EQ(d.inputDisplay, c.expected.inputDisplay) << c.input;
    EXPECT_EQ(d.inputPath, c.expected.inputPath) << c.input;
    EXPECT_EQ(d.outputName, c.expected.outputName) << c.input;
    EXPECT_EQ(d.outputPath, c.expected.outputPath) << c.input;
    EXPECT_EQ(d.outputDisplay, c.expected.outputDisplay) << c.input;
  }
}

TEST(Names, EndAtATildeOrAByteAboveAscii) {
  // The tilde of the argument leaves a gap in the name: the name is read up to it.
  EXPECT_EQ(deriveOneArgument("/home/ann", "/pics/ca~t.bmp").inputName, "ca");
  EXPECT_EQ(deriveOneArgument("/home/ann", "/pics/caf\xC3\xA9.bmp").inputName, "caf");
  // A typed name is stored as typed, tilde included; the output name made from
  // it keeps a gap there, and the page path still holds the bytes behind it.
  Names names;
  seedWorkingPath(names, "/home/ann");
  std::string("my~cat.bmp").copy(names.inputName, kNameSize - 1);
  ASSERT_TRUE(buildInputPath(names));
  ASSERT_TRUE(buildOutputNames(names));
  EXPECT_EQ(std::string(names.outputName, 11), std::string("my\0cat.html", 11));
  EXPECT_EQ(std::string(names.workingPath, 21), std::string("/home/ann/my\0cat.html", 21));
}

TEST(Names, ThatDoNotFitAreRejectedNeverCut) {
  const std::string longName = std::string(300, 'a') + ".bmp";
  EXPECT_EQ(deriveOneArgument("/home/ann", ("/pics/" + longName).c_str()).inputName, "");
  const std::string longDirectory = "/" + std::string(200, 'd') + "/" + std::string(100, 'f') + ".bmp";
  EXPECT_EQ(deriveOneArgument("/home/ann", longDirectory.c_str()).inputName, "");

  // A bare name that fits alone but not after the directory.
  const std::string directory = "/" + std::string(230, 'd');
  const std::string name = std::string(30, 'n') + ".bmp";
  const Derived d = deriveOneArgument(directory.c_str(), name.c_str());
  EXPECT_EQ(d.inputName, name);
  EXPECT_FALSE(d.inputFits);

  // The input path fits, the page's path with its longer extension does not.
  const std::string edge = "/" + std::string(240, 'd');
  const std::string stem = std::string(9, 'n');
  const Derived e = deriveOneArgument(edge.c_str(), (stem + ".bmp").c_str());
  EXPECT_TRUE(e.inputFits);
  EXPECT_EQ(e.inputPath.size(), 255u);
  EXPECT_FALSE(e.outputFits);
}

}  // namespace
}  // namespace qv
