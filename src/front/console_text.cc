#include "front/console_text.h"

#include <string>

#include "primitives/decimal_text.h"

namespace qv {

namespace {

void sayReplacing(Console& console, std::string_view message, std::string_view placeholder, std::string_view value) {
  const size_t at = message.find(placeholder);
  if (at == std::string_view::npos) {
    console.print(message);
    return;
  }
  std::string text(message.substr(0, at));
  text.append(value);
  text.append(message.substr(at + placeholder.size()));
  console.print(text);
}

constexpr std::string_view kBanner =
    " ------------------------------------------- \n"
    "|                                           |\n"
    "|    Quorvendaliska HTML layout generator   |\n"
    "|                 v1.0.0.1                  |\n"
    "|                                           |\n"
    "|     redraws a bitmap as an HTML page      |\n"
    "|                                           |\n"
    " ------------------------------------------- \n";

// Holds no product line; printUsage puts it in front.
constexpr std::string_view kUsage =
    "usage:\n"
    "-f = input filename [string]\n"
    "-n = output filename [string] (optional)\n"
    "-x = scale [int] (optional)\n"
    "-g = table block size [int] (width and height = single param)(optional)\n"
    "-b = background colour [string] (optional)\n"
    "-r = raw output? (optional)(not functional in c version)\n"
    "-k = process transparency (optional)(when no bgcolor specified)\n"
    "-z = use block compression (optional)\n"
    "-w = minimum compression block size [int] (optional)\n"
    "-v = filter colour [string] (optional with block compresion)\n"
    "-d = fix DOCTYPE error (optional with block compresion)\n"
    "-a = full header (optional)\n"
    "-h = html (default)(no parameter)\n"
    "-c = css (optional)\n"
    "-s = strict css (optional with css)(use full property names)\n"
    "-t = don't generate return characters (optional)\n";

}  // namespace

void say(Console& console, std::string_view message) { console.print(message); }

void say(Console& console, std::string_view message, const char* text) { sayReplacing(console, message, "%s", text); }

void say(Console& console, std::string_view message, int32_t number) {
  sayReplacing(console, message, "%d", formatDecimal(number).view());
}

void printBanner(Console& console) { console.print(kBanner); }

void printUsage(Console& console) {
  std::string text(kProductLine);
  text.append(kUsage);
  console.print(text);
}

}  // namespace qv
