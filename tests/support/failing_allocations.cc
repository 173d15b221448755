// A machine short of memory, for LD_PRELOAD: the k-th large allocation of
// the process (or of one of its threads) fails, as it would where the
// address space or the memory runs out at that point.
//
//   QV_FAILING_ALLOCATION=K        the counted allocation that fails, counted
//                                  from 1 (0 or unset: none fails)
//   QV_ALLOCATION_FROM=BYTES       the smallest allocation counted (unset: a
//                                  mebibyte)
//   QV_ALLOCATION_THREAD=N         only the allocations of thread N count: 0
//                                  the thread the process began with, N the
//                                  N-th thread asked of pthread_create (unset:
//                                  every thread's count)
//   QV_ALLOCATION_COUNT_FILE=PATH  where the number of counted allocations the
//                                  process made, and of the threads it asked
//                                  for, are written when it ends, so that a
//                                  test can walk K (and N) over all of them
//
// Counted are malloc, calloc, realloc and aligned allocations (operator new
// comes through them), and anonymous mappings. malloc and calloc give null,
// mmap MAP_FAILED, with ENOMEM.
//
//   LD_PRELOAD=build/tests/support/libqv_failing_allocations.so build/quorvendaliska ...
//
// Built for a 32-bit target, it takes the same _FILE_OFFSET_BITS=64 as the
// program, so that it stands in for the 64-bit calls.
//
// Not for sanitized builds: AddressSanitizer brings an allocator of its own.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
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
void __libc_free(void* block);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

std::atomic<long> countedSoFar{0};

long numberFrom(const char* name, long unset) {
  const char* text = std::getenv(name);
  return text == nullptr ? unset : std::strtol(text, nullptr, 10);
}

long failingAllocation() {
  static const long failing = numberFrom("QV_FAILING_ALLOCATION", 0);
  return failing;
}

size_t smallestCounted() {
  static const size_t smallest = static_cast<size_t>(numberFrom("QV_ALLOCATION_FROM", long{1} << 20));
  return smallest;
}

// The thread whose allocations count; -1 for every thread.
long countedThread() {
  static const long thread = numberFrom("QV_ALLOCATION_THREAD", -1);
  return thread;
}

// This thread's number: 0 for the process's first, then in the order the
// threads were asked of pthread_create. Initial-exec, so that reading it
// never allocates (as a lazily allocated thread-local block would, from
// inside malloc).
[[gnu::tls_model("initial-exec")]] thread_local long threadNumber = 0;
std::atomic<long> threadsAsked{0};

// Counts an allocation; true when it is the one that fails.
bool failsNow(size_t size) {
  if (size < smallestCounted()) return false;
  if (countedThread() >= 0 && threadNumber != countedThread()) return false;
  const long number = countedSoFar.fetch_add(1) + 1;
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
    char text[48];
    const int length = std::snprintf(text, sizeof text, "%ld %ld\n", countedSoFar.load(), threadsAsked.load());
    if (length > 0 && ::write(fd, text, static_cast<size_t>(length)) < 0) {
      // Nothing to tell the test then: it finds no count.
    }
    ::close(fd);
  }
};
CountAtExit countAtExit;

// A new thread's routine and its number, handed to it through the real
// pthread_create.
struct NumberedStart {
  void* (*routine)(void*);
  void* argument;
  long number;
};

void* startNumbered(void* raw) {
  const NumberedStart start = *static_cast<NumberedStart*>(raw);
  __libc_free(raw);
  threadNumber = start.number;
  return start.routine(start.argument);
}

// The C library's mmap for this build's off_t. Where that off_t is 64 bits
// wide on a system of 32-bit offsets, the header already names the call
// mmap64, and the mmap of 32-bit offsets is left alone: nothing built so
// calls it.
#if defined(__USE_FILE_OFFSET64)
constexpr const char* kMmapName = "mmap64";
#else
constexpr const char* kMmapName = "mmap";
#endif

template <typename Offset>
void* failingMapping(const char* name, void* address, size_t length, int protection, int flags, int fd, Offset offset) {
  using Mapping = void* (*)(void*, size_t, int, int, int, Offset);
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
  return failingMapping(kMmapName, address, length, protection, flags, fd, offset);
}

#if !defined(__USE_FILE_OFFSET64)
__attribute__((visibility("default"))) void* mmap64(void* address, size_t length, int protection, int flags, int fd,
                                                    off64_t offset) {
  return failingMapping("mmap64", address, length, protection, flags, fd, offset);
}
#endif

__attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                          void* (*routine)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  auto* const start = static_cast<NumberedStart*>(__libc_malloc(sizeof(NumberedStart)));
  if (start == nullptr) return EAGAIN;
  *start = {routine, argument, threadsAsked.fetch_add(1) + 1};
  const int result = next(thread, attributes, startNumbered, start);
  if (result != 0) __libc_free(start);
  return result;
}

}  // extern "C"
