#include "web/browser_names.h"

#include "front/names.h"

namespace qv {

namespace {

constexpr std::string_view kExtension = ".bmp";

// The file part: browsers give names without folders, but a name typed or
// dropped from another system may hold either separator.
std::string_view filePart(std::string_view name) {
  const size_t cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// Each character outside printable ASCII becomes one "_": the bytes of a
// UTF-8 character after its first are dropped with it.
std::string printable(std::string_view name) {
  std::string out;
  bool inCharacter = false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E) {
      out += c;
      inCharacter = false;
    } else if (byte >= 0x80 && byte <= 0xBF && inCharacter) {
      continue;
    } else {
      out += '_';
      inCharacter = byte >= 0xC0;
    }
  }
  return out;
}

}  // namespace

std::string consoleBitmapName(std::string_view given, size_t longest) {
  std::string name = printable(filePart(given));
  if (name.size() <= longest && isBitmapName(name.c_str())) return name;

  // The stem is the name before its last dot, a dot that begins the name
  // included; any extension gives way to ".bmp".
  const size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  // The console wants the first ".bmp" after the name's first character.
  if (stem.empty() || stem.compare(0, kExtension.size(), kExtension) == 0) stem = "_" + stem;
  const size_t room = longest > kExtension.size() ? longest - kExtension.size() : 1;
  if (stem.size() > room) stem.resize(room);
  return stem.append(kExtension);
}

}  // namespace qv
