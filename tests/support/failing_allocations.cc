// A machine short of memory, for LD_PRELOAD: the k-th large allocation of
// the process fails, as it would where the address space or the memory
// runs out at that point.
//
//   QV_FAILING_ALLOCATION=K        the large allocation that fails, counted
//                                  from 1 (0 or unset: none fails)
//   QV_ALLOCATION_COUNT_FILE=PATH  where the number of large allocations the
//                                  process made is written when it ends, so
//                                  that a test can walk K over all of them
//
// A large allocation is one of a mebibyte or more: malloc, calloc, realloc
// and aligned allocations (operator new comes through them), and anonymous
// mappings. malloc and calloc give null, mmap MAP_FAILED, with ENOMEM.
//
//   LD_PRELOAD=build/tests/support/libqv_failing_allocations.so build/quorvendaliska ...
//
// Not for sanitized builds: AddressSanitizer brings an allocator of its own.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

// The C library's own allocator, under the names it exports for libraries
// like this one, which replace malloc and still need the real one.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

constexpr size_t kLarge = size_t{1} << 20;

std::atomic<long> largeSoFar{0};

long failingAllocation() {
  static const long failing = [] {
    const char* text = std::getenv("QV_FAILING_ALLOCATION");
    return text == nullptr ? 0L : std::strtol(text, nullptr, 10);
  }();
  return failing;
}

// Counts a large allocation; true when it is the one that fails.
bool failsNow(size_t size) {
  if (size < kLarge) return false;
  const long number = largeSoFar.fetch_add(1) + 1;
  if (number != failingAllocation()) return false;
  errno = ENOMEM;
  return true;
}

// Writes the count when the process ends normally.
struct CountAtExit {
  ~CountAtExit() {
    const char* path = std::getenv("QV_ALLOCATION_COUNT_FILE");
    if (path == nullptr) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", largeSoFar.load());
    if (length > 0 && ::write(fd, text, static_cast<size_t>(length)) < 0) {
      // Nothing to tell the test then: it finds no count.
    }
    ::close(fd);
  }
};
CountAtExit countAtExit;

using Mapping = void* (*)(void*, size_t, int, int, int, off_t);

void* failingMapping(const char* name, void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  if ((flags & MAP_ANONYMOUS) != 0 && failsNow(length)) return MAP_FAILED;
  const auto next = reinterpret_cast<Mapping>(dlsym(RTLD_NEXT, name));
  return next(address, length, protection, flags, fd, offset);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* malloc(size_t size) {
  return failsNow(size) ? nullptr : __libc_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
  const size_t bytes = size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size;
  return failsNow(bytes) ? nullptr : __libc_calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* block, size_t size) {
  return failsNow(size) ? nullptr : __libc_realloc(block, size);
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size) {
  return failsNow(size) ? nullptr : __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void** block, size_t alignment, size_t size) {
  if (failsNow(size)) return ENOMEM;
  *block = __libc_memalign(alignment, size);
  return *block == nullptr ? ENOMEM : 0;
}

__attribute__((visibility("default"))) void* mmap(void* address, size_t length, int protection, int flags, int fd,
                                                  off_t offset) {
  return failingMapping("mmap", address, length, protection, flags, fd, offset);
}

__attribute__((visibility("default"))) void* mmap64(void* address, size_t length, int protection, int flags, int fd,
                                                    off_t offset) {
  return failingMapping("mmap64", address, length, protection, flags, fd, offset);
}

}  // extern "C"
