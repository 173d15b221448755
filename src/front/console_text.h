// The console texts of the run: formatted printing with one "%s" or "%d",
// the banner and the usage text.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace qv {

inline constexpr std::string_view kProductLine = "Quorvendaliska HTML layout generator v1.0.0.1\n";

void say(Console& console, std::string_view message);
// The message with its "%s" replaced by text (up to text's terminating zero).
void say(Console& console, std::string_view message, const char* text);
// The message with its "%d" replaced by the decimal digits of number.
void say(Console& console, std::string_view message, int32_t number);

// Eight lines of 45 characters that frame the program's name.
void printBanner(Console& console);
// The product line and the seventeen lines that list the options.
void printUsage(Console& console);

}  // namespace qv
