// The serial write floor of a page: its exact size written from memory into
// a new file by one thread, in writes of a mebibyte, with the disk blocks
// reserved ahead as the page file reserves them (platform/block_reservation),
// then cut to its size and closed as a page is committed. No page writer can
// be faster than this on the same file system; bench/versus-copy divides the
// program's time by it.
//
//     write_floor BYTES PATH [PIECE | @PIECES]
//
// PIECE, the size of each write, is a mebibyte unless given (to see what
// writes of other sizes, off the mebibyte boundaries, cost). @PIECES names a
// file of write sizes, one a line, that add up to BYTES: the pieces in which
// a program wrote its page (bench/write_pieces.cc notes them), written here
// one after the other by one thread.
// PATH must not exist, and is left as written (for the caller to remove,
// outside the timing, as a page is left). Prints nothing;
// the exit status is 0 when every byte was written. bench/versus-copy
// compiles it (with block_reservation.cc) and times it as it times the
// program.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/block_reservation.h"

namespace {

constexpr size_t kDefaultWrite = size_t{1} << 20;
// As the page file: blocks are reserved only once the page is past this.
constexpr off_t kFirstReserving = off_t{1} << 20;

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The sizes of the writes: those of the file, or pieces of piece bytes.
std::vector<size_t> piecesOf(const char* given, off_t total) {
  std::vector<size_t> pieces;
  if (given != nullptr && given[0] == '@') {
    std::ifstream in(given + 1);
    off_t sum = 0;
    for (size_t size = 0; in >> size;) {
      if (size > 0) pieces.push_back(size);
      sum += static_cast<off_t>(size);
    }
    if (sum != total) pieces.clear();
    return pieces;
  }
  const size_t piece = given != nullptr ? static_cast<size_t>(std::strtoull(given, nullptr, 10)) : kDefaultWrite;
  if (piece == 0) return pieces;
  for (off_t written = 0; written < total; written += static_cast<off_t>(pieces.back())) {
    pieces.push_back(static_cast<size_t>(std::min<off_t>(total - written, static_cast<off_t>(piece))));
  }
  return pieces;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const off_t total = static_cast<off_t>(std::strtoll(argv[1], nullptr, 10));
  const std::vector<size_t> pieces = piecesOf(argc == 4 ? argv[3] : nullptr, total);
  if (pieces.empty() && total > 0) return 2;
  const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return 1;
  // Bytes of a page's kind, made once and in the cache as a stretch just
  // made is.
  std::vector<char> block(pieces.empty() ? 1 : *std::max_element(pieces.begin(), pieces.end()));
  for (size_t i = 0; i < block.size(); ++i) block[i] = "<td width=1 bgcolor=#3a7f09></td>\r\n"[i % 35];
  qv::BlockReservation reservation(fd, true);
  bool ok = true;
  off_t written = 0;
  for (size_t i = 0; ok && i < pieces.size(); ++i) {
    const size_t size = pieces[i];
    if (written + static_cast<off_t>(size) >= kFirstReserving) reservation.reachFor(written + static_cast<off_t>(size));
    ok = writeAll(fd, block.data(), size);
    written += static_cast<off_t>(size);
  }
  ok = reservation.giveBack(total) && ok;
  ok = ::close(fd) == 0 && ok;
  return ok ? 0 : 1;
}
