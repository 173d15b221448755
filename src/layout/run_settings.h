// The run's options: filled by the command line or the dialogue before the
// page writer starts, and only read from then on.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

// The colour texts live in buffers of this size.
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
};

// The name of the background property in CSS styles: the full one with
// strict CSS.
inline std::string_view backgroundProperty(const RunSettings& settings) {
  return settings.strictCss ? "background-color" : "background";
}

// Finishing the settings once the options are in, in two steps since a
// dialogue asks its confirmation between them.
//
// The numbers: a scale below 1 becomes 1, a tile size below 1 the default
// (no message).
void raiseNumbers(RunSettings& settings);

// What CSS mode turns off: compression, the filter colour and the DOCTYPE
// fix. True when the filter colour was on, which the run tells the user
// about; "-z" alone is dropped silently.
bool applyCssOverrides(RunSettings& settings);

// Both steps, for a page written without questions.
RunSettings finishedSettings(RunSettings settings);

}  // namespace qv
