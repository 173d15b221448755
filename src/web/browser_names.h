// The bitmap's name in the web edition: the file's name as the browser gives
// it, without folders. Where the console would refuse that name, the page is
// made under the nearest name it takes: the extension made ".bmp", each
// character outside printable ASCII replaced by "_", the stem cut to fit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// longest: the most bytes the name may have, so that the paths made from it
// (the folder, the name, the page's longer extension) fit their buffers.
std::string consoleBitmapName(std::string_view given, size_t longest);

}  // namespace qv
