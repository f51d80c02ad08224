// The controls as JSON for scripts: each control's id, group, type, range, default, current
// value and whether it is visible and enabled.
#pragma once

#include <string>
#include <vector>

#include "host/minimal_host.h"
#include "tools/controls.h"

namespace lustrovia::cli {

// Every control's value at time 0, by index: taken before anything is set, they are the defaults.
std::vector<host::ParamValue> ValuesNow(const host::ParamStore& params);

// One JSON array of objects, one per control (group ends left out), in index order:
// index, id, name, group, type, range (text), min/max for sliders, choices for popups, default and
// value (numbers for sliders and angles, true/false for checkboxes, the choice's number for
// popups, "#RRGGBB" for colours, [x, y] for points), keyframed, visible, enabled.
std::string ControlsJson(const std::vector<Control>& controls, const host::ParamStore& params,
                         const std::vector<host::ParamValue>& defaults, double seconds);

}  // namespace lustrovia::cli
