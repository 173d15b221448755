/*
 * Counts the processors in the affinity mask on Linux; elsewhere, or if that fails, takes the
 * standard library's count, where 0 means unknown and becomes 1.
 */
#include "platform/processors.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <thread>

namespace qv {

int usableProcessors() {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace qv
