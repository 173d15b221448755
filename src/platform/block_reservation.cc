#include "platform/block_reservation.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <algorithm>

namespace qv {

namespace {

#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
#define QV_RESERVE_AHEAD 1
#endif

// Only where blocks are reserved (elsewhere they would be unused constants).
#if defined(QV_RESERVE_AHEAD)
constexpr off_t kFirstStretch = off_t{8} << 20;
constexpr off_t kLongestStretch = off_t{256} << 20;
#endif

// True when the file lies on the file system where reserving blocks ahead
// was measured to pay: ext4 (whose magic number ext2 and ext3 share).
bool reservingPays(int fd) {
#if defined(QV_RESERVE_AHEAD)
  constexpr decltype(statfs::f_type) kExtMagic = 0xEF53;
  struct statfs about {};
  return ::fstatfs(fd, &about) == 0 && about.f_type == kExtMagic;
#else
  (void)fd;
  return false;
#endif
}

}  // namespace

BlockReservation::BlockReservation(int fd, bool wanted) : fd_(fd), reserving_(wanted && reservingPays(fd)) {}

void BlockReservation::reachFor(off_t end) {
#if defined(QV_RESERVE_AHEAD)
  if (!reserving_ || end <= reserved_) return;
  const off_t stretch = std::clamp(reserved_, kFirstStretch, kLongestStretch);
  reservedAny_ = true;
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, reserved_, stretch) == 0) {
    reserved_ += stretch;
  } else {
    reserving_ = false;
  }
#else
  (void)end;
#endif
}

bool BlockReservation::giveBack(off_t size) { return !reservedAny_ || ::ftruncate(fd_, size) == 0; }

}  // namespace qv
