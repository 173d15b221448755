// The file operations of the real platforms (the console platforms of POSIX
// and Windows): the bitmap opened for reading, the page written through a
// temporary file, and whether two paths name one file. Tests of the reader
// and of the platforms call them on real files on disk; the scripted
// platform of the whole-run tests keeps its files in memory instead.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/temporary_names.h"

namespace qv {

std::unique_ptr<ByteReader> openFileForReading(const char* path);

// Gives the random letters of a temporary page's name.
using LetterSource = std::function<std::string()>;

// The page file for path. The page is written to a temporary file beside it
// (".qv", random letters from drawLetters, ".tmp"; created new, a name that
// exists drawn again) and moved over it on commit, so that other hard links
// of an earlier page keep the earlier page. A path that is a symbolic link
// (or a chain of them) is followed as the system follows it for a plain
// open: the file at its end is replaced and the links stay; a link that the
// system refuses to follow (another user's in a world-writable sticky
// directory, under protected_symlinks) or a loop leaves a page that cannot be
// opened. Where no temporary file can be made or moved there but the
// page itself may be written (a read-only directory, another user's page in
// a sticky directory), the page is written in place, as a plain open for
// writing would. An existing file that is not a regular one (a device such
// as /dev/full) is written directly. Null when the page cannot be opened at
// all. The bytes reach the file as they are written (binary, on every
// platform).
std::unique_ptr<PageFile> createPageFile(const char* path, const LetterSource& drawLetters = randomLetters);

// True when both paths name one existing file: by its identity (device and
// file number), or, where a file system may give one file two, by its bytes:
// two regular files of one size holding the same. Only there is a file read
// for that: on the other's file system (or volume), or where an overlay and
// one of its layers hold the two. A file anywhere else is never read.
bool isSameFile(const char* first, const char* second);

}  // namespace qv
