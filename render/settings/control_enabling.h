// Which controls are usable for a set of control values: a custom light colour only while its
// Style's Light Color Mode is "Custom", the 3D controls only while the 3D Effect is on. Any face
// greys controls out by these rules; the effect's host interface through its UI update.
#pragma once

#include <functional>
#include <optional>
#include <span>

#include "render/settings/control_values.h"
#include "render/settings/param_ids.h"

namespace lustrovia {

// A control's value by ParamId (a popup's or checkbox's choice), or nothing when the control is
// missing.
using ControlLookup = std::function<std::optional<ControlValue>(ParamId)>;

struct ControlEnabling {
  bool enabled = true;
  ParamId disabledBy = kNoParam;  // the control whose setting greys this one out
};

// The controls the rules decide, in the order a UI update applies them: the two Light Colors
// (Prism Chrome's first), then the 3D controls.
std::span<const ParamId> RuledControls();

// Whether `control` is enabled for these values, and if not, which setting disables it. Nothing
// when the rule cannot decide: a Light Color whose Light Color Mode is missing is left as it is.
// A missing 3D Effect checkbox counts as off. Controls no rule decides are always enabled.
std::optional<ControlEnabling> EnablingOf(ParamId control, const ControlLookup& values);

}  // namespace lustrovia
