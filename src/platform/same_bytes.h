// Whether two files hold the same bytes, for telling one file by its content
// where a file system gives it two identities.
#pragma once

#include "platform/streams.h"

namespace qv {

// True when both files have one size and every byte alike, read in pieces
// (never the whole file at once); false also when a read of either fails or
// memory for the pieces cannot be had.
bool holdSameBytes(const RandomAccessFile& one, const RandomAccessFile& other);

}  // namespace qv
