// An instance's own record: the handles of its clips and parameters, found once when the host
// creates it and read-only afterwards, so that renders on several threads share it safely.
#pragma once

#include <vector>

#include "ofx/face.h"
#include "render/settings/control_values.h"

namespace lustrovia::ofx {

struct InstanceData {
  OfxImageClipHandle source = nullptr;
  OfxImageClipHandle output = nullptr;
  std::vector<OfxParamHandle> params;  // one per VisibleControls() entry
  OfxParamHandle colourValues = nullptr;
  double frameRate = 24.0;
};

// The record the host keeps for an effect instance, or null (with the host's status).
InstanceData* DataOf(OfxImageEffectHandle effect, OfxStatus* status);

// Time in the units the settings mapping counts in: thousandths of a frame, so that a second
// holds frameRate x 1000 of them.
constexpr double kUnitsPerFrame = 1000.0;

// The controls of an instance as the settings mapping reads them, at `time` (frames).
ControlSource ControlsAt(const InstanceData& data, double time);

// One control's value at a time (frames); a point is given in canonical coordinates.
OfxStatus ValueOf(const InstanceData& data, ParamId id, ControlKind kind, double time,
                  ControlValue& value);

// Enables or greys out each control the enabling rules decide, for the values at `time`.
OfxStatus ApplyEnabling(const InstanceData& data, double time);

// The Colour Values choice at a time.
OfxStatus ColourValuesAt(const InstanceData& data, double time, int& choice);

}  // namespace lustrovia::ofx
