// Standard input, output and error held open for the whole run (POSIX).
#pragma once

namespace qv {

// Opens the null device on each of descriptors 0, 1 and 2 that is closed.
// Run first, before anything else is opened: a file opened while one of them
// is closed gets its number, and the bitmap would then be read as the typed
// answers, or console text written into the page. False when a closed one
// cannot be filled.
bool fillClosedStandardDescriptors();

}  // namespace qv
