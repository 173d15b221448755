// The decoded picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/large_blocks.h"

namespace qv {

// The allocator of the pixel array. A large array comes from the system in
// whole pages (takeLargeBlock), which are handed over as the decoding first
// writes them; a small one from operator new.
//
// Words that the vector makes without a value (resize(n), vector(n)) are
// left as they are: the decoding writes every word of the picture, so
// zeroing them first would only touch the whole array one more time.
template <typename T>
struct PixelAllocator {
  using value_type = T;

  // Arrays from this size on come from the system.
  static constexpr size_t kLargeBytes = size_t{1} << 20;

  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) {}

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

  friend bool operator==(const PixelAllocator&, const PixelAllocator&) { return true; }
};

using PixelWords = std::vector<uint32_t, PixelAllocator<uint32_t>>;

// width x height pixel words, row after row with no gap. A pixel word holds
// blue in bits 0-7, green in 8-15 and red in 16-23, so colours read as
// 0xRRGGBB; bits 24-31 are always 0. The top row comes first, whichever
// order the file stores its rows in: the order the page writer walks.
//
// Width and height keep the values the file gives (a top-down file's height
// made positive). A width or height of 0 or below leaves the picture without
// pixel words.
struct PixelImage {
  int32_t width = 0;
  int32_t height = 0;
  PixelWords pixels;

  bool hasPixels() const { return width > 0 && height > 0; }
};

}  // namespace qv
