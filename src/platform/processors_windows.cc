#include "platform/processors.h"

#include <windows.h>

#include <bit>

namespace qv {

int usableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    return std::popcount(static_cast<unsigned long long>(process));
  }
  return 1;
}

}  // namespace qv
