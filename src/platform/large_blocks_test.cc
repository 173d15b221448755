#include "platform/large_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qv {
namespace {

// Blocks of sizes that are and are not whole pages and huge pages: each is
// zero to its last byte, holds what is written to it, and goes back.
TEST(LargeBlocks, AreZeroAndWritableToTheirLastByte) {
  for (const size_t bytes : {size_t{1}, size_t{4096}, size_t{(2 << 20) - 1}, size_t{(3 << 20) + 5}, size_t{64} << 20}) {
    SCOPED_TRACE(bytes);
    auto* const block = static_cast<unsigned char*>(takeLargeBlock(bytes));
    ASSERT_NE(block, nullptr);
#if defined(__linux__)
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (2 << 20), 0u) << "not on a huge page boundary";
#endif
    bool zero = true;
    for (size_t i = 0; i < bytes; i += 4093) zero = zero && block[i] == 0;
    EXPECT_TRUE(zero && block[bytes - 1] == 0);
    block[0] = 1;
    block[bytes - 1] = 2;
    EXPECT_EQ(block[bytes - 1], 2);
    if (bytes > 1) {
      EXPECT_EQ(block[0], 1);
    }
    releaseLargeBlock(block, bytes);
  }
}

// More than any address space holds is refused, not a crash.
TEST(LargeBlocks, AnImpossibleSizeIsNone) { EXPECT_EQ(takeLargeBlock(SIZE_MAX - 4096), nullptr); }

}  // namespace
}  // namespace qv
