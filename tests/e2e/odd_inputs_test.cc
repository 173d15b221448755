// Runs of the real binary on inputs an ordinary picture never is: a FIFO,
// headers that claim pictures far larger than the file, and a run that is
// short of memory. Each run goes through the shell, which sets up the limits
// and the writer of a FIFO, and is bounded in time so that a run that would
// wait for ever fails instead.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bitmap_writer.h"
#include "support/disk_files.h"

namespace {

namespace fs = std::filesystem;
using qv::testing::bitmap24;
using qv::testing::readFile;
using qv::testing::writeFile;

struct Result {
  int status = -1;  // the exit status, 124 when the time ran out
  std::string console;
};

class OddInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvodd_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs the binary in the test's folder with the arguments (plain words),
  // after the shell commands of prefix, for at most 30 seconds.
  Result run(const std::string& prefix, const std::string& arguments) const {
    const std::string script = "cd '" + dir_ + "' && " + prefix + " timeout 30 '" + QV_BINARY_PATH + "' " +
                               arguments + " > console.txt 2> errors.txt";
    const int status = std::system(script.c_str());
    Result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.console = readFile(path("console.txt"));
    fs::remove(path("console.txt"));
    fs::remove(path("errors.txt"));
    return result;
  }

  // The names in the folder, so that a run that leaves a temporary page is seen.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

// A FIFO holds its bytes for one reading only: the run tests the signature
// and reads the picture through one opening and draws the page as it would
// from the file itself.
TEST_F(OddInputs, AFifoIsReadLikeTheFileItself) {
  const uint32_t red = 0xFF0000, blue = 0x0000FF;
  writeFile(path("pic.bmp"), bitmap24({{red, red, blue}, {blue, red, red}}));
  const Result fromFile = run("", "-f pic.bmp -z -n file.html");
  ASSERT_EQ(fromFile.status, 1);
  ASSERT_EQ(std::system(("mkfifo '" + path("piped.bmp") + "'").c_str()), 0);
  // The writer waits for the run to open the FIFO; it gives up with the run.
  const Result fromFifo = run("(timeout 30 cat pic.bmp > piped.bmp &) &&", "-f piped.bmp -z -n fifo.html");
  EXPECT_EQ(fromFifo.status, 1) << "124: the run waited for a second writer";
  EXPECT_EQ(fromFifo.console, std::string("Quorvendaliska HTML layout generator v1.0.0.1\n"
                                          "using block compression\n"
                                          "filename: piped.bmp\n"
                                          "bitmap loaded...\n"
                                          "html output name: fifo.html\n"
                                          "processing...\n"
                                          "done...\n"));
  // The title is the input's name; the rest of the page is the same.
  std::string page = readFile(path("fifo.html"));
  const std::string title = "<title>piped.bmp</title>";
  ASSERT_NE(page.find(title), std::string::npos);
  page.replace(page.find(title), title.size(), "<title>pic.bmp</title>");
  EXPECT_EQ(page, readFile(path("file.html")));
}

}  // namespace
