// How far the page is: told after each tile row, so that a long conversion
// can show it.
#pragma once

#include <cstdint>

namespace qv {

class LayoutProgress {
 public:
  virtual ~LayoutProgress() = default;
  virtual void tileRowsDone(int64_t done, int64_t total) = 0;
};

}  // namespace qv
