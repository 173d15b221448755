#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/large_blocks.h"

namespace qv {

namespace {

void* mapped(size_t bytes) {
  void* const mapping = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return mapping == MAP_FAILED ? nullptr : mapping;
}

}  // namespace

#if defined(__linux__) && defined(MADV_HUGEPAGE)

void* takeLargeBlock(size_t bytes) {
  // The size of a huge page on the machines the program meets (x86-64, and
  // AArch64 with 4 KiB base pages).
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  if (bytes > SIZE_MAX - kHugePage) return nullptr;
  // Mapped a huge page longer than asked, so that an aligned start lies
  // inside; what lies before that start and after the block goes back at once.
  const size_t length = bytes + kHugePage;
  char* const base = static_cast<char*>(mapped(length));
  if (base == nullptr) return nullptr;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto roundUp = [](uintptr_t value, uintptr_t unit) { return (value + unit - 1) / unit * unit; };
  const uintptr_t start = reinterpret_cast<uintptr_t>(base);
  char* const block = base + (roundUp(start, kHugePage) - start);
  char* const tail = block + roundUp(bytes, page);  // munmap takes whole pages
  char* const end = base + length;
  if (block > base) ::munmap(base, static_cast<size_t>(block - base));
  if (tail < end) ::munmap(tail, static_cast<size_t>(end - tail));
  // Only a hint: where huge pages are off, the block works with small ones.
  ::madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}

#else

void* takeLargeBlock(size_t bytes) { return mapped(bytes); }

#endif

void releaseLargeBlock(void* block, size_t bytes) {
  if (block != nullptr) ::munmap(block, bytes);
}

}  // namespace qv
