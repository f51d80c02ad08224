// The enabling rules of the controls.
#include "render/settings/control_enabling.h"

namespace lustrovia {

namespace {

// Maps each ruled control to the one control that decides it, then turns that control's current
// choice into an enabled flag. EnablingOf asks DecidingControl first and calls the lookup only
// when there is a decider. This list and the switch in DecidingControl must name the same
// controls: one added only to the switch is decided but missing from RuledControls.
constexpr ParamId kRuled[] = {
    kParamChromeLightColor, kParamMetalLightColor,  kParam3DDepth, kParam3DPerspective,
    kParam3DSideLight,      kParam3DSideLightAngle, kParam3DRim,   kParam3DVanishingPoint,
    kParam3DFollows,
};

// The control whose setting decides whether `control` is enabled; kNoParam when none does.
ParamId DecidingControl(ParamId control) {
  switch (control) {
    case kParamChromeLightColor:
      return kParamChromeLightColorMode;
    case kParamMetalLightColor:
      return kParamMetalLightColorMode;
    case kParam3DDepth:
    case kParam3DPerspective:
    case kParam3DSideLight:
    case kParam3DSideLightAngle:
    case kParam3DRim:
    case kParam3DVanishingPoint:
    case kParam3DFollows:
      return kParam3DEnable;
    default:
      return kNoParam;
  }
}

}  // namespace

std::span<const ParamId> RuledControls() { return kRuled; }

std::optional<ControlEnabling> EnablingOf(ParamId control, const ControlLookup& values) {
  const ParamId decider = DecidingControl(control);
  if (decider == kNoParam) return ControlEnabling{};
  const std::optional<ControlValue> value = values(decider);
  bool enabled = false;
  if (decider == kParam3DEnable) {
    enabled = value && value->choice != 0;
  } else {
    // Unlike the 3D branch, a missing value gives no answer here instead of a disabled control.
    if (!value) return std::nullopt;
    enabled = value->choice == kLightColorCustom;
  }
  // With Light Color Mode at 1 the result is {false, mode id}; at 2 it is {true, kNoParam}.
  return ControlEnabling{enabled, enabled ? kNoParam : decider};
}

}  // namespace lustrovia
