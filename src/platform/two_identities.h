// Where one file may show a process two identities (device and file
// number), so that only its bytes can tell it from another file (POSIX).
#pragma once

#include <sys/stat.h>

namespace qv {

// True when first and second (a and b, as stat gave them), whose identities
// differ, may still be one file: on one file system (a case-blind FAT or
// exFAT through FUSE numbers each spelling of a name anew), or where one lies
// on an overlay and the other on the file system of one of its layers (the
// overlay shows a lower layer's file under a device of its own). Where the
// layers of an overlay cannot be learnt, they may hold the other. Anywhere
// else two identities are two files, and neither need be read to tell.
bool mayBeOneFileTwice(const char* first, const struct stat& a, const char* second, const struct stat& b);

}  // namespace qv
