// The page size shown as soon as a file is chosen: the most bytes the page
// of a bitmap of that header can have under the form's options, worked out
// from the page writer's own texts (head, tile frames, pixel rows, cells),
// so that the page never repeats what the core knows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qv {

struct PageEstimate {
  int32_t width = 0;
  int32_t height = 0;
  uint64_t mostBytes = 0;  // the page where every pixel is a coloured cell of its own
};

// header: the first bytes of the bitmap file (its two headers and the masks
// after a 40-byte header are enough); title: the bitmap's name, which the
// page's title shows; argv[1..argc-1]: the options as the console's command
// line takes them (argv[0] the program's name). Nothing where the bytes are
// no bitmap header or its size is 0 or beyond what the reader loads.
std::optional<PageEstimate> estimatePage(const uint8_t* header, size_t size, const char* title, int argc,
                                         const char* const* argv);

}  // namespace qv
