// Host parameter definitions to plain control values.
#include "params/plain_values.h"

namespace lustrovia {

namespace {

constexpr double kFixedOne = 65536.0;  // 1.0 in 16.16 fixed point

}  // namespace

// Fills just the members that belong to the kind; the others keep what a new ControlValue holds.
// The caller has to pass the kind that fits, as def.u is a union.
ControlValue PlainValueOf(const PF_ParamDef& def, ControlKind kind) {
  ControlValue v;
  switch (kind) {
    case ControlKind::kSlider:
      v.number = def.u.fs_d.value;
      break;
    case ControlKind::kAngle:
      // The divisor is a double, so the fraction survives: 2981888 gives 45.5 degrees.
      v.number = def.u.ad.value / kFixedOne;
      break;
    case ControlKind::kPopup:
      v.choice = def.u.pd.value;
      break;
    case ControlKind::kCheckbox:
      v.choice = def.u.bd.value;
      break;
    case ControlKind::kColor:
      v.color = Color8{def.u.cd.value.alpha, def.u.cd.value.red, def.u.cd.value.green,
                       def.u.cd.value.blue};
      break;
    case ControlKind::kPoint:
      v.x = def.u.td.x_value / kFixedOne;
      v.y = def.u.td.y_value / kFixedOne;
      break;
  }
  return v;
}

}  // namespace lustrovia
