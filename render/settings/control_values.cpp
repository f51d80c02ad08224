// The mapping from control values to the settings record's look fields and speed track.
#include "render/settings/control_values.h"

#include <algorithm>
#include <cmath>

#include "render/settings/layer_request.h"

namespace lustrovia {

namespace {

constexpr float kPercent = 0.01f;
constexpr float kByteScale = 0.003921569f;  // the float nearest 1/255

using Store = void (*)(const ControlValue&, RenderSettings&);

// One control read at the frame's time: its id under each Style (the same id twice for a
// control both Styles share), and how its value becomes fields. A slider or angle is scaled
// into one field as (float)value x scale, in single precision; the other kinds have a store.
struct ControlRead {
  ParamId metalId;
  ParamId chromeId;
  ControlKind kind;
  float RenderSettings::*field;
  float scale;
  Store store;
};

constexpr ControlRead Scaled(ParamId metalId, ParamId chromeId, float scale,
                             float RenderSettings::*field,
                             ControlKind kind = ControlKind::kSlider) {
  return ControlRead{metalId, chromeId, kind, field, scale, nullptr};
}

constexpr ControlRead Stored(ParamId metalId, ParamId chromeId, ControlKind kind, Store store) {
  return ControlRead{metalId, chromeId, kind, nullptr, 1.0f, store};
}

// Each 8-bit channel as a fraction; the alpha byte is not used.
void StoreColor(const ControlValue& v, float (&field)[3]) {
  field[0] = static_cast<float>(v.color.red) * kByteScale;
  field[1] = static_cast<float>(v.color.green) * kByteScale;
  field[2] = static_cast<float>(v.color.blue) * kByteScale;
}

// The record holds an angle as minus the control's degrees.
constexpr float kInvertedDegrees = -1.0f;

// The look controls in the order they are read, after the Style.
constexpr ControlRead kLookReads[] = {
    Scaled(kParamMetalFrost, kParamChromeFrost, kPercent, &RenderSettings::Frost),
    Scaled(kParamMetalBloom, kParamChromeBloom, kPercent, &RenderSettings::Bloom),
    Scaled(kParamMetalSpeed, kParamChromeSpeed, 1.0f, &RenderSettings::Speed),
    Scaled(kParamMetalPosition, kParamChromePosition, 1.0f, &RenderSettings::LightPosition),
    Scaled(kParamMetalBevelWidth, kParamChromeBevelWidth, 1.0f, &RenderSettings::BevelWidth),
    Scaled(kParamMetalFringe, kParamChromeFringe, kPercent, &RenderSettings::Fringe),
    Scaled(kParamMetalGrain, kParamChromeGrain, kPercent, &RenderSettings::Grain),
    Scaled(kParamMetalPulse, kParamChromePulse, kPercent, &RenderSettings::Pulse),
    Scaled(kParamMetalVariation, kParamChromeVariation, kPercent, &RenderSettings::Variation),
    Scaled(kParamMetalRipple, kParamChromeRipple, kPercent, &RenderSettings::Ripple),
    Scaled(kParamMetalBevelSharpness, kParamChromeBevelSharpness, kPercent,
           &RenderSettings::BevelSharpness),
    Scaled(kParamMetalShoulder, kParamChromeShoulder, kPercent, &RenderSettings::Shoulder),
    Scaled(kParamMetalIntensity, kParamChromeIntensity, 1.0f, &RenderSettings::Intensity),
    Scaled(kParamMetalSeed, kParamChromeSeed, 1.0f, &RenderSettings::Seed),
    Scaled(kParamMetalLoop, kParamChromeLoop, 1.0f, &RenderSettings::LoopSeconds),
    Stored(kParamMetalGlassColor, kParamChromeGlassColor, ControlKind::kColor,
           [](const ControlValue& v, RenderSettings& s) { StoreColor(v, s.GlassColor); }),
    Stored(kParamMetalLightColor, kParamChromeLightColor, ControlKind::kColor,
           [](const ControlValue& v, RenderSettings& s) { StoreColor(v, s.LightColor); }),
    Stored(kParamMetalLightColorMode, kParamChromeLightColorMode, ControlKind::kPopup,
           [](const ControlValue& v, RenderSettings& s) {
             s.LightColorAuto = v.choice != kLightColorCustom;
           }),
    Stored(kParamMetalDirection, kParamChromeDirection, ControlKind::kPopup,
           [](const ControlValue& v, RenderSettings& s) {
             s.LeftToRight = v.choice == kDirectionLeftToRight ? 1 : 0;
           }),
    Scaled(kParamMetalLightAngle, kParamChromeLightAngle, kInvertedDegrees,
           &RenderSettings::LightAngle, ControlKind::kAngle),
    Stored(kParamShapeSource, kParamShapeSource, ControlKind::kPopup,
           [](const ControlValue& v, RenderSettings& s) {
             s.ShapeSource = v.choice == kShapeSourceAlpha       ? 0
                             : v.choice == kShapeSourceLuminance ? 1
                                                                 : 2;  // "Auto"
           }),
    Stored(kParam3DEnable, kParam3DEnable, ControlKind::kCheckbox,
           [](const ControlValue& v, RenderSettings& s) { s.ThreeD = v.choice != 0; }),
    Scaled(kParam3DDepth, kParam3DDepth, 1.0f, &RenderSettings::Depth),
    Scaled(kParam3DPerspective, kParam3DPerspective, kPercent, &RenderSettings::Perspective),
    Scaled(kParam3DSideLight, kParam3DSideLight, kPercent, &RenderSettings::SideLight),
    Scaled(kParam3DRim, kParam3DRim, kPercent, &RenderSettings::Rim),
    Scaled(kParam3DSideLightAngle, kParam3DSideLightAngle, kInvertedDegrees,
           &RenderSettings::SideLightAngle, ControlKind::kAngle),
};

ControlError ReadInto(const ControlSource& controls, const ControlRead& read, bool metal,
                      RenderSettings& s) {
  ControlValue value;
  const ControlError err =
      controls.valueNow(metal ? read.metalId : read.chromeId, read.kind, value);
  if (err != kControlOk) return err;
  if (read.store) {
    read.store(value, s);
  } else {
    s.*read.field = static_cast<float>(value.number) * read.scale;
  }
  return kControlOk;
}

// The times the motion controls are sampled at: every `step` seconds from 0 towards now (with
// now's sign), n whole steps, then now itself. At most 1200 intervals however late the frame is.
struct SampleGrid {
  double t;
  double sign;
  double step;
  int32_t n;
};

SampleGrid SampleGridFor(int32_t currentTime, uint32_t timeScale) {
  SampleGrid g{};
  g.t = SecondsAt(currentTime, timeScale);
  g.sign = g.t >= 0.0 ? 1.0 : -1.0;
  const double a = std::fabs(g.t);
  g.step = 0.1;
  if (a * 10.0 > 1200.0) {
    while (a / g.step > 1200.0) g.step *= 2.0;
  }
  g.n = static_cast<int32_t>(std::floor(a / g.step + 1e-9));
  return g;
}

struct MotionIds {
  ParamId speed, pulse, loop;
};

// Which of the three sampled quantities kept its value of now at every sample.
struct Constancy {
  bool speed = true, loop = true, pulse = true;
};

// Fills sample i of the three arrays from the controls at `time`; the first error stops.
ControlError SampleAt(const ControlSource& controls, const MotionIds& ids, int32_t time, size_t i,
                      RenderSettings& s) {
  ControlValue v;
  ControlError err = controls.valueAt(ids.speed, ControlKind::kSlider, time, v);
  if (err != kControlOk) return err;
  s.SpeedSamples[i] = std::max(static_cast<float>(v.number), 0.0f);
  err = controls.valueAt(ids.pulse, ControlKind::kSlider, time, v);
  if (err != kControlOk) return err;
  s.PulseOnSamples[i] = v.number > 0.0 ? 1.0f : 0.0f;
  err = controls.valueAt(ids.loop, ControlKind::kSlider, time, v);
  if (err != kControlOk) return err;
  s.LoopSamples[i] = static_cast<float>(v.number);
  return kControlOk;
}

// Samples the grid's n + 2 times into the record's arrays, noting what stayed constant.
ControlError SampleGridInto(const ControlSource& controls, const MotionIds& ids,
                            const SampleGrid& g, RenderSettings& s, Constancy& same) {
  const size_t count = static_cast<size_t>(g.n) + 2;
  s.SpeedSamples.assign(count, 0.0f);
  s.PulseOnSamples.assign(count, 0.0f);
  s.LoopSamples.assign(count, 0.0f);
  const float speedNow = std::max(s.Speed, 0.0f);
  const float pulseOnNow = s.Pulse > 0.0f ? 1.0f : 0.0f;
  for (int32_t i = 0; i <= g.n + 1; ++i) {
    const int32_t time =
        i <= g.n ? static_cast<int32_t>(std::lround(i * g.sign * g.step * controls.timeScale))
                 : controls.currentTime;
    const ControlError err = SampleAt(controls, ids, time, static_cast<size_t>(i), s);
    if (err != kControlOk) return err;
    same.speed = same.speed && s.SpeedSamples[i] == speedNow;
    same.loop = same.loop && s.LoopSamples[i] == s.LoopSeconds;
    same.pulse = same.pulse && s.PulseOnSamples[i] == pulseOnNow;
  }
  return kControlOk;
}

// Points the track at the samples; when only the pulse-on state varies, the signed time it was
// on, by the trapezoid rule.
void FillTrack(const SampleGrid& g, const Constancy& same, RenderSettings& s) {
  SpeedTrackData& track = s.SpeedTrackRecord;
  track.SampleCount = g.n + 2;
  track.Step = g.sign * g.step;
  track.LastStep = g.t - g.n * g.sign * g.step;
  track.Speeds = s.SpeedSamples.data();
  track.PulseOn = s.PulseOnSamples.data();
  track.Loops = s.LoopSamples.data();
  if (!(same.speed && same.loop)) {
    track.Kind = 2;
    return;
  }
  double integral = 0.0;
  for (int32_t j = 1; j < track.SampleCount; ++j) {
    const double d = j < track.SampleCount - 1 ? track.Step : track.LastStep;
    integral += (static_cast<double>(track.PulseOn[j - 1]) + track.PulseOn[j]) * 0.5 * d;
  }
  track.Kind = 1;
  track.PulseOnIntegral = integral;
}

}  // namespace

ControlError ReadLookControls(const ControlSource& controls, RenderSettings& s) {
  s.SpeedTrack = nullptr;
  ControlValue style;
  ControlError err = controls.valueNow(kParamStyle, ControlKind::kPopup, style);
  if (err != kControlOk) return err;
  const bool metal = style.choice == kStyleMetal;  // the separator counts as Prism Chrome
  ApplyLookDefaults(metal ? MetalDefaults() : ChromeDefaults(), s);

  for (const ControlRead& read : kLookReads) {
    err = ReadInto(controls, read, metal, s);
    if (err != kControlOk) return err;
  }

  err = SampleMotionControls(controls, metal ? kParamMetalSpeed : kParamChromeSpeed,
                             metal ? kParamMetalPulse : kParamChromePulse,
                             metal ? kParamMetalLoop : kParamChromeLoop, s);
  if (err == kControlOk && s.SpeedTrackRecord.Kind != 0) s.SpeedTrack = &s.SpeedTrackRecord;
  return err;
}

ControlError SampleMotionControls(const ControlSource& controls, ParamId speedParam,
                                  ParamId pulseParam, ParamId loopParam, RenderSettings& s) {
  s.SpeedTrackRecord = SpeedTrackData{};
  if (!controls.valueAt || controls.timeScale == 0 || controls.currentTime == 0) return kControlOk;
  const SampleGrid grid = SampleGridFor(controls.currentTime, controls.timeScale);
  Constancy same;
  const ControlError err =
      SampleGridInto(controls, MotionIds{speedParam, pulseParam, loopParam}, grid, s, same);
  if (err != kControlOk) return err;
  // Nothing varies: the values of now describe the whole time range.
  if (same.speed && same.loop && same.pulse) return kControlOk;
  FillTrack(grid, same, s);
  return kControlOk;
}

}  // namespace lustrovia
