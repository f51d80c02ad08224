// Instance changed: after any edit (and once when an instance is created), each control the
// enabling rules decide is enabled or greyed out through the host's enabled property.
#include <optional>

#include "ofx/instance.h"
#include "ofx/visible_controls.h"
#include "render/settings/control_enabling.h"

namespace lustrovia::ofx {

OfxStatus ApplyEnabling(const InstanceData& data, double time) {
  const auto controls = VisibleControls();
  // The lookup can answer only with a value or nothing, so a failed host read is kept here;
  // otherwise it would look like a control that is not offered.
  OfxStatus failure = kOfxStatOK;
  const ControlLookup values = [&](ParamId id) -> std::optional<ControlValue> {
    const VisibleControl* c = FindControl(id);
    if (!c) return std::nullopt;
    ControlValue v;
    const OfxStatus s = ValueOf(data, id, c->kind, time, v);
    if (s != kOfxStatOK) {
      if (failure == kOfxStatOK) failure = s;
      return std::nullopt;
    }
    return v;
  };
  for (ParamId id : RuledControls()) {
    size_t index = 0;
    while (index < controls.size() && controls[index].id != id) ++index;
    if (index == controls.size()) continue;  // not offered here
    const std::optional<ControlEnabling> rule = EnablingOf(id, values);
    // Tested before the rule is used, because the rule may have been worked out from a missing
    // value. Controls set in earlier rounds keep their new state.
    if (failure != kOfxStatOK) return failure;
    // Without a rule for these values the control's enabled property stays as it was.
    if (!rule) continue;
    OfxPropertySetHandle props = nullptr;
    OfxStatus s = Suites().params->paramGetPropertySet(data.params[index], &props);
    if (s == kOfxStatOK)
      s = Suites().props->propSetInt(props, kOfxParamPropEnabled, 0, rule->enabled ? 1 : 0);
    if (s != kOfxStatOK) return s;
  }
  return kOfxStatOK;
}

OfxStatus InstanceChanged(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  OfxStatus s = kOfxStatOK;
  const InstanceData* data = DataOf(effect, &s);
  if (!data) return s;
  double time = 0.0;
  Props args(in);
  args.GetDouble(kOfxPropTime, time);
  // Without a time there is no moment to evaluate the rules at, so no control is touched.
  if (args.status() != kOfxStatOK) return args.status();
  return ApplyEnabling(*data, time);
}

}  // namespace lustrovia::ofx
