/*
 * Corrects the run's options by replacing too-small numbers and clearing what CSS mode overrides.
 */
#include "layout/run_settings.h"

namespace qv {

void raiseNumbers(RunSettings& settings) {
  if (settings.scale < 1) settings.scale = 1;
  if (settings.blockSize < 1) settings.blockSize = kDefaultBlockSize;
}

// A second call returns false, since the first has cleared filterOn.
bool applyCssOverrides(RunSettings& settings) {
  if (!settings.cssMode) return false;
  // The message follows the filter colour, not compression.
  const bool filterDropped = settings.filterOn;
  settings.doctypeFix = false;
  settings.compression = false;
  settings.filterOn = false;
  return filterDropped;
}

// Works on a by-value copy, so the caller's settings stay unchanged.
RunSettings finishedSettings(RunSettings settings) {
  raiseNumbers(settings);
  applyCssOverrides(settings);
  return settings;
}

}  // namespace qv
