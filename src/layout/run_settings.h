// The run's options: filled by the command line or the dialogue before the
// page writer starts, and only read from then on.
#pragma once

#include <cstdint>

namespace qv {

// The colour texts and the background property name live in buffers of this size.
inline constexpr int kSettingTextSize = 32;
// The tile side when none is given: 56 pixels.
inline constexpr int32_t kDefaultBlockSize = 56;

struct RunSettings {
  int32_t scale = 1;                      // each pixel becomes a square of scale x scale
  int32_t blockSize = kDefaultBlockSize;  // the side of a tile
  char backgroundText[kSettingTextSize] = "ffffff";
  int32_t backgroundValue = 0xFFFFFF;
  bool transparency = true;  // cells of the background colour are left without colour
  bool compression = true;   // runs grow downwards into rectangles
  int32_t minRunWidth = 0;   // "-w" less one: only longer runs grow downwards
  char filterText[kSettingTextSize] = "ffffff";
  int32_t filterValue = 0xFFFFFF;
  bool filterOn = false;     // only runs of the filter colour grow downwards
  bool doctypeFix = true;    // the last column of a tile is never merged
  bool fullHeader = false;   // XHTML document type and meta element
  bool cssMode = false;      // floated divisions instead of table cells
  bool strictCss = false;    // "background-color" instead of "background"
  bool omitReturns = false;  // fewer line feeds in the page
  bool rawOutput = false;    // turns off "-h", "-c", "-s" and "-t"
  char backgroundProperty[kSettingTextSize] = "";
};

}  // namespace qv
