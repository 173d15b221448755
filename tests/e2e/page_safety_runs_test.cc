// Runs of the real binary where the page's file is odd or the run is cut
// short: long names, links, directories that take no new file, signals while
// the page is written, a file-size limit, a closed standard output. The page
// either arrives whole, or the earlier page stays and no temporary file is
// left.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/bitmap_writer.h"
#include "support/byte_comparison.h"
#include "support/disk_files.h"
#include "support/program_runs.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using qv::testing::readFile;
using qv::testing::writeFile;

// A 24-bit bitmap of noise: no two neighbouring pixels alike, so that every
// pixel becomes a cell of its own and the page is about 37 bytes a pixel.
std::string noiseBitmap(uint32_t width, uint32_t height) {
  qv::testing::HandMadeBitmap file;
  file.width = static_cast<int32_t>(width);
  file.height = static_cast<int32_t>(height);
  file.pixelData.resize(size_t{(width * 3 + 3) / 4 * 4} * height);
  uint64_t state = 0x2545F4914F6CDD1Du;
  for (size_t at = 0; at + 8 <= file.pixelData.size(); at += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(&file.pixelData[at], &state, 8);
  }
  const std::vector<uint8_t> bytes = file.bytes();
  return std::string(bytes.begin(), bytes.end());
}

using qv::testing::Ended;
using qv::testing::Launch;
using qv::testing::Running;
const Launch kPlainRun{};

Running start(const std::string& dir, const std::vector<std::string>& arguments, const Launch& launch = kPlainRun) {
  return qv::testing::startBinary(QV_BINARY_PATH, dir, arguments, launch);
}

Ended finish(const Running& running) { return qv::testing::finishBinary(running); }

Ended run(const std::string& dir, const std::vector<std::string>& arguments, const Launch& launch = kPlainRun) {
  return qv::testing::runBinary(QV_BINARY_PATH, dir, arguments, launch);
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class PageSafetyRuns : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(dir_ + "/pic.bmp", noiseBitmap(40, 30)); }

  // The page of pic.bmp, named so on the command line, with the options,
  // written by an ordinary run.
  std::string referencePage(const std::string& input = "pic.bmp", const std::vector<std::string>& options = {}) {
    const std::string dir = dir_ + "/reference";
    fs::create_directories(dir);
    fs::copy_file(dir_ + "/pic.bmp", dir + "/pic.bmp", fs::copy_options::overwrite_existing);
    std::vector<std::string> arguments{"-f", input};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Ended ended = run(dir, arguments);
    EXPECT_NE(ended.console.find("done...\n"), std::string::npos) << ended.console;
    std::string page = readFile(dir + "/pic.html");
    fs::remove_all(dir);
    return page;
  }

  const qv::testing::ScratchFolder scratch_;
  const std::string dir_ = scratch_.path();
};

TEST_F(PageSafetyRuns, PageNamesOfMoreThan240BytesGetTheirPages) {
  // Names that leave little or no room for anything added to them; "./"
  // keeps the path within its 256-byte buffer (253 is the longest that fits).
  const std::string expected = referencePage("./pic.bmp");
  for (size_t length : {245, 253}) {
    const std::string name = std::string(length - 5, 'p') + ".html";
    SCOPED_TRACE(length);
    const Ended ended = run(dir_, {"-f", "./pic.bmp", "-n", name});
    EXPECT_TRUE(ended.exitedWith1());
    EXPECT_NE(ended.console.find("processing...\ndone...\n"), std::string::npos) << ended.console;
    EXPECT_TRUE(qv::testing::sameBytes(readFile(dir_ + "/" + name), expected)) << "the page differs";
    EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"pic.bmp", name}));
    fs::remove(dir_ + "/" + name);
  }
}

// The limit of 255 bytes is on whole paths: the bitmap's path as it is opened
// (the -f text, or the current directory, "/" and a bare name) and the page's
// (the bitmap's folder and the page's name, or an -n text with a "/"). A
// bitmap path too long is refused before the loading, a page path too long
// after it, with the same message.
TEST_F(PageSafetyRuns, PathsOfUpTo255BytesAreTakenLongerOnesRefused) {
  enum class Outcome { page, refusedBeforeLoading, refusedAfterLoading };
  struct PathCase {
    const char* what;
    size_t cwdLength;      // the current directory's length; 0 for the scratch folder
    size_t folderLength;   // the bitmap's folder, relative to the current directory; 0 for none
    std::string name;      // the bitmap's file name
    std::string pageName;  // the -n name, empty for none
    Outcome outcome;
  };
  const std::string pic = "ppppp.bmp";  // its page: ppppp.html, one byte longer
  const size_t cwd = 200;
  const std::vector<PathCase> cases{
      {"-f path of 254 bytes, its page's 255", 0, 254 - 1 - pic.size(), pic, "", Outcome::page},
      {"-f path of 255 bytes, its page's 256", 0, 255 - 1 - pic.size(), pic, "", Outcome::refusedAfterLoading},
      {"-f path of 256 bytes", 0, 256 - 1 - pic.size(), pic, "", Outcome::refusedBeforeLoading},
      {"bare name, with the directory 254 bytes", cwd, 0, std::string(254 - cwd - 1 - 4, 'p') + ".bmp", "",
       Outcome::page},
      {"bare name, with the directory 255 bytes", cwd, 0, std::string(255 - cwd - 1 - 4, 'p') + ".bmp", "",
       Outcome::refusedAfterLoading},
      {"bare name, with the directory 256 bytes", cwd, 0, std::string(256 - cwd - 1 - 4, 'p') + ".bmp", "",
       Outcome::refusedBeforeLoading},
      {"bare -n name, with the bitmap's folder 255 bytes", 0, 100, pic, std::string(255 - 101 - 5, 'n') + ".html",
       Outcome::page},
      {"bare -n name, with the bitmap's folder 256 bytes", 0, 100, pic, std::string(256 - 101 - 5, 'n') + ".html",
       Outcome::refusedAfterLoading},
  };
  // A relative folder of exactly length bytes, in parts that the file system takes.
  const auto folderOf = [](size_t length, char letter) {
    return length <= 200 ? std::string(length, letter)
                         : std::string(100, letter) + "/" + std::string(length - 101, letter);
  };
  const std::string bitmap = readFile(dir_ + "/pic.bmp");
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = dir_ + "/case";
    // The current directory, by its absolute path as the program sees it.
    const std::string current = c.cwdLength == 0 ? base : base + "/" + folderOf(c.cwdLength - base.size() - 1, 'c');
    ASSERT_LT(base.size() + 1, c.cwdLength == 0 ? size_t{255} : c.cwdLength);
    const std::string folder = c.folderLength == 0 ? "" : folderOf(c.folderLength, 'd') + "/";
    fs::create_directories(current + "/" + folder);
    writeFile(current + "/" + folder + c.name, bitmap);
    std::vector<std::string> arguments{"-f", folder + c.name};
    if (!c.pageName.empty()) arguments.insert(arguments.end(), {"-n", c.pageName});
    const Ended ended = run(current, arguments);
    EXPECT_TRUE(ended.exitedWith1());
    const std::string page =
        current + "/" + folder + (c.pageName.empty() ? c.name.substr(0, c.name.size() - 4) + ".html" : c.pageName);
    switch (c.outcome) {
      case Outcome::page:
        EXPECT_NE(ended.console.find("processing...\ndone...\n"), std::string::npos) << ended.console;
        EXPECT_TRUE(fs::exists(page));
        break;
      case Outcome::refusedAfterLoading:
        EXPECT_NE(ended.console.find("bitmap loaded...\ninvalid filename!\n"), std::string::npos) << ended.console;
        EXPECT_FALSE(fs::exists(page));
        break;
      case Outcome::refusedBeforeLoading:
        EXPECT_NE(ended.console.find("invalid filename!\n"), std::string::npos) << ended.console;
        EXPECT_EQ(ended.console.find("bitmap loaded..."), std::string::npos) << ended.console;
        EXPECT_FALSE(fs::exists(page));
        break;
    }
    fs::remove_all(base);
  }
}

TEST_F(PageSafetyRuns, ALinkedPageReplacesItsTargetAndTheLinkStays) {
  fs::create_directories(dir_ + "/pages");
  writeFile(dir_ + "/pages/target.html", "earlier page");
  fs::create_symlink("pages/target.html", dir_ + "/pic.html");
  const Ended ended = run(dir_, {"-f", "pic.bmp"});
  EXPECT_NE(ended.console.find("done...\n"), std::string::npos) << ended.console;
  EXPECT_TRUE(fs::is_symlink(dir_ + "/pic.html"));
  EXPECT_EQ(fs::read_symlink(dir_ + "/pic.html"), "pages/target.html");
  EXPECT_TRUE(qv::testing::sameBytes(readFile(dir_ + "/pages/target.html"), referencePage())) << "the page differs";
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"pages", "pic.bmp", "pic.html"}));
  EXPECT_EQ(namesIn(dir_ + "/pages"), std::vector<std::string>{"target.html"});
}

// Directory permissions do not bind root, so these runs are made as the
// unprivileged user "nobody", and the files that root made are another
// user's.
class RunsAsAnotherUser : public PageSafetyRuns {
 protected:
  void SetUp() override {
    PageSafetyRuns::SetUp();
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) {
      GTEST_SKIP() << "needs root and a user 'nobody' to run the binary as another user";
    }
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    fs::permissions(dir_, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    // A checkout under a folder only its owner may enter (as mktemp -d makes
    // one) keeps the binary from any other user: the exec fails (127).
    if (runAsNobody(dir_, {}).exitStatus() == 127) {
      GTEST_SKIP() << "user 'nobody' cannot reach the binary " << QV_BINARY_PATH
                   << " (a folder on its path is closed to other users)";
    }
  }

  Ended runAsNobody(const std::string& dir, const std::vector<std::string>& arguments) {
    const uid_t uid = uid_;
    const gid_t gid = gid_;
    return run(dir, arguments, {false, [uid, gid] {
                                  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
                                }});
  }

  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

TEST_F(RunsAsAnotherUser, APageThatMayBeWrittenWhereNoNewFileMayBeMadeIsWrittenInPlace) {
  struct Case {
    const char* label;
    fs::perms directory;
    bool pageExists;
    fs::perms page;
    bool written;
  } cases[] = {
      {"a writable page in a read-only directory", fs::perms(0555), true, fs::perms(0666), true},
      {"another user's writable page in a sticky directory", fs::perms(01777), true, fs::perms(0666), true},
      {"a missing page in a read-only directory cannot be made", fs::perms(0555), false, fs::perms::none, false},
      {"a read-only page in a writable directory stays", fs::perms(0777), true, fs::perms(0444), false},
  };
  const std::string expected = referencePage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string dir = dir_ + "/out";
    if (fs::exists(dir)) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(dir_ + "/pic.bmp", dir + "/pic.bmp");
    fs::permissions(dir + "/pic.bmp", fs::perms(0644));
    if (c.pageExists) {
      writeFile(dir + "/pic.html", "earlier page");
      fs::permissions(dir + "/pic.html", c.page);
    }
    fs::permissions(dir, c.directory);

    const Ended ended = runAsNobody(dir, {"-f", "pic.bmp"});
    ASSERT_NE(WIFEXITED(ended.waitStatus) ? WEXITSTATUS(ended.waitStatus) : 0, 126) << "could not become nobody";
    EXPECT_TRUE(ended.exitedWith1()) << ended.waitStatus;
    if (c.written) {
      EXPECT_NE(ended.console.find("processing...\ndone...\n"), std::string::npos) << ended.console;
      EXPECT_TRUE(qv::testing::sameBytes(readFile(dir + "/pic.html"), expected)) << "the page differs";
      struct stat page {};
      ASSERT_EQ(stat((dir + "/pic.html").c_str(), &page), 0);
      EXPECT_EQ(page.st_uid, 0u) << "the page is written in place, it stays root's file";
    } else {
      // Nothing a plain open could write: the run ends quietly, as it always did.
      EXPECT_EQ(ended.console.substr(ended.console.size() - 14), "processing...\n") << ended.console;
      if (c.pageExists) {
        EXPECT_TRUE(qv::testing::sameBytes(readFile(dir + "/pic.html"), "earlier page"));
      }
    }
    std::vector<std::string> names{"pic.bmp"};
    if (c.pageExists || c.written) names.push_back("pic.html");
    EXPECT_EQ(namesIn(dir), names);
  }
}

// The run's files while it writes a page of hundreds of megabytes, a noise
// picture of 4096 x 4096, made once for all the cases that cut such a run.
class BigPageRuns : public PageSafetyRuns {
 protected:
  static void SetUpTestSuite() {
    bigFolder_ = std::make_unique<qv::testing::ScratchFolder>();
    writeFile(bigFolder_->file("big.bmp"), noiseBitmap(4096, 4096));
  }
  static void TearDownTestSuite() { bigFolder_.reset(); }

  void SetUp() override {
    PageSafetyRuns::SetUp();
    fs::create_hard_link(bigFolder_->file("big.bmp"), dir_ + "/big.bmp");
    writeFile(dir_ + "/big.html", "earlier page");
  }

  // The size of the one file that is neither the bitmap nor the earlier page,
  // -1 while there is none.
  off_t temporarySize() const {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name == "big.bmp" || name == "big.html" || name == "pic.bmp") continue;
      struct stat about {};
      if (stat(entry.path().c_str(), &about) == 0) return about.st_size;
    }
    return -1;
  }

  // Waits until the temporary page exists and has grown since the last look:
  // the run is in the middle of writing. False when the run ended first.
  bool waitUntilWriting(pid_t pid) const {
    off_t last = -1;
    for (int look = 0; look < 60000; ++look) {
      const off_t size = temporarySize();
      if (last > 0 && size > last) return true;
      last = size;
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  static std::unique_ptr<qv::testing::ScratchFolder> bigFolder_;
};

std::unique_ptr<qv::testing::ScratchFolder> BigPageRuns::bigFolder_;

TEST_F(BigPageRuns, ASignalWhileThePageIsWrittenLeavesTheEarlierPageAndNoTemporary) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    const Running running = start(dir_, {"-f", "big.bmp"});
    ASSERT_GT(running.pid, 0) << "no run to signal";  // kill(-1) would signal every process
    ASSERT_TRUE(waitUntilWriting(running.pid)) << "the run ended before it could be cut";
    kill(running.pid, signalNumber);
    const Ended ended = finish(running);
    EXPECT_TRUE(WIFSIGNALED(ended.waitStatus) && WTERMSIG(ended.waitStatus) == signalNumber)
        << "wait status " << ended.waitStatus;
    EXPECT_EQ(ended.console.find("done..."), std::string::npos);
    EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"big.bmp", "big.html", "pic.bmp"}));
    EXPECT_TRUE(qv::testing::sameBytes(readFile(dir_ + "/big.html"), "earlier page"));
  }
}

TEST_F(BigPageRuns, AFileSizeLimitIsAFailedWrite) {
  const Ended ended =
      run(dir_, {"-f", "big.bmp"}, {false, [] {
                                      const rlimit oneMebibyte{1024 * 1024, 1024 * 1024};  // ulimit -f 1024
                                      setrlimit(RLIMIT_FSIZE, &oneMebibyte);
                                    }});
  EXPECT_TRUE(ended.exitedWith1()) << "wait status " << ended.waitStatus;
  EXPECT_NE(ended.console.find("processing...\nfailed to write html output!\n"), std::string::npos) << ended.console;
  EXPECT_EQ(ended.console.find("done..."), std::string::npos);
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"big.bmp", "big.html", "pic.bmp"}));
  EXPECT_TRUE(qv::testing::sameBytes(readFile(dir_ + "/big.html"), "earlier page"));
}

TEST_F(PageSafetyRuns, AClosedStandardOutputStillGetsThePage) {
  const std::string expected = referencePage("pic.bmp", {"-z"});
  const Ended ended = run(dir_, {"-f", "pic.bmp", "-z"}, {true, nullptr});
  EXPECT_TRUE(ended.exitedWith1()) << "wait status " << ended.waitStatus;
  EXPECT_TRUE(qv::testing::sameBytes(readFile(dir_ + "/pic.html"), expected)) << "the page differs";
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"pic.bmp", "pic.html"}));
}

}  // namespace
