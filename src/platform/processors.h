// How many processors this process may run on.
#pragma once

namespace qv {

// The processors the process may run on (its affinity, as `taskset` sets
// it, where the system has one), at least 1.
int usableProcessors();

}  // namespace qv
