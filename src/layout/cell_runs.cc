/*
 * Turns the page's settings into the walk's rules, switching the table-only ones off in CSS mode.
 */
#include "layout/cell_runs.h"

namespace qv::layout {

RunRules RunRules::from(const RunSettings& settings) {
  RunRules rules;
  rules.tableMode = !settings.cssMode;
  // The filter colour lets runs grow even with compression off.
  rules.compress = rules.tableMode && (settings.compression || settings.filterOn);
  rules.doctypeFix = rules.tableMode && settings.doctypeFix;
  rules.filterOn = rules.tableMode && settings.filterOn;
  rules.filterValue = static_cast<uint32_t>(settings.filterValue);
  rules.minRunWidth = settings.minRunWidth;
  return rules;
}

}  // namespace qv::layout
