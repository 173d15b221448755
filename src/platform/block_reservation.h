// The file-system allocation policy of a long page on POSIX systems.
#pragma once

#include <sys/types.h>

namespace qv {

// A page may pass 2 GiB: its offsets are 64-bit on every target (32-bit
// targets build with _FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) >= 8, "64-bit file offsets are needed");

// A long page has its disk blocks reserved ahead of the writes, a growing
// stretch at a time (8 MiB, doubling up to 256 MiB), so that the file system
// allocates them in a few large pieces instead of block by block as the
// writes first reach them; on ext4 that makes writing a page about a third
// cheaper (on tmpfs it would cost a third more, so only ext4 does it). The
// file's size still grows with the writes alone. Where blocks cannot be
// reserved (no room) the writes go on without.
class BlockReservation {
 public:
  // Reserves for fd only when wanted and the file lies on ext4.
  BlockReservation(int fd, bool wanted);

  // Before a write that takes the file to end bytes.
  void reachFor(off_t end);

  // Gives back what was reserved past size, the file's final size (cutting
  // a file to its own size does that on ext4). False when that failed.
  bool giveBack(off_t size);

 private:
  int fd_;
  bool reserving_;
  bool reservedAny_ = false;
  off_t reserved_ = 0;  // bytes of disk blocks reserved from the start of the file
};

}  // namespace qv
