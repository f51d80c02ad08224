// Settings that do nothing, told as warnings once the controls are set: a control greyed out by
// another setting (named), a hidden legacy control, a control of the Style that is not active,
// the Style menu's separator chosen as a Style, and keyframes that all hold one value.
#pragma once

#include <string>
#include <vector>

#include "host/minimal_host.h"
#include "tools/controls.h"

namespace lustrovia::cli {

// The warnings for the controls at `touched` (indices, in the order they were set), with the
// values the controls hold at `seconds`. Each is one line without the tool's prefix.
std::vector<std::string> LookWarnings(const std::vector<Control>& controls,
                                      const host::ParamStore& params,
                                      const std::vector<PF_ParamIndex>& touched, double seconds);

}  // namespace lustrovia::cli
