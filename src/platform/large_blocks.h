// Memory for large arrays straight from the system, in whole pages.
//
// A block from here is zero until written, and the system hands its pages
// over as they are first touched. On Linux the block is aligned to 2 MiB and
// marked for transparent huge pages, so that a 64 MiB picture takes some 32
// page faults instead of some 16 thousand, which otherwise cost more than
// decoding the picture does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace qv {

// A block of at least bytes bytes (bytes > 0), or nullptr when the system
// has none.
void* takeLargeBlock(size_t bytes);

// Gives back a block takeLargeBlock gave for the same bytes.
void releaseLargeBlock(void* block, size_t bytes);

// An allocator for vectors that may grow large: the pixel array, the page's
// buffers. A large array comes from takeLargeBlock, its pages handed over as
// they are first written; a small one from operator new.
//
// Elements that the vector makes without a value (resize(n), vector(n)) are
// left as the memory holds them: the owner writes them before it reads
// them, so zeroing them first would only touch the whole array once more.
template <typename T>
struct LargeBlockAllocator {
  using value_type = T;

  // Arrays from this size on come from the system.
  static constexpr size_t kLargeBytes = size_t{1} << 20;

  LargeBlockAllocator() = default;
  template <typename U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) {}

  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = count * sizeof(T);
    if (bytes < kLargeBytes) return static_cast<T*>(::operator new(bytes));
    void* const block = takeLargeBlock(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }

  void deallocate(T* words, size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < kLargeBytes) {
      ::operator delete(words);
    } else {
      releaseLargeBlock(words, bytes);
    }
  }

  // Default-made elements stay as the memory holds them; made from a value,
  // they are that value.
  template <typename U>
  void construct(U* element) {
    ::new (static_cast<void*>(element)) U;
  }
  template <typename U, typename... Args>
  void construct(U* element, Args&&... args) {
    ::new (static_cast<void*>(element)) U(static_cast<Args&&>(args)...);
  }

  friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator&) { return true; }
};

}  // namespace qv
