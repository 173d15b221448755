#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/byte_comparison.h"
#include "support/scratch_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for every test, so tests share no state through these
// members.
class PageFileTest : public ::testing::Test {
 protected:
  // Binary mode keeps CRs and zeros as they are. A file that cannot be opened gives an empty
  // string, not an error, so a missing page shows up as a difference from the expected bytes.
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Counts direct entries only; a link or a subdirectory counts as one. A temporary page left
  // behind would raise the number by one.
  size_t filesInDir() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  // Every name under the directory, its subdirectories' entries as "sub/name".
  std::vector<std::string> namesUnder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      // The relative name is worked out from the text of the paths alone. fs::relative would
      // resolve symlinks first and list a link under the name of its target.
      names.push_back(entry.path().lexically_relative(dir_).string());
    }
    // Directory iteration has no fixed order; sorting lets two listings be compared as vectors.
    std::sort(names.begin(), names.end());
    return names;
  }
  static bool isTemporaryName(const std::string& name) {
    // The whole string has to match, so the caller passes a bare name: ".qvabcdefgh.tmp" fits,
    // "pages/.qvabcdefgh.tmp" does not.
    return std::regex_match(name, std::regex(R"(\.qv[a-z]{8}\.tmp)"));
  }

  const testing::ScratchFolder scratch_;
  // Initialized from scratch_, so it must stay declared after it: members are initialized in the
  // order of their declaration.
  const fs::path dir_{scratch_.path()};
};

// Small writes and writes of megabytes (past the stretches that a long page
// reserves ahead) reach the file byte for byte: line feeds, CRs and zeros
// included, and not a byte past the last one written.
TEST_F(PageFileTest, BytesReachTheFileAsWritten) {
  std::string large(size_t{9} << 20, 'x');
  // 4093 leaves a remainder of 1 when divided by 4, so the positions 0, 4093, 8186 and 12279 pick
  // the indexes 0, 1, 2 and 3: line feed, CR, zero and '<' in turn, over the whole 9 MiB.
  for (size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>("\n\r\0<"[i % 4]);
  const std::string pieces[] = {"<html>\n<body", ">\r\n\nend\n", large, std::string(1, '\n'), large};
  const fs::path page = dir_ / "page.html";
  auto file = createPageFile(page.c_str());
  ASSERT_TRUE(file);
  std::string whole;
  for (const std::string& piece : pieces) {
    EXPECT_TRUE(file->write(piece.data(), piece.size()));
    whole += piece;
  }
  EXPECT_TRUE(file->commit());
  EXPECT_TRUE(testing::sameBytes(contents(page), whole)) << "the page's bytes differ";
  EXPECT_EQ(fs::file_size(page), whole.size());
  EXPECT_EQ(filesInDir(), 1u);
}

TEST_F(PageFileTest, AnUncommittedPageLeavesTheEarlierOneAndNoTrace) {
  const fs::path page = dir_ / "page.html";
  std::ofstream(page) << "earlier";
  {
    // The inner block ends the page's life without a commit. The checks have to come after it,
    // because the temporary file is there as long as the page object is.
    auto file = createPageFile(page.c_str());
    ASSERT_TRUE(file);
    file->write("new\n", 4);
  }
  EXPECT_TRUE(testing::sameBytes(contents(page), "earlier"));
  EXPECT_EQ(filesInDir(), 1u);
}

TEST_F(PageFileTest, ACommitReplacesTheEarlierPage) {
  const fs::path page = dir_ / "page.html";
  std::ofstream(page) << "earlier";
  auto file = createPageFile(page.c_str());
  ASSERT_TRUE(file);
  file->write("new", 3);
  EXPECT_TRUE(file->commit());
  EXPECT_TRUE(testing::sameBytes(contents(page), "new"));
}

TEST_F(PageFileTest, TheTemporaryPageHasAShortNameOfItsOwnBesideTheLongestPageName) {
  // A page name of the longest length the file system takes leaves no room
  // for anything added to it.
  const std::string name = std::string(250, 'p') + ".html";
  // 250 letters and the five characters of ".html" make 255, so a temporary name formed by adding
  // a suffix to the page's name could not be created.
  const fs::path page = dir_ / name;
  auto file = createPageFile(page.c_str());
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("page\n", 5));
  // Listed before the commit: the single entry must be the temporary page, as the page's own name
  // may not appear until the move.
  const std::vector<std::string> whileWriting = namesUnder();
  ASSERT_EQ(whileWriting.size(), 1u);
  EXPECT_TRUE(isTemporaryName(whileWriting[0])) << whileWriting[0];
  EXPECT_TRUE(file->commit());
  EXPECT_EQ(namesUnder(), std::vector<std::string>{name});
  EXPECT_TRUE(testing::sameBytes(contents(page), "page\n"));
}

TEST_F(PageFileTest, ATemporaryNameThatExistsIsDrawnAgainAndTheFileThereKept) {
  const fs::path page = dir_ / "page.html";
  std::ofstream(dir_ / ".qvaaaaaaaa.tmp") << "someone else's";
  // The first two draws meet the file created above and the third is free, which is why exactly
  // three draws are expected.
  std::vector<std::string> draws = {"aaaaaaaa", "aaaaaaaa", "bbbbbbbb"};
  size_t drawn = 0;
  auto file = createPageFile(page.c_str(), [&] { return draws[drawn++]; });
  ASSERT_TRUE(file);
  EXPECT_EQ(drawn, 3u);
  EXPECT_TRUE(fs::exists(dir_ / ".qvbbbbbbbb.tmp"));
  file->write("new", 3);
  EXPECT_TRUE(file->commit());
  EXPECT_TRUE(testing::sameBytes(contents(page), "new"));
  EXPECT_TRUE(testing::sameBytes(contents(dir_ / ".qvaaaaaaaa.tmp"), "someone else's"));
  EXPECT_EQ(filesInDir(), 2u);
}

TEST_F(PageFileTest, WhenEveryTemporaryNameIsTakenThePageIsWrittenInPlace) {
  const fs::path page = dir_ / "page.html";
  // The old text is longer than the new on purpose: were the page not cut to nothing before being
  // written in place, the old tail would follow "new\n".
  std::ofstream(page) << "earlier page, longer than the new one";
  std::ofstream(dir_ / ".qvaaaaaaaa.tmp") << "someone else's";
  // This source never yields a free name, so createPageFile() has to give up drawing after a
  // limited number of tries and open the page itself.
  auto file = createPageFile(page.c_str(), [] { return std::string("aaaaaaaa"); });
  ASSERT_TRUE(file);
  file->write("new\n", 4);
  EXPECT_TRUE(file->commit());
  EXPECT_TRUE(testing::sameBytes(contents(page), "new\n"));
  EXPECT_TRUE(testing::sameBytes(contents(dir_ / ".qvaaaaaaaa.tmp"), "someone else's"));
  EXPECT_EQ(filesInDir(), 2u);
}

TEST_F(PageFileTest, ALinkedPageReplacesTheFileAtTheEndOfTheLinksAndTheLinksStay) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    std::string page;                                        // the path given
    std::string target;                                      // the file that gets the page
    bool targetExists;
  } cases[] = {
      // clang-format off
      {"a relative link in the same directory", {{"page.html", "target.html"}}, "page.html", "target.html", true},
      {"a link into another directory", {{"page.html", "pages/target.html"}}, "page.html", "pages/target.html", true},
      {"a chain of links, each read from its own directory",
       {{"page.html", "links/second.html"}, {"links/second.html", "../pages/target.html"}},
       "page.html", "pages/target.html", true},
      {"a link whose target does not exist yet", {{"page.html", "pages/new.html"}}, "page.html", "pages/new.html",
       false},
      {"an absolute link", {{"links/page.html", "@/pages/target.html"}}, "links/page.html", "pages/target.html",
       true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes the scratch directory itself as well; the next line creates it again along with
    // "pages", so every case starts from an empty tree.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "pages");
    fs::create_directories(dir_ / "links");
    if (c.targetExists) std::ofstream(dir_ / c.target) << "earlier";
    for (const auto& [name, to] : c.links) {
      // A leading '@' stands for the scratch directory, whose path is known only at run time:
      // "@/pages/target.html" becomes that path followed by "/pages/target.html". Other targets
      // are stored as written, so "../pages/target.html" in links/second.html leads to
      // pages/target.html only when read from links.
      fs::create_symlink(to[0] == '@' ? (dir_.string() + to.substr(1)) : to, dir_ / name);
    }
    // Taken after the links are made and before the page is opened, so that the listing after the
    // commit may differ only by a target that did not exist.
    const std::vector<std::string> before = namesUnder();
    auto file = createPageFile((dir_ / c.page).c_str());
    ASSERT_TRUE(file);
    file->write("new", 3);
    // The temporary page lies beside the target, so that it can be moved over it.
    bool besideTarget = false;
    for (const auto& entry : fs::directory_iterator((dir_ / c.target).parent_path())) {
      besideTarget = besideTarget || isTemporaryName(entry.path().filename().string());
    }
    EXPECT_TRUE(besideTarget);
    EXPECT_TRUE(file->commit());
    for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(dir_ / link.first)) << link.first;
    // symlink_status does not follow links, so this fails if the target's name has itself become a
    // link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / c.target)));
    EXPECT_TRUE(testing::sameBytes(contents(dir_ / c.target), "new"));
    std::vector<std::string> after = before;
    if (!c.targetExists) {
      after.push_back(c.target);
      std::sort(after.begin(), after.end());
    }
    EXPECT_EQ(namesUnder(), after);
  }
}

// The file that a link's missing end will be is made only when the page is
// moved there: a page that fails before leaves the link as it was.
TEST_F(PageFileTest, ALinkWhoseEndIsMissingStaysSoWhenThePageFails) {
  fs::create_directories(dir_ / "pages");
  fs::create_symlink("pages/new.html", dir_ / "page.html");
  const std::vector<std::string> before = namesUnder();
  {
    auto file = createPageFile((dir_ / "page.html").c_str());
    ASSERT_TRUE(file);
    EXPECT_FALSE(fs::exists(dir_ / "pages" / "new.html"));
    file->write("new", 3);
    file->discard();
    EXPECT_FALSE(file->commit());
  }
  EXPECT_EQ(namesUnder(), before);
}

TEST_F(PageFileTest, ALoopOfLinksCannotBeOpenedAndStays) {
  fs::create_symlink("second.html", dir_ / "page.html");
  fs::create_symlink("page.html", dir_ / "second.html");
  // With no file at the end of the links there is nothing to replace; opening has to fail rather
  // than put a page over one of the links.
  EXPECT_FALSE(createPageFile((dir_ / "page.html").c_str()));
  EXPECT_TRUE(fs::is_symlink(dir_ / "page.html"));
  EXPECT_EQ(filesInDir(), 2u);
}

TEST_F(PageFileTest, OtherHardLinksOfAnEarlierPageKeepTheEarlierPage) {
  const fs::path page = dir_ / "page.html";
  std::ofstream(page) << "earlier";
  // Both names now lead to one file. Moving a new file over page.html changes only that name,
  // whereas writing in place would change what other.html shows too.
  fs::create_hard_link(page, dir_ / "other.html");
  auto file = createPageFile(page.c_str());
  ASSERT_TRUE(file);
  file->write("new", 3);
  EXPECT_TRUE(file->commit());
  EXPECT_TRUE(testing::sameBytes(contents(page), "new"));
  EXPECT_TRUE(testing::sameBytes(contents(dir_ / "other.html"), "earlier"));
}

TEST_F(PageFileTest, AMissingDirectoryCannotBeOpened) {
  EXPECT_FALSE(createPageFile((dir_ / "missing" / "page.html").c_str()));
  // The directory exists but cannot be a page, so it is refused like the missing one.
  EXPECT_FALSE(createPageFile(dir_.c_str()));
}

TEST_F(PageFileTest, AFullDeviceIsAWriteFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto file = createPageFile("/dev/full");
  ASSERT_TRUE(file);
  const std::string text(3 << 20, 'x');
  // The result is left unchecked because a failure may show here or only later; what counts is
  // that commit() reports it in either case.
  file->write(text.data(), text.size());
  EXPECT_FALSE(file->commit());
}

TEST_F(PageFileTest, SameFileSeesThroughOtherSpellings) {
  const fs::path picture = dir_ / "pic.bmp";
  std::ofstream(picture) << "BM";
  const std::string other = dir_.string() + "/./pic.bmp";
  EXPECT_TRUE(isSameFile(picture.c_str(), other.c_str()));
  // pic.html was never created: a path that names no file is the same as none.
  EXPECT_FALSE(isSameFile(picture.c_str(), (dir_ / "pic.html").c_str()));
}

// Where a file system gives one file two identities, the bitmap is still
// known by its bytes: another regular file of its size and bytes is taken
// for it. One byte or one size apart, a FIFO, or an empty file are not; the
// FIFO is not waited on.
TEST_F(PageFileTest, SameFileKnowsAFileByItsBytes) {
  const fs::path picture = dir_ / "pic.bmp";
  std::string bytes(3 << 20, 'x');  // past one piece of the comparison
  bytes[0] = 'B';
  bytes[1] = 'M';
  const auto withByte = [&](size_t at, char value) {
    std::string other = bytes;
    other[at] = value;
    return other;
  };
  std::ofstream(picture, std::ios::binary) << bytes;
  ASSERT_EQ(::mkfifo((dir_ / "fifo.bmp").c_str(), 0600), 0);
  std::ofstream(dir_ / "empty.bmp").close();
  std::ofstream(dir_ / "empty2.bmp").close();
  const struct {
    const char* what;
    std::string other;  // the other file's bytes; none for the FIFO
    bool same;
  } cases[] = {
      {"a copy", bytes, true},
      {"its last byte apart", withByte(bytes.size() - 1, 'E'), false},
      {"its first byte apart", withByte(0, 'C'), false},
      {"a byte shorter", bytes.substr(0, bytes.size() - 1), false},
  };
  for (const auto& c : cases) {
    std::ofstream(dir_ / "other.bmp", std::ios::binary | std::ios::trunc) << c.other;
    EXPECT_EQ(isSameFile(picture.c_str(), (dir_ / "other.bmp").c_str()), c.same) << c.what;
    EXPECT_EQ(isSameFile((dir_ / "other.bmp").c_str(), picture.c_str()), c.same) << c.what;
  }
  EXPECT_FALSE(isSameFile(picture.c_str(), (dir_ / "fifo.bmp").c_str()));
  EXPECT_FALSE(isSameFile((dir_ / "empty.bmp").c_str(), (dir_ / "empty2.bmp").c_str()));
}

// A copy on another file system (tmpfs, with no overlay between the two) is
// another file: it is not read to be compared, as a page there, whatever its
// bytes, can never be the bitmap.
TEST_F(PageFileTest, SameFileReadsNoFileOnAnotherFileSystem) {
  char made[] = "/dev/shm/qv-same-XXXXXX";
  if (::mkdtemp(made) == nullptr) GTEST_SKIP() << "no folder can be made in /dev/shm";
  const struct Removed {
    fs::path path;
    ~Removed() { fs::remove_all(path); }
  } elsewhere{made};
  struct stat here {}, there {};
  ASSERT_EQ(::stat(dir_.c_str(), &here), 0);
  ASSERT_EQ(::stat(made, &there), 0);
  if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is the file system of " << dir_;
  const std::string bytes = "BM" + std::string(5000, 'x');
  std::ofstream(dir_ / "pic.bmp", std::ios::binary) << bytes;
  std::ofstream(dir_ / "copy.bmp", std::ios::binary) << bytes;
  std::ofstream(elsewhere.path / "copy.bmp", std::ios::binary) << bytes;
  EXPECT_TRUE(isSameFile((dir_ / "pic.bmp").c_str(), (dir_ / "copy.bmp").c_str()));
  EXPECT_FALSE(isSameFile((dir_ / "pic.bmp").c_str(), (elsewhere.path / "copy.bmp").c_str()));
  EXPECT_FALSE(isSameFile((elsewhere.path / "copy.bmp").c_str(), (dir_ / "pic.bmp").c_str()));
}

// A page whose picture changed under it is void: a temporary page goes and
// the earlier page stays; a page written in place (no temporary name could
// be had) is cut to nothing, never left whole looking.
TEST_F(PageFileTest, ADiscardedPageLeavesNoWholeLookingPage) {
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "through a temporary page");
    const fs::path page = dir_ / "page.html";
    std::ofstream(page) << "earlier page";
    if (inPlace) std::ofstream(dir_ / ".qvaaaaaaaa.tmp") << "someone else's";
    auto file = createPageFile(page.c_str(), [] { return std::string("aaaaaaaa"); });
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->write("<html>\n", 7));
    file->discard();
    EXPECT_FALSE(file->write("</html>\n", 8));
    file.reset();
    EXPECT_TRUE(testing::sameBytes(contents(page), inPlace ? "" : "earlier page"));
    EXPECT_EQ(filesInDir(), inPlace ? 2u : 1u);
    fs::remove(dir_ / ".qvaaaaaaaa.tmp");
  }
}

TEST_F(PageFileTest, ReaderGivesTheFileFrontToBack) {
  const fs::path picture = dir_ / "pic.bmp";
  std::ofstream(picture, std::ios::binary) << "BM0123";
  auto reader = openFileForReading(picture.c_str());
  ASSERT_TRUE(reader);
  uint8_t bytes[10] = {};
  EXPECT_EQ(reader->read(bytes, 2).count, 2u);
  // Asks for 10 bytes with 4 of the 6 left. A short count without the failed flag is how the end
  // of the file is told.
  const ReadResult rest = reader->read(bytes, 10);
  EXPECT_EQ(rest.count, 4u);
  EXPECT_FALSE(rest.failed) << "the end of the file is no read error";
  EXPECT_EQ(reader->read(bytes, 10).count, 0u);
  const RandomAccessFile* anywhere = reader->randomAccess();
  ASSERT_NE(anywhere, nullptr);
  // Offset 4 of a 6-byte file leaves 2 bytes. The offset 100 below lies past the end, which also
  // counts as the end and not as an error.
  const ReadResult tail = anywhere->readAt(4, bytes, 10);
  EXPECT_EQ(tail.count, 2u);
  EXPECT_FALSE(tail.failed);
  EXPECT_FALSE(anywhere->readAt(100, bytes, 10).failed);
  EXPECT_FALSE(openFileForReading((dir_ / "missing.bmp").c_str()));
}

// What may happen to a bitmap while the questions wait, and whether the open
// file tells it by its size and modification time. A change of its record
// alone (permissions, links, names) changes no byte and is not told; nor is
// a rewrite whose times were put back, which the reader's digests of the
// bytes catch. Reading it changes nothing.
TEST_F(PageFileTest, AnOpenBitmapTellsWhetherItsSizeOrModificationTimeChanged) {
  const fs::path picture = dir_ / "pic.bmp";
  const fs::path other = dir_ / "other.bmp";
  const std::string bytes = "BM0123456789";
  struct Case {
    const char* what;
    std::function<void()> change;
    bool stillAsOpened;
  } cases[] = {
      {"read", [&] { (void)contents(picture); }, true},
      {"rewritten, same size", [&] { std::ofstream(picture, std::ios::binary) << "BM9876543210"; }, false},
      {"emptied", [&] { fs::resize_file(picture, 0); }, false},
      {"appended to", [&] { std::ofstream(picture, std::ios::binary | std::ios::app) << "more"; }, false},
      {"rewritten, then its time stamps put back",
       [&] {
         struct stat before {};
         ASSERT_EQ(::stat(picture.c_str(), &before), 0);
         std::ofstream(picture, std::ios::binary | std::ios::in) << "BX";
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, picture.c_str(), times, 0), 0);
       },
       true},
      {"made read-only", [&] { fs::permissions(picture, fs::perms::owner_read); }, true},
      {"given a new access time",
       [&] {
         const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
         ASSERT_EQ(::utimensat(AT_FDCWD, picture.c_str(), times, 0), 0);
       },
       true},
      {"given a second name", [&] { fs::create_hard_link(picture, other); }, true},
      {"renamed over",
       [&] {
         std::ofstream(other, std::ios::binary) << bytes;
         fs::rename(other, picture);
       },
       true},
      {"deleted", [&] { fs::remove(picture); }, true},
  };
  for (const Case& c : cases) {
    std::ofstream(picture, std::ios::binary | std::ios::trunc) << bytes;
    auto reader = openFileForReading(picture.c_str());
    ASSERT_TRUE(reader);
    const RandomAccessFile* file = reader->randomAccess();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->stillAsOpened()) << c.what;
    // Time stamps may be as coarse as a tick of the system's clock: the
    // change comes a few ticks after the opening, as any real one does.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    c.change();
    EXPECT_EQ(file->stillAsOpened(), c.stillAsOpened) << c.what;
    fs::remove(picture);
    fs::remove(other);
  }
}

// Files under /proc give their size as 0 and make their bytes when read: such
// a file is read front to back, as a pipe is, never at offsets of a file that
// claims to hold nothing.
TEST_F(PageFileTest, AFileOfReportedSizeZeroIsReadAsAStream) {
  struct stat status {};
  ASSERT_EQ(::stat("/proc/self/status", &status), 0);
  ASSERT_TRUE(S_ISREG(status.st_mode) && status.st_size == 0) << "/proc/self/status has a size here";
  auto reader = openFileForReading("/proc/self/status");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->randomAccess(), nullptr);
  uint8_t bytes[6] = {};
  // Five bytes are read into an array of six zeros, so the last one ends the string for the
  // comparison below.
  ASSERT_EQ(reader->read(bytes, 5).count, 5u);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes), "Name:");

  const fs::path picture = dir_ / "pic.bmp";
  std::ofstream(picture, std::ios::binary) << "BM0123";
  // The counterpart: a file on disk with a size above 0 does offer random access, and reports its
  // 6 bytes.
  auto onDisk = openFileForReading(picture.c_str());
  ASSERT_TRUE(onDisk && onDisk->randomAccess());
  EXPECT_EQ(onDisk->randomAccess()->size(), 6u);
}

// A read that the system refuses (here a directory's, EISDIR) is a read
// error, not the end of the file.
TEST_F(PageFileTest, ReaderTellsAReadErrorFromTheEnd) {
  auto reader = openFileForReading(dir_.c_str());
  ASSERT_TRUE(reader);
  uint8_t bytes[10] = {};
  const ReadResult got = reader->read(bytes, 10);
  // The count is 0 at the end of a file as well, so only the failed flag tells the two apart.
  EXPECT_EQ(got.count, 0u);
  EXPECT_TRUE(got.failed);
}

}  // namespace
}  // namespace qv
