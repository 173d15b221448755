// The file operations of the real platforms, shared with the scripted one so
// that tests read and write real files on disk.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace qv {

std::unique_ptr<ByteReader> openFileForReading(const char* path);

// The page file for path: a temporary file beside it, moved over it on
// commit. A path that names an existing file that is not a regular one (a
// device such as /dev/full) is written directly. Every line feed written
// reaches the file as CR LF.
std::unique_ptr<PageFile> createPageFile(const char* path);

bool isSameFile(const char* first, const char* second);

}  // namespace qv
