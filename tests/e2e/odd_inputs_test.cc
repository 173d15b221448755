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
#include "support/byte_comparison.h"
#include "support/disk_files.h"
#include "support/product_line.h"
#include "support/program_runs.h"
#include "support/scratch_folder.h"

namespace {

// AddressSanitizer reserves more address space than an address-space limit
// of a run allows, so the runs under such a limit are left out there.
#if defined(__SANITIZE_ADDRESS__)
#define QV_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(QV_UNDER_ADDRESS_SANITIZER)
#define SKIP_UNDER_ADDRESS_SANITIZER() \
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER() static_cast<void>(0)
#endif

namespace fs = std::filesystem;
using qv::testing::bitmap24;
using qv::testing::kProductLine;
using qv::testing::readFile;
using qv::testing::writeFile;

struct Result {
  int status = -1;  // the exit status, 124 when the time ran out
  std::string console;
};

class OddInputs : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs the binary in the test's folder with the arguments (plain words),
  // after the shell commands of prefix, for at most 30 seconds, with the fast
  // clock preloaded and the library preload after it (when given).
  Result run(const std::string& prefix, const std::string& arguments, const std::string& preload = "") const {
    const std::string alsoPreloaded = preload.empty() ? "" : "env LD_PRELOAD=\"$LD_PRELOAD " + preload + "\" ";
    const std::string script = "cd '" + dir_ + "' && " + prefix + " timeout 30 " + qv::testing::withFastClock() +
                               alsoPreloaded + "'" + QV_BINARY_PATH + "' " + arguments + " > console.txt 2> errors.txt";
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

  const qv::testing::ScratchFolder scratch_;
  const std::string dir_ = scratch_.path();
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
  EXPECT_EQ(fromFifo.console, std::string(kProductLine) +
                                  "using block compression\n"
                                  "filename: piped.bmp\n"
                                  "bitmap loaded...\n"
                                  "html output name: fifo.html\n"
                                  "processing...\n"
                                  "done...\n");
  // The title is the input's name; the rest of the page is the same.
  std::string page = readFile(path("fifo.html"));
  const std::string title = "<title>piped.bmp</title>";
  ASSERT_NE(page.find(title), std::string::npos);
  page.replace(page.find(title), title.size(), "<title>pic.bmp</title>");
  EXPECT_TRUE(qv::testing::sameBytes(page, readFile(path("file.html"))));
}

// A 24-bit file whose header claims width x height pixels, followed by only
// a few bytes of pixel data (the reader repeats the last byte for the rest).
std::string claimingHeader(int32_t width, int32_t height) {
  qv::testing::HandMadeBitmap file;
  file.width = width;
  file.height = height;
  file.pixelData = {0x10, 0x20, 0x30, 0x00};
  const std::vector<uint8_t> bytes = file.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// The size counted against the picture limit takes each side as at least 1:
// a side of 0 still counts its rows or its tile columns, each of which would
// be written into the page. Above the limit the run ends at once, as for a
// pipe's pixel data that cannot be held; below it the page is drawn.
TEST_F(OddInputs, HeadersOfHugePicturesEndAtOnceAndLongRowsAreDrawn) {
  const struct {
    int32_t width, height;
    bool drawn;
  } cases[] = {
      // clang-format off
      {0, 2147483647, false},  // a page of 68 GB: a row start and end for each row
      {2147483647, 0, false},  // 38 million empty tiles
      {0, -2147483647, false},  // no rows on its page, but its rows count
      {-5, 2147483647, false},
      {1 << 15, (1 << 15) + 1, false},
      {70000, 1, true},
      {1, 70000, true},
  };
  // clang-format on
  const std::string head = std::string(kProductLine) + "filename: big.bmp\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    writeFile(path("big.bmp"), claimingHeader(c.width, c.height));
    const Result result = run("", "-f big.bmp");
    EXPECT_EQ(result.status, 1);
    if (!c.drawn) {
      EXPECT_EQ(result.console, head + "bitmap too large to load!\n");
      EXPECT_EQ(folder(), std::vector<std::string>{"big.bmp"});
      continue;
    }
    EXPECT_EQ(result.console, head + "bitmap loaded...\nhtml output name: big.html\nprocessing...\ndone...\n");
    const std::string page = readFile(path("big.html"));
    // Every pixel its own cell: one row of tiles, or one tile of single-pixel rows.
    size_t cells = 0;
    for (size_t at = page.find("<td width=1 bgcolor=#"); at != std::string::npos;
         at = page.find("<td width=1 bgcolor=#", at + 1)) {
      ++cells;
    }
    EXPECT_EQ(cells, 70000u);
    fs::remove(path("big.html"));
  }
}

// The most negative width a header can give is a picture without pixels:
// drawn as rows without cells, with no size counted from it overflowing
// (the sanitizer build of the binary stops at any signed overflow).
TEST_F(OddInputs, TheMostNegativeWidthIsDrawnAsRowsWithoutCells) {
  writeFile(path("big.bmp"), claimingHeader(INT32_MIN, 3));
  for (const char* options : {"-d", "-z -d", "-z -d -g 1 -x 2147483647", "-c -g 2"}) {
    SCOPED_TRACE(options);
    const Result result = run("", std::string("-f big.bmp ") + options);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.console.find("bitmap loaded...\n"), std::string::npos) << result.console;
    EXPECT_NE(result.console.find("processing...\ndone...\n"), std::string::npos) << result.console;
  }
  EXPECT_NE(readFile(path("big.html")).find("<div style=\"width:-2147483648px;height:3px;"), std::string::npos);
}

// A picture read from a pipe has its pixel data held in memory: pixel data
// the address space has no room for (here 16384 x 32768 at 24 bits, 1.5
// GiB, under a limit of about 1.2 GiB) ends the loading with its message
// and leaves no page behind. A file on a disk is read a band of rows at a
// time, so a picture whose pixel words would not fit (4096 x 16384, 256
// MiB, under a limit of about 200 MB) is drawn.
TEST_F(OddInputs, APipeHoldsOnlyTheBytesItGives) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  qv::testing::HandMadeBitmap rle8;
  rle8.width = rle8.height = 16384;
  rle8.depth = 8;
  rle8.compression = 1;
  rle8.palette = {0x000000, 0xFF0000};
  for (int row = 0; row < 4096; ++row) {
    rle8.pixelData.insert(rle8.pixelData.end(), {0xFF, 0x01, 0x00, 0x00});  // 255 of entry 1, the row's end
  }
  const std::vector<uint8_t> rle8Bytes = rle8.bytes();  // about 16 KB that could claim 1.1 GB of codes
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"24 bits, 1.5 GB of rows claimed, 4 bytes given", claimingHeader(16384, 32768)},
      {"RLE8, 16384 x 16384", std::string(rle8Bytes.begin(), rle8Bytes.end())},
  };
  ASSERT_EQ(std::system(("mkfifo '" + path("piped.bmp") + "'").c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path("pic.bmp"), c.bytes);
    // Block compression keeps the pages of these flat pictures small.
    const Result fromDisk = run("ulimit -v 1000000 &&", "-f pic.bmp -n disk.html -z");
    const Result fromPipe =
        run("(timeout 30 cat pic.bmp > piped.bmp &) && ulimit -v 1000000 &&", "-f piped.bmp -n pipe.html -z");
    EXPECT_EQ(fromPipe.status, 1);
    EXPECT_EQ(fromPipe.console, std::string(kProductLine) +
                                    "using block compression\n"
                                    "filename: piped.bmp\nbitmap loaded...\n"
                                    "html output name: pipe.html\nprocessing...\ndone...\n");
    std::string page = readFile(path("disk.html"));
    const size_t title = page.find("pic.bmp");
    ASSERT_NE(title, std::string::npos);
    EXPECT_TRUE(qv::testing::sameBytes(readFile(path("pipe.html")), page.replace(title, 7, "piped.bmp")));
  }
}

// A picture in a file on a disk is read where it lies, a band at a time:
// one whose decoded words would pass the address space is drawn.
TEST_F(OddInputs, ATallPictureOnADiskIsReadABandAtATime) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  writeFile(path("tall.bmp"), claimingHeader(4096, 16384));
  const Result banded = run("ulimit -v 200000 &&", "-f tall.bmp");
  EXPECT_EQ(banded.status, 1);
  EXPECT_EQ(banded.console, std::string(kProductLine) +
                                "filename: tall.bmp\nbitmap loaded...\n"
                                "html output name: tall.html\nprocessing...\ndone...\n");
  const std::string page = readFile(path("tall.html"));
  EXPECT_NE(page.find("<td width=1 bgcolor=#302010></td>"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 9), "\r\n</html>");
}

// Every allocation of the run that fails ends it with its message, leaves
// no temporary page and keeps an earlier page. Here the one band of a
// 16384 x 16384 picture of one tile (1 GiB) fits under the address-space
// limit, but the coverage of that tile with compression (256 MiB) does not.
TEST_F(OddInputs, ARunShortOfMemoryLeavesNoTemporaryPage) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  writeFile(path("big.bmp"), claimingHeader(16384, 16384));
  writeFile(path("big.html"), "earlier page");
  const Result result = run("ulimit -v 1300000 &&", "-f big.bmp -z -g 20000");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.console, std::string(kProductLine) +
                                "using block compression\n"
                                "block size 20000\n"
                                "filename: big.bmp\n"
                                "bitmap loaded...\n"
                                "html output name: big.html\n"
                                "processing...\n"
                                "failed to write html output!\n");
  EXPECT_TRUE(qv::testing::sameBytes(readFile(path("big.html")), "earlier page"));
  EXPECT_EQ(folder(), (std::vector<std::string>{"big.bmp", "big.html"}));
}

// A read that fails (an I/O error, preloaded: the bitmap's bytes from
// QV_FAILING_FROM on cannot be read) is no end of the file. In the headers,
// or in the pixel data as the load reads it once, the run ends as a failed
// load; in the pixel data of a file on a disk read again while the page is
// written (QV_FAILING_AFTER spares the load's read), as a failed write, the
// earlier page kept and no temporary page left. A pipe's pixel data is read
// at load only, so there it is a failed load.
TEST_F(OddInputs, AReadErrorIsNoEndOfTheFile) {
  std::vector<std::vector<uint32_t>> rows(300, std::vector<uint32_t>(300));
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) rows[y][x] = static_cast<uint32_t>(x * 0x010203 + y * 0x030201);
  }
  writeFile(path("pic.bmp"), bitmap24(rows));  // 270 054 bytes
  ASSERT_EQ(std::system(("mkfifo '" + path("piped.bmp") + "'").c_str()), 0);
  const std::string loadFailed = "failed to load bitmap!\n";
  const std::string writeFailed =
      "bitmap loaded...\nhtml output name: page.html\nprocessing...\n"
      "failed to write html output!\n";
  const struct {
    const char* what;
    bool pipe;
    const char* from;
    const char* bytes;
    const char* spared;  // positioned reads of them that still succeed
    const std::string& ending;
  } cases[] = {
      {"a file, in the headers", false, "20", "4", "0", loadFailed},
      {"a file, in the pixel data at load", false, "200000", "1", "0", loadFailed},
      {"a file, in mid-page", false, "200000", "1", "1", writeFailed},
      {"a file, from the middle of the pixel data on", false, "150000", "999999", "0", loadFailed},
      {"a pipe, in the headers", true, "20", "4", "0", loadFailed},
      {"a pipe, in the pixel data", true, "200000", "1", "0", loadFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path("page.html"), "earlier page");
    const std::string input = c.pipe ? "piped.bmp" : "pic.bmp";
    const std::string writer = c.pipe ? "(timeout 30 cat pic.bmp > piped.bmp &) && " : "";
    const Result result = run(writer + "QV_FAILING_FILE=" + input + " QV_FAILING_FROM=" + c.from +
                                  " QV_FAILING_BYTES=" + c.bytes + " QV_FAILING_AFTER=" + c.spared,
                              "-f " + input + " -n page.html", QV_FAILING_READS_PATH);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.console, std::string(kProductLine) + "filename: " + input + "\n" + c.ending);
    EXPECT_TRUE(readFile(path("page.html")) == "earlier page") << "the earlier page was replaced";
    EXPECT_EQ(folder(), (std::vector<std::string>{"page.html", "pic.bmp", "piped.bmp"}));
  }
}

}  // namespace
