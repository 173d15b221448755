#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace qv {
namespace {

// True when fd is open on the null device.
bool onNullDevice(int fd) {
  struct stat at {
  }, null{};
  return ::fstat(fd, &at) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(at.st_mode) && at.st_rdev == null.st_rdev;
}

// In a child process of its own (the test's descriptors stay as they are):
// the descriptors closed are filled with the null device, the open ones are
// left alone, and the next file opened gets a number above 2.
TEST(StandardDescriptors, ClosedOnesAreOpenedOnTheNullDevice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    bool closed[3];
  } cases[] = {{{true, false, false}},
               {{false, true, false}},
               {{false, false, true}},
               {{true, true, true}},
               {{false, false, false}}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          // Descriptors left open are moved off the null device, so that
          // filling them would show.
          int ends[2];
          if (::pipe(ends) != 0) std::_Exit(2);
          for (int fd = 0; fd < 3; ++fd) {
            if (c.closed[fd]) {
              ::close(fd);
            } else if (::dup2(ends[fd == 0 ? 0 : 1], fd) != fd) {
              std::_Exit(2);
            }
          }
          if (!fillClosedStandardDescriptors()) std::_Exit(3);
          for (int fd = 0; fd < 3; ++fd) {
            if (onNullDevice(fd) != c.closed[fd]) std::_Exit(10 + fd);
          }
          const int next = ::open("/dev/null", O_RDONLY);
          std::_Exit(next > 2 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace qv
