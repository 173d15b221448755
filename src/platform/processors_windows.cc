/*
 * Counts the set bits of the process affinity mask, so binary 1011 gives 3, and falls back to 1.
 */
#include <windows.h>

#include <bit>

#include "platform/processors.h"

namespace qv {

int usableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    return std::popcount(static_cast<unsigned long long>(process));
  }
  return 1;
}

}  // namespace qv
