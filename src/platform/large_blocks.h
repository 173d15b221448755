// Memory for large arrays straight from the system, in whole pages.
//
// A block from here is zero until written, and the system hands its pages
// over as they are first touched. On Linux the block is aligned to 2 MiB and
// marked for transparent huge pages, so that a 64 MiB picture takes some 32
// page faults instead of some 16 thousand, which otherwise cost more than
// decoding the picture does.
#pragma once

#include <cstddef>

namespace qv {

// A block of at least bytes bytes (bytes > 0), or nullptr when the system
// has none.
void* takeLargeBlock(size_t bytes);

// Gives back a block takeLargeBlock gave for the same bytes.
void releaseLargeBlock(void* block, size_t bytes);

}  // namespace qv
