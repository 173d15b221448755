#include <windows.h>

#include "platform/large_blocks.h"

namespace qv {

// Committed memory is zero until written and backed as it is touched; large
// pages would need a privilege the program does not ask for.
void* takeLargeBlock(size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

void releaseLargeBlock(void* block, size_t) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace qv
