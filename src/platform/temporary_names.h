// Names for the temporary page: a short name of its own in the page's
// directory, so that a page name of any length the system takes leaves room
// for it, with random letters that no other run is likely to draw.
#pragma once

#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view kTemporaryPrefix = ".qv";
inline constexpr std::string_view kTemporarySuffix = ".tmp";
inline constexpr size_t kTemporaryLetters = 8;  // 26^8, about 2 * 10^11 names
// A name that exists is drawn again; this many draws that all exist mean
// that something other than chance is at work.
inline constexpr int kTemporaryNameDraws = 100;

// kTemporaryLetters lower-case letters from the system's random source, not
// from the process id, which runs in two containers that share a directory
// may well have in common.
std::string randomLetters();

// directory (empty, or ending in its separator) + prefix + letters + suffix.
std::string temporaryPageName(std::string_view directory, std::string_view letters);

}  // namespace qv
