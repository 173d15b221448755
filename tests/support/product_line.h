// The line every run of the program prints first: its name and version, as
// the tests expect to see it.
#pragma once

#include <string_view>

namespace qv::testing {

inline constexpr std::string_view kProductLine = "Quorvendaliska HTML layout generator v1.0.0.1\n";

}  // namespace qv::testing
