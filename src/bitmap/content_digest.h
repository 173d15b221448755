// A fast digest of bytes, to tell whether a file's bytes are still those it
// held when it was first read.
//
// It is no cryptographic hash: it tells a changed block from the same block
// with overwhelming likelihood for any change that is not made to fool it.
// Bytes are taken 32 at a time into four independent lanes (so that a
// processor works on all four at once), each lane a multiply and a rotation
// a word, then folded together with the length and the last few bytes, and
// mixed so that every input bit reaches every output bit. The value depends
// on the machine's byte order: it is only ever compared within one run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::bitmap {

uint64_t digestBytes(const uint8_t* bytes, size_t size);

}  // namespace qv::bitmap
