// Runs of the real binary in a temporary directory: the page bytes and the
// console transcript of whole command lines.
#include <gtest/gtest.h>

#include <cstdio>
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

namespace fs = std::filesystem;
using qv::testing::bitmap24;
using qv::testing::kProductLine;
using qv::testing::readFile;
using qv::testing::writeFile;

// Runs the binary in dir with the arguments and collects its standard output.
qv::testing::Ended runBinary(const std::string& dir, const std::vector<std::string>& arguments) {
  return qv::testing::runBinary(QV_BINARY_PATH, dir, arguments);
}

std::string golden(const std::string& name) { return readFile(std::string(QV_GOLDEN_DIR) + "/" + name); }

// GoogleTest builds a new fixture for each test, so each has its own ScratchFolder object, and
// SetUp writes the small pictures before the test body starts.
class CommandLineRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    const uint32_t red = 0xFF0000, blue = 0x0000FF, white = 0xFFFFFF, green = 0x00FF00;
    writeFile(dir_ + "/table.bmp", bitmap24({{red, red, blue}, {red, red, blue}, {red, red, blue}}));
    writeFile(dir_ + "/css.bmp", bitmap24({{red, white, white}, {blue, blue, blue}}));
    writeFile(dir_ + "/flat.bmp", bitmap24({{green, green, green}, {green, green, green}, {green, green, green}}));
    // With "-g 1" each pixel is a tile of its own: two.bmp gives two tiles side by side, tall.bmp
    // two tiles one above the other, and four.bmp both.
    writeFile(dir_ + "/two.bmp", bitmap24({{white, red}}));
    writeFile(dir_ + "/tall.bmp", bitmap24({{red}, {blue}}));
    writeFile(dir_ + "/four.bmp", bitmap24({{white, red}, {green, blue}}));
  }

  const qv::testing::ScratchFolder scratch_;
  // Members are initialised in the order they are declared, so scratch_ has to stay above dir_,
  // which takes its path from it.
  const std::string dir_ = scratch_.path();
};

TEST_F(CommandLineRuns, WriteThePagesByteForByte) {
  struct Case {
    std::vector<std::string> arguments;
    std::string page;
    std::string golden;
  } cases[] = {
      {{"-f", "table.bmp", "-z", "-d"}, "table.html", "table-example.html"},
      {{"-f", "table.bmp", "-z"}, "table.html", "table-example-no-fix.html"},
      {{"-f", "css.bmp", "-c", "-x", "2", "-k"}, "css.html", "css-example.html"},
      {{"-f", "flat.bmp", "-z"}, "flat.html", "flat-compressed.html"},
      {{"-f", "flat.bmp", "-z", "-d"}, "flat.html", "flat-compressed-fix.html"},
      {{"-f", "two.bmp", "-g", "1", "-k"}, "two.html", "tiled-row.html"},
      {{"-f", "two.bmp", "-g", "1", "-k", "-t"}, "two.html", "tiled-row-omit-returns.html"},
      {{"-f", "tall.bmp", "-g", "1", "-x", "2", "-n", "column.htm"}, "column.htm", "tiled-column.html"},
      // Tiles of a CSS page float side by side; a clearing division starts each later tile row.
      {{"-f", "four.bmp", "-c", "-g", "1", "-k"}, "four.html", "tiled-css.html"},
  };
  for (const Case& c : cases) {
    // Several cases write the same page name, such as table.html twice. Without the removal, a run
    // that wrote nothing would be compared with the page of the case before it.
    fs::remove(dir_ + "/" + c.page);
    const auto result = runBinary(dir_, c.arguments);
    // A run that draws its page in full ends with status 1 here, so a plain check for 0 would
    // fail; the comparison of the bytes below shows whether the page is right.
    EXPECT_EQ(result.exitStatus(), 1) << c.golden;
    EXPECT_TRUE(qv::testing::sameBytes(readFile(dir_ + "/" + c.page), golden(c.golden))) << c.golden;
  }
}

TEST_F(CommandLineRuns, PrintTheTranscript) {
  const auto result = runBinary(dir_, {"-f", "table.bmp", "-x", "3", "-z", "-d", "-b", "ff0000", "-a", "-w", "2"});
  EXPECT_EQ(result.exitStatus(), 1);
  EXPECT_EQ(result.console, std::string(kProductLine) +
                                "scale x3\n"
                                "using block compression\n"
                                "doing DOCTYPE fix\n"
                                "using background color ff0000\n"
                                "generate full header\n"
                                "minimum block width 2\n"
                                "filename: table.bmp\n"
                                "bitmap loaded...\n"
                                "html output name: table.html\n"
                                "processing...\n"
                                "done...\n");
  const std::string page = readFile(dir_ + "/table.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"", 0), 0u);
  // Red is the background: its cells carry no colour; scale 3 widens every cell.
  EXPECT_NE(page.find("<td width=6 colspan=2 rowspan=2></td>\r\n"), std::string::npos) << page;
  EXPECT_NE(page.find("<td width=3 bgcolor=#0000ff></td>\r\n"), std::string::npos);
}

TEST_F(CommandLineRuns, FilterColourAndMinimumWidth) {
  // Only runs of the filter colour grow downwards, and only runs wider than "-w" less one.
  const uint32_t red = 0xFF0000, blue = 0x0000FF;
  writeFile(dir_ + "/mix.bmp",
            bitmap24({{red, red, blue, blue}, {red, red, blue, blue}, {red, red, blue, blue}, {red, red, blue, blue}}));
  runBinary(dir_, {"-f", "mix.bmp", "-v", "0000ff"});
  std::string page = readFile(dir_ + "/mix.html");
  // The pattern has bgcolor directly after colspan, so a red cell with a rowspan between them
  // would not match. Red is not the filter colour and must stay one row high.
  EXPECT_NE(page.find("<td width=2 colspan=2 bgcolor=#ff0000></td>"), std::string::npos) << page;
  EXPECT_NE(page.find("<td width=2 colspan=2 rowspan=3 bgcolor=#0000ff></td>"), std::string::npos) << page;
  // Each run in the picture is 2 pixels wide, so a minimum of 3 keeps all of them from growing,
  // even with compression on. This run writes mix.html again, which is why the page of the first
  // run is read and checked before it.
  runBinary(dir_, {"-f", "mix.bmp", "-z", "-w", "3"});
  page = readFile(dir_ + "/mix.html");
  EXPECT_EQ(page.find("rowspan"), std::string::npos) << page;
}

TEST_F(CommandLineRuns, ABigPageEndsEveryLineInCrLf) {
  // Megabytes of page: many writes of the page file, line feeds at every
  // offset of them, lines of three lengths (white is left out with "-k"),
  // the double line feed of a CSS page. No two neighbours alike.
  const int width = 600, height = 400;
  // A step to the right adds 3 to the sum and a step down adds 5, neither a multiple of 7, so two
  // white pixels never touch. The mask 0x7FFFFF clears the top bit of the other colours, so none
  // of them can turn out as 0xFFFFFF and be taken for white.
  const auto colourAt = [](int x, int y) -> uint32_t {
    return (x * 3 + y * 5) % 7 == 0 ? 0xFFFFFF : static_cast<uint32_t>(x * 7919 + y * 104729) & 0x7FFFFF;
  };
  std::vector<std::vector<uint32_t>> rows(height, std::vector<uint32_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) rows[y][x] = colourAt(x, y);
  }
  writeFile(dir_ + "/wide.bmp", bitmap24(rows));
  const auto digits = [](uint32_t colour) {
    // Six digits and the terminator take 7 bytes, which fits because colourAt gives no word above
    // 0xFFFFFF.
    char text[8];
    std::snprintf(text, sizeof text, "%.6x", colour);
    return std::string(text);
  };
  // The expected pages are put together with plain line feeds and converted once at the end, so
  // each line feed of the page, the doubled ones too, is expected as its own CR LF.
  const auto crLf = [](const std::string& text) {
    std::string file;
    for (char c : text) file += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return file;
  };
  const std::string head = "<html>\n<head><title>wide.bmp</title></head>\n<body>\n";
  const std::string size = std::to_string(width);

  std::string table = head + "<table width=" + size + " height=" + std::to_string(height) +
                      " bgcolor=#ffffff cellpadding=0 cellspacing=0>\n";
  std::string css = head + "<div style=\"width:" + size + "px;height:" + std::to_string(height) +
                    "px;background:#fff;color:#000;font-size:1px;line-height:1px;padding:0;margin:0 auto\">\n\n";
  for (int y = 0; y < height; ++y) {
    table += "<tr width=" + size + " height=1>\n";
    for (int x = 0; x < width; ++x) {
      // The colour comes from the same function that filled the bitmap, so picture and expected
      // page stay in step when the pattern is changed.
      const uint32_t colour = colourAt(x, y);
      const bool white = colour == 0xFFFFFF;
      table += white ? "<td width=1></td>\n" : "<td width=1 bgcolor=#" + digits(colour) + "></td>\n";
      css += white ? std::string("<div style=\"float:left;height:1px;width:1px\">.</div>\n")
                   : "<div style=\"float:left;height:1px;width:1px;background:#" + digits(colour) + "\">.</div>\n";
    }
    table += "</tr>\n";
  }
  table += "</table>\n</body>\n</html>";
  css += "\n</div>\n</body>\n</html>";

  // A tile size of 1000 is larger than both 600 and 400, so the whole picture is one tile and the
  // expected text needs no tile joins.
  EXPECT_EQ(runBinary(dir_, {"-f", "wide.bmp", "-k", "-g", "1000"}).exitStatus(), 1);
  // The table page is read now because the CSS run below writes to the same wide.html.
  const std::string tablePage = readFile(dir_ + "/wide.html");
  // Guards the point of the test: 240,000 cells of 35 bytes, or 19 for white, make nearly 8
  // million bytes. A smaller picture could pass the comparison without the many writes.
  EXPECT_GT(tablePage.size(), size_t{4} << 20);
  EXPECT_TRUE(qv::testing::sameBytes(tablePage, crLf(table))) << "the table page differs";
  EXPECT_EQ(runBinary(dir_, {"-f", "wide.bmp", "-c", "-k", "-g", "1000"}).exitStatus(), 1);
  EXPECT_TRUE(qv::testing::sameBytes(readFile(dir_ + "/wide.html"), crLf(css))) << "the CSS page differs";
}

TEST_F(CommandLineRuns, AFullDiskLeavesTheEarlierPage) {
  // A file-size limit makes the page's file system run out of room part way.
  std::vector<std::vector<uint32_t>> rows(200, std::vector<uint32_t>(200));
  for (int y = 0; y < 200; ++y) {
    // Neighbours differ in colour, so even "-z" finds no equal pixels to join and the page grows
    // far beyond the limit set below.
    for (int x = 0; x < 200; ++x) rows[y][x] = static_cast<uint32_t>(x * 7919 + y * 104729) & 0xFFFFFF;
  }
  writeFile(dir_ + "/big.bmp", bitmap24(rows));
  writeFile(dir_ + "/big.html", "earlier page");
  // Ignoring SIGXFSZ, which exec passes on to the binary, makes a write over the limit fail with
  // an error instead of killing the process. POSIX counts "ulimit -f" in blocks of 512 bytes, so
  // 64 of them are 32 KiB. The limit holds in this shell only, not in the test, which has already
  // written its picture.
  const std::string script =
      "trap '' XFSZ; ulimit -f 64; cd '" + dir_ + "' && exec '" + QV_BINARY_PATH + "' -f big.bmp -z > console.txt";
  // Only a shell that could not be started gives -1; how the run itself went is read from
  // console.txt.
  ASSERT_NE(std::system(script.c_str()), -1);
  const std::string console = readFile(dir_ + "/console.txt");
  EXPECT_NE(console.find("processing...\nfailed to write html output!\n"), std::string::npos) << console;
  EXPECT_EQ(console.find("done..."), std::string::npos);
  EXPECT_TRUE(qv::testing::sameBytes(readFile(dir_ + "/big.html"), "earlier page"));
  // The failed run must not leave its part-written page in the folder either, looked for here by
  // ".tmp" in the path.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

}  // namespace
