#include "front/program_flow.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/bitmap_writer.h"
#include "support/byte_comparison.h"
#include "support/scripted_platform.h"

namespace qv {
namespace {

using testing::bitmap24;
using testing::ScriptedPlatform;

constexpr char kBanner[] =
    " ------------------------------------------- \n"
    "|                                           |\n"
    "|    Quorvendaliska HTML layout generator   |\n"
    "|                 v1.0.0.1                  |\n"
    "|                                           |\n"
    "|     redraws a bitmap as an HTML page      |\n"
    "|                                           |\n"
    " ------------------------------------------- \n";
constexpr char kProduct[] = "Quorvendaliska HTML layout generator v1.0.0.1\n";

// A run of the whole program in a user's picture folder (whose name holds no
// hyphen, or its path would read as options) that holds pic.bmp, a
// 3 x 3 picture: two red columns and a blue one. The files live in the
// scripted platform's memory.
class ProgramFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    const uint32_t r = 0xFF0000, b = 0x0000FF;
    platform_.directory = dir_;
    platform_.files[path("pic.bmp")] = bitmap24({{r, r, b}, {r, r, b}, {r, r, b}});
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string readFile(const std::string& name) const {
    const auto file = platform_.files.find(name);
    return file == platform_.files.end() ? "" : file->second;
  }

  int run(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return runProgram(static_cast<int>(argv.size()), argv.data(), platform_);
  }

  const std::string dir_ = "/home/ann/pics";
  ScriptedPlatform platform_;
};

TEST_F(ProgramFlow, WithoutArgumentsShowsTheUsageText) {
  EXPECT_EQ(run({"quorvendaliska"}), 1);
  EXPECT_EQ(platform_.console.substr(0, sizeof kProduct - 1), kProduct);
  EXPECT_EQ(std::count(platform_.console.begin(), platform_.console.end(), '\n'), 18);
  EXPECT_NE(platform_.console.find("-t = don't generate return characters (optional)\n"), std::string::npos);
  EXPECT_TRUE(platform_.pauses.empty());
  for (const char* name : {".exe", "Q.EXE", "/usr/bin/q"}) {
    ScriptedPlatform fresh;
    const char* argv[] = {name};
    EXPECT_EQ(runProgram(1, argv, fresh), 1);
    EXPECT_EQ(fresh.console.substr(0, sizeof kProduct - 1), kProduct) << name;
  }
  ScriptedPlatform none;
  EXPECT_EQ(runProgram(0, nullptr, none), 1);
  EXPECT_EQ(none.console.substr(0, sizeof kProduct - 1), kProduct);
}

TEST_F(ProgramFlow, OneArgumentRunWithTheDefaults) {
  platform_.keys = "ny";
  EXPECT_EQ(run({"q", path("pic.bmp")}), 1);
  EXPECT_EQ(platform_.console, std::string(kBanner) +
                                   "filename: pic.bmp\n"
                                   "bitmap loaded...\n"
                                   "html output name: pic.html\n"
                                   "choose further options y/n ?\n"
                                   "using default options!\n"
                                   "go for it... y/n ?\n"
                                   "processing...\n"
                                   "done...\n");
  EXPECT_EQ(platform_.pauses, std::vector<int>{1});
  // Compression and the DOCTYPE fix: the red run stops before the last column
  // and grows one row down.
  const std::string page = readFile(path("pic.html"));
  EXPECT_NE(page.find("<td width=2 colspan=2 rowspan=2 bgcolor=#ff0000></td>\r\n"), std::string::npos) << page;
  EXPECT_NE(page.find("<table width=3 height=3 bgcolor=#ffffff cellpadding=0 cellspacing=0>\r\n"), std::string::npos);
}

TEST_F(ProgramFlow, NoArgumentRunAsksForTheFileName) {
  platform_.input = "\n\n  pic.bmp\n";
  platform_.keys = "ny";
  EXPECT_EQ(run({"/opt/quorvendaliska.exe"}), 1);
  EXPECT_EQ(platform_.console.substr(0, sizeof kBanner - 1 + 17), std::string(kBanner) + "enter filename : ");
  EXPECT_NE(platform_.console.find("enter filename : filename: pic.bmp\nbitmap loaded...\n"), std::string::npos);
  EXPECT_EQ(platform_.files.count(path("pic.html")), 1u);
}

TEST_F(ProgramFlow, CommandLineRun) {
  EXPECT_EQ(run({"q", "-f", path("pic.bmp"), "-z"}), 1);
  EXPECT_EQ(platform_.console, std::string(kProduct) +
                                   "using block compression\n"
                                   "filename: pic.bmp\n"
                                   "bitmap loaded...\n"
                                   "html output name: pic.html\n"
                                   "processing...\n"
                                   "done...\n");
  EXPECT_EQ(platform_.pauses, std::vector<int>{1});
  const std::string page = readFile(path("pic.html"));
  // The title is the name as given, directory included; no transparency.
  EXPECT_NE(page.find("<title>" + path("pic.bmp") + "</title>"), std::string::npos);
  EXPECT_NE(page.find("<table width=3 height=3 cellpadding=0 cellspacing=0>"), std::string::npos);
}

// The web edition's run: the bitmap's name is given apart and no option is
// read out of it; the options and the messages are the command line's.
TEST_F(ProgramFlow, ABitmapNameGivenApartHoldsNoOptions) {
  platform_.directory = "/in";
  platform_.files["/in/a-c-z-x.bmp"] = readFile(path("pic.bmp"));
  const char* options[] = {"quorvendaliska", "-x", "2", "-k"};
  EXPECT_EQ(runProgramOnBitmap("a-c-z-x.bmp", nullptr, 4, options, platform_), 1);
  EXPECT_EQ(platform_.console, std::string(kProduct) +
                                   "scale x2\n"
                                   "processing transparency (default color)\n"
                                   "filename: a-c-z-x.bmp\n"
                                   "bitmap loaded...\n"
                                   "html output name: a-c-z-x.html\n"
                                   "processing...\n"
                                   "done...\n");
  const std::string page = readFile("/in/a-c-z-x.html");
  EXPECT_NE(page.find("<title>a-c-z-x.bmp</title>"), std::string::npos);
  EXPECT_NE(page.find("<table width=6 height=6 bgcolor=#ffffff cellpadding=0 cellspacing=0>"), std::string::npos);

  // No options at all is still the command line's run, and a name the
  // console refuses ends as it would.
  const char* none[] = {"quorvendaliska"};
  for (const auto& [name, ending] : {std::pair{"pic.bmp", "done...\n"}, std::pair{"pic.BMP", "invalid filename!\n"}}) {
    ScriptedPlatform fresh;
    fresh.directory = dir_;
    fresh.files = platform_.files;
    EXPECT_EQ(runProgramOnBitmap(name, nullptr, 1, none, fresh), 1);
    EXPECT_EQ(fresh.console.substr(0, sizeof kProduct - 1), kProduct) << name;
    EXPECT_EQ(fresh.console.substr(fresh.console.size() - std::string(ending).size()), ending) << name;
  }
}

// The page's name given apart: no option is read out of it either ("-c" in
// it leaves a table page), and it is tested as "-n" tests its parameter,
// after the options, as "-n" last on the command line would be.
TEST_F(ProgramFlow, APageNameGivenApartHoldsNoOptions) {
  platform_.directory = "/in";
  platform_.files["/in/pic.bmp"] = readFile(path("pic.bmp"));
  const char* options[] = {"quorvendaliska", "-z"};
  EXPECT_EQ(runProgramOnBitmap("pic.bmp", "page-c-t.html", 2, options, platform_), 1);
  EXPECT_EQ(platform_.console, std::string(kProduct) +
                                   "using block compression\n"
                                   "filename: pic.bmp\n"
                                   "bitmap loaded...\n"
                                   "html output name: page-c-t.html\n"
                                   "processing...\n"
                                   "done...\n");
  const std::string page = readFile("/in/page-c-t.html");
  EXPECT_NE(page.find("<table width=3 height=3 cellpadding=0 cellspacing=0>"), std::string::npos);

  ScriptedPlatform fresh;
  fresh.directory = "/in";
  fresh.files = platform_.files;
  EXPECT_EQ(runProgramOnBitmap("pic.bmp", "page.txt", 2, options, fresh), 1);
  EXPECT_EQ(fresh.console, std::string(kProduct) + "using block compression\ninvalid output filename!\n");
}

// Every end of the run: its console text and its pauses.
TEST_F(ProgramFlow, EveryEndHasItsMessageAndPause) {
  std::map<std::string, std::string> files = platform_.files;
  files[path("bad.bmp")] = "MB not a bitmap";
  files[path("a.htm.bmp")] = bitmap24({{0}});
  std::string tooLarge = bitmap24({{0}});
  tooLarge[18] = tooLarge[19] = tooLarge[22] = tooLarge[23] = '\x7F';  // 32639 x 32639 pixels
  tooLarge[20] = tooLarge[24] = '\x01';
  files[path("large.bmp")] = tooLarge;
  std::string jpeg = bitmap24({{0}});
  jpeg[30] = 4;  // JPEG inside a bitmap
  files[path("jpeg.bmp")] = jpeg;

  struct Case {
    std::vector<std::string> arguments;
    std::string keys, input;
    std::string lastMessage;
    std::vector<int> pauses;
    bool diskFull = false;
    bool cannotCreatePages = false;
  } cases[] = {
      // clang-format off
      {{"q", "-c"}, "", "", "filename: -c\ninvalid filename!\n", {3}},
      {{"q", path("pic.BMP")}, "", "", "invalid filename!\n", {3}},
      {{"q", path("missing.bmp")}, "", "", "failed to load bitmap!\n", {6}},
      {{"q", path("bad.bmp")}, "", "", "failed to load bitmap!\n", {6}},
      {{"q", path("jpeg.bmp")}, "", "", "failed to load bitmap!\n", {6}},
      {{"q", "-f", path("missing.bmp"), "-z"}, "", "", "failed to load bitmap!\n", {}},
      {{"q", "-f", ".bmp", "-z"}, "", "", "invalid filename!\n", {}},
      {{"q", "-f", "x.BMP", "-z"}, "", "", "invalid filename!\n", {}},
      {{"q", "-f", path("large.bmp"), "-z"}, "", "", "bitmap too large to load!\n", {}},
      {{"q", "-z", "-f"}, "", "", "using full com but parameters incorrect\n", {}},
      {{"q", "-f", path("pic.bmp"), "-n", "page.HTML"}, "", "", "invalid output filename!\n", {}},
      {{"q", "-f", path("pic.bmp"), "-b", "#fff"}, "", "", "invalid background color!\n", {3}},
      {{"q", "-f", path("pic.bmp"), "-v", "fff"}, "", "", "invalid block background color!\n", {3}},
      {{"q", path("pic.bmp")}, "yny", "#ffffff\n", "background color : #ffffff\ninvalid background color!\n", {3}},
      {{"q", path("pic.bmp")}, "nn", "", "go for it... y/n ?\nbye...\n", {1}},
      {{"q", path("pic.bmp")}, "", "", "choose further options y/n ?\nno console to read keys from!\n", {}},
      {{"q", path("pic.bmp")}, "yny", "", "enter background color (hex format) : standard input ended!\n", {}},
      {{"q", "-f", path("pic.bmp"), "-n", path("no/such/dir.html")}, "", "", "processing...\n", {}, false, true},
      {{"q", "-f", path("pic.bmp"), "-n", path("full.html")}, "", "", "processing...\nfailed to write html output!\n", {},
       true},
      {{"q", "-f", path("a.htm.bmp"), "-n", path("a.htm.bmp")}, "", "", "html output would overwrite the bitmap!\n", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScriptedPlatform platform;
    platform.directory = dir_;
    platform.files = files;
    platform.keys = c.keys;
    platform.input = c.input;
    platform.diskFull = c.diskFull;
    platform.cannotCreatePages = c.cannotCreatePages;
    std::vector<const char*> argv;
    for (const std::string& argument : c.arguments) argv.push_back(argument.c_str());
    EXPECT_EQ(runProgram(static_cast<int>(argv.size()), argv.data(), platform), 1);
    const std::string& console = platform.console;
    ASSERT_GE(console.size(), c.lastMessage.size()) << c.arguments.back();
    EXPECT_EQ(console.substr(console.size() - c.lastMessage.size()), c.lastMessage) << c.arguments.back() << "\n"
                                                                                    << console;
    EXPECT_EQ(platform.pauses, c.pauses) << c.arguments.back();
    // Every pause comes after all of the run's text.
    for (size_t offset : platform.pauseOffsets) EXPECT_EQ(offset, console.size());
    // None of these ends writes a page, and the bitmap is never overwritten.
    EXPECT_TRUE(testing::sameFiles(platform.files, files)) << c.arguments.back();
  }
}

TEST_F(ProgramFlow, SettingsAreFinishedBeforeThePage) {
  struct Case {
    std::vector<std::string> options;
    std::string message;    // printed, or "" when the run must not print an override
    std::string inPage;     // a fragment the page must hold
    std::string notInPage;  // and one it must not
  } cases[] = {
      // A scale of 0 is shown as 0 and written as 1; a tile size of -5 becomes 56.
      {{"-x", "0", "-g", "-5"}, "", "<table width=3 height=3 cellpadding=0", "align=center"},
      // CSS mode drops compression silently unless the filter colour asked for it.
      {{"-c", "-z"}, "", "<div style=\"float:left;height:1px;width:2px;background:#ff0000\">.</div>", "rowspan"},
      {{"-c", "-v", "ff0000"}, "no block compression in css mode...\n", "width:2px;background:#ff0000", "rowspan"},
      {{"-c", "-s"}, "", "background-color:#ff0000", "background:#"},
      {{"-s", "-z"}, "", "rowspan=2", "background-color"},
  };
  for (const Case& c : cases) {
    ScriptedPlatform platform;
    platform.directory = dir_;
    platform.files = platform_.files;
    std::vector<std::string> arguments{"q", "-f", path("pic.bmp"), "-n", path("out.html")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    runProgram(static_cast<int>(argv.size()), argv.data(), platform);
    EXPECT_EQ(platform.console.find("no block compression in css mode") != std::string::npos, !c.message.empty())
        << c.options[0] << c.options[1];
    const std::string page = platform.files[path("out.html")];
    EXPECT_NE(page.find(c.inPage), std::string::npos) << c.options[0] << c.options[1] << "\n" << page;
    EXPECT_EQ(page.find(c.notInPage), std::string::npos) << c.options[0] << c.options[1] << "\n" << page;
  }
}

// A bitmap changed on disk after it was opened, before the page or while it
// is written: the run ends as a failed write does, without a pause, and
// neither a page nor an earlier one of that name is touched.
TEST_F(ProgramFlow, ABitmapChangedAfterOpeningIsNotDrawn) {
  platform_.files[path("pic.html")] = "earlier page";
  struct Case {
    std::vector<std::string> arguments;
    std::string keys;
    int changesAfterChecks;  // 0: before the first row is read; 1: while the rows are read
  } cases[] = {
      {{"q", path("pic.bmp")}, "ny", 0},
      {{"q", path("pic.bmp")}, "ny", 1},
      {{"q", "-f", path("pic.bmp"), "-z"}, "", 0},
      {{"q", "-f", path("pic.bmp"), "-z"}, "", 1},
  };
  for (const Case& c : cases) {
    ScriptedPlatform platform;
    platform.directory = dir_;
    platform.files = platform_.files;
    platform.keys = c.keys;
    platform.changesAfterChecks[path("pic.bmp")] = c.changesAfterChecks;
    std::vector<const char*> argv;
    for (const std::string& argument : c.arguments) argv.push_back(argument.c_str());
    EXPECT_EQ(runProgram(static_cast<int>(argv.size()), argv.data(), platform), 1);
    const std::string ending = "processing...\nbitmap changed while the page was written!\n";
    ASSERT_GE(platform.console.size(), ending.size());
    EXPECT_EQ(platform.console.substr(platform.console.size() - ending.size()), ending)
        << c.arguments[1] << " " << c.changesAfterChecks << "\n"
        << platform.console;
    EXPECT_TRUE(platform.pauses.empty());
    EXPECT_EQ(platform.files, platform_.files);
  }
  // Unchanged through both comparisons, the page is written.
  platform_.changesAfterChecks[path("pic.bmp")] = 2;
  EXPECT_EQ(run({"q", "-f", path("pic.bmp"), "-z"}), 1);
  EXPECT_EQ(platform_.console.substr(platform_.console.size() - 8), "done...\n");
  EXPECT_NE(readFile(path("pic.html")), "earlier page");
}

// A FIFO as the input hands out its bytes once: the run must take the
// signature and the picture from that one opening. (A second opening of a
// real FIFO would wait for ever for another writer.)
TEST_F(ProgramFlow, AFifoIsOpenedOnce) {
  platform_.files[path("piped.bmp")] = readFile(path("pic.bmp"));
  platform_.readOnce.insert(path("piped.bmp"));
  EXPECT_EQ(run({"q", "-f", path("piped.bmp"), "-n", path("pic.html")}), 1);
  EXPECT_EQ(platform_.console, std::string(kProduct) +
                                   "filename: piped.bmp\n"
                                   "bitmap loaded...\n"
                                   "html output name: pic.html\n"
                                   "processing...\n"
                                   "done...\n");
  EXPECT_NE(readFile(path("pic.html")).find("<td width=1 bgcolor=#0000ff></td>"), std::string::npos);
}

// A read that fails is no end of the file: in the headers, or in the pixel
// data as the load reads it once, the run ends as a failed load, with its
// pause; in the pixel data of a file on a disk read again while the page is
// written, as a failed write, no page written. A pipe's pixel data is read
// at load only: a failed load.
TEST_F(ProgramFlow, AReadErrorIsAFailedLoadOrAFailedWrite) {
  std::vector<std::vector<uint32_t>> rows(300, std::vector<uint32_t>(300));
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) rows[y][x] = static_cast<uint32_t>(x * 0x010203 + y * 0x030201);
  }
  const std::string loadFailed = "failed to load bitmap!\n";
  const std::string writeFailed = "go for it... y/n ?\nprocessing...\nfailed to write html output!\n";
  const struct {
    const char* what;
    bool pipe;
    uint64_t from, count;
    int sparedReads;  // reads of the failing bytes that still succeed
    const std::string& ending;
    std::vector<int> pauses;  // of a one-argument run
  } cases[] = {
      {"a file, in the headers", false, 20, 1, 0, loadFailed, {6}},
      {"a file, in the pixel data at load", false, 200000, 1, 0, loadFailed, {6}},
      {"a file, in mid-page", false, 200000, 1, 1, writeFailed, {}},
      {"a pipe, in the headers", true, 20, 1, 0, loadFailed, {6}},
      {"a pipe, in the pixel data", true, 200000, 1, 0, loadFailed, {6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPlatform platform;
    platform.directory = dir_;
    platform.files[path("big.bmp")] = bitmap24(rows);
    if (c.pipe) platform.readOnce.insert(path("big.bmp"));
    platform.failingBytes[path("big.bmp")] = {c.from, c.count, c.sparedReads};
    platform.keys = "nyy";  // no further options, go for it
    const char* argv[] = {"q", "big.bmp"};
    EXPECT_EQ(runProgram(2, argv, platform), 1);
    const std::string& console = platform.console;
    EXPECT_EQ(console.substr(console.size() - std::min(console.size(), c.ending.size())), c.ending) << console;
    EXPECT_EQ(console.find("bitmap loaded...") != std::string::npos, &c.ending == &writeFailed) << console;
    EXPECT_EQ(platform.pauses, c.pauses);
    EXPECT_EQ(platform.files.count(path("big.html")), 0u);
  }
}

}  // namespace
}  // namespace qv
