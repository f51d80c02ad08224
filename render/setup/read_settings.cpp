// The reading of the chosen Style's controls into RenderSettings, and the sampling of the motion
// controls over time.
#include "render/setup/read_settings.h"

#include <algorithm>
#include <cmath>

#include "render/settings/param_ids.h"

namespace lustrovia {

namespace {


constexpr float kPercent = 0.01f;
constexpr float kByteScale = 0.003921569f;            // the float nearest 1/255
constexpr float kNegativeDegrees = -1.0f / 65536.0f;  // 16.16 fixed degrees, sign inverted

// One control read at the host's current time: check out, copy, check in.
template <class Copy>
PF_Err ReadControl(PF_InData* in, int32_t paramId, A_long time, Copy copy) {
  PF_ParamDef def{};
  PF_Err err = in->inter.checkout_param(in->effect_ref, IndexOfParam(paramId), time, in->time_step,
                                        in->time_scale, &def);
  if (err != PF_Err_NONE) return err;
  copy(def);
  return in->inter.checkin_param(in->effect_ref, &def);
}

PF_Err ReadSlider(PF_InData* in, int32_t paramId, float scale, float& field) {
  return ReadControl(in, paramId, in->current_time, [&](const PF_ParamDef& def) {
    field = static_cast<float>(def.u.fs_d.value) * scale;
  });
}

PF_Err ReadColor(PF_InData* in, int32_t paramId, float (&field)[3]) {
  return ReadControl(in, paramId, in->current_time, [&](const PF_ParamDef& def) {
    field[0] = static_cast<float>(def.u.cd.value.red) * kByteScale;
    field[1] = static_cast<float>(def.u.cd.value.green) * kByteScale;
    field[2] = static_cast<float>(def.u.cd.value.blue) * kByteScale;
  });
}

PF_Err ReadPopup(PF_InData* in, int32_t paramId, A_long& value) {
  return ReadControl(in, paramId, in->current_time,
                     [&](const PF_ParamDef& def) { value = def.u.pd.value; });
}

PF_Err ReadAngle(PF_InData* in, int32_t paramId, float& field) {
  return ReadControl(in, paramId, in->current_time, [&](const PF_ParamDef& def) {
    field = static_cast<float>(def.u.ad.value) * kNegativeDegrees;
  });
}

struct PairedSlider {
  int32_t metalId;
  int32_t chromeId;
  float scale;
  float RenderSettings::*field;
};

// The fifteen style sliders, in the order they are read.
constexpr PairedSlider kPairedSliders[] = {
    {kParamMetalFrost, kParamChromeFrost, kPercent, &RenderSettings::Frost},
    {kParamMetalBloom, kParamChromeBloom, kPercent, &RenderSettings::Bloom},
    {kParamMetalSpeed, kParamChromeSpeed, 1.0f, &RenderSettings::Speed},
    {kParamMetalPosition, kParamChromePosition, 1.0f, &RenderSettings::LightPosition},
    {kParamMetalBevelWidth, kParamChromeBevelWidth, 1.0f, &RenderSettings::BevelWidth},
    {kParamMetalFringe, kParamChromeFringe, kPercent, &RenderSettings::Fringe},
    {kParamMetalGrain, kParamChromeGrain, kPercent, &RenderSettings::Grain},
    {kParamMetalPulse, kParamChromePulse, kPercent, &RenderSettings::Pulse},
    {kParamMetalVariation, kParamChromeVariation, kPercent, &RenderSettings::Variation},
    {kParamMetalRipple, kParamChromeRipple, kPercent, &RenderSettings::Ripple},
    {kParamMetalBevelSharpness, kParamChromeBevelSharpness, kPercent,
     &RenderSettings::BevelSharpness},
    {kParamMetalShoulder, kParamChromeShoulder, kPercent, &RenderSettings::Shoulder},
    {kParamMetalIntensity, kParamChromeIntensity, 1.0f, &RenderSettings::Intensity},
    {kParamMetalSeed, kParamChromeSeed, 1.0f, &RenderSettings::Seed},
    {kParamMetalLoop, kParamChromeLoop, 1.0f, &RenderSettings::LoopSeconds},
};

}  // namespace

PF_Err ReadRenderSettings(PF_InData* in, RenderSettings& s) {
  if (!in || !in->inter.checkout_param || !in->inter.checkin_param)
    return PF_Err_BAD_CALLBACK_PARAM;
  s.SpeedTrack = nullptr;

  A_long style = 0;
  PF_Err err = ReadPopup(in, kParamStyle, style);
  if (err != PF_Err_NONE) return err;
  const bool metal = style == kStyleMetal;
  ApplyLookDefaults(metal ? MetalDefaults() : ChromeDefaults(), s);

  for (const PairedSlider& slider : kPairedSliders) {
    err = ReadSlider(in, metal ? slider.metalId : slider.chromeId, slider.scale, s.*slider.field);
    if (err != PF_Err_NONE) return err;
  }
  err = ReadColor(in, metal ? kParamMetalGlassColor : kParamChromeGlassColor, s.GlassColor);
  if (err != PF_Err_NONE) return err;
  err = ReadColor(in, metal ? kParamMetalLightColor : kParamChromeLightColor, s.LightColor);
  if (err != PF_Err_NONE) return err;

  A_long value = 0;
  err = ReadPopup(in, metal ? kParamMetalLightColorMode : kParamChromeLightColorMode, value);
  if (err != PF_Err_NONE) return err;
  s.LightColorAuto = value != 2;  // 2 = "Custom"

  err = ReadPopup(in, metal ? kParamMetalDirection : kParamChromeDirection, value);
  if (err != PF_Err_NONE) return err;
  s.LeftToRight = value == 2 ? 1 : 0;

  err = ReadAngle(in, metal ? kParamMetalLightAngle : kParamChromeLightAngle, s.LightAngle);
  if (err != PF_Err_NONE) return err;

  err = ReadPopup(in, kParamShapeSource, value);
  if (err != PF_Err_NONE) return err;
  s.ShapeSource = value == 2 ? 0 : value == 3 ? 1 : 2;  // "Alpha", "Alpha x Luminance", "Auto"

  err = ReadControl(in, kParam3DEnable, in->current_time,
                    [&](const PF_ParamDef& def) { s.ThreeD = def.u.bd.value != 0; });
  if (err != PF_Err_NONE) return err;
  const struct {
    int32_t id;
    float scale;
    float RenderSettings::*field;
  } threeD[] = {{kParam3DDepth, 1.0f, &RenderSettings::Depth},
                {kParam3DPerspective, kPercent, &RenderSettings::Perspective},
                {kParam3DSideLight, kPercent, &RenderSettings::SideLight},
                {kParam3DRim, kPercent, &RenderSettings::Rim}};
  for (const auto& slider : threeD) {
    err = ReadSlider(in, slider.id, slider.scale, s.*slider.field);
    if (err != PF_Err_NONE) return err;
  }
  err = ReadAngle(in, kParam3DSideLightAngle, s.SideLightAngle);
  if (err != PF_Err_NONE) return err;

  err = SampleSpeedTrack(in, metal ? kParamMetalSpeed : kParamChromeSpeed,
                         metal ? kParamMetalPulse : kParamChromePulse,
                         metal ? kParamMetalLoop : kParamChromeLoop, s);
  if (err == PF_Err_NONE && s.SpeedTrackRecord.Kind != 0) s.SpeedTrack = &s.SpeedTrackRecord;
  return err;
}

PF_Err SampleSpeedTrack(PF_InData* in, int32_t speedParam, int32_t pulseParam, int32_t loopParam,
                        RenderSettings& s) {
  SpeedTrackData& track = s.SpeedTrackRecord;
  track = SpeedTrackData{};
  if (!in || !in->inter.checkout_param || !in->inter.checkin_param)
    return PF_Err_BAD_CALLBACK_PARAM;
  if (in->time_scale == 0 || in->current_time == 0) return PF_Err_NONE;

  const double t = static_cast<double>(in->current_time) / static_cast<double>(in->time_scale);
  const double sign = t >= 0.0 ? 1.0 : -1.0;
  const double a = std::fabs(t);
  // At most 1200 intervals however late the frame is.
  double step = 0.1;
  if (a * 10.0 > 1200.0) {
    while (a / step > 1200.0) step *= 2.0;
  }
  const int32_t n = static_cast<int32_t>(std::floor(a / step + 1e-9));
  const size_t count = static_cast<size_t>(n) + 2;
  s.SpeedSamples.assign(count, 0.0f);
  s.PulseOnSamples.assign(count, 0.0f);
  s.LoopSamples.assign(count, 0.0f);

  const float speedNow = std::max(s.Speed, 0.0f);
  const float pulseOnNow = s.Pulse > 0.0f ? 1.0f : 0.0f;
  bool speedConstant = true, loopConstant = true, pulseConstant = true;
  for (int32_t i = 0; i <= n + 1; ++i) {
    const A_long time = i <= n ? static_cast<A_long>(std::lround(i * sign * step * in->time_scale))
                               : in->current_time;
    PF_Err err = ReadControl(in, speedParam, time, [&](const PF_ParamDef& def) {
      s.SpeedSamples[i] = std::max(static_cast<float>(def.u.fs_d.value), 0.0f);
    });
    if (err == PF_Err_NONE) {
      err = ReadControl(in, pulseParam, time, [&](const PF_ParamDef& def) {
        s.PulseOnSamples[i] = def.u.fs_d.value > 0.0 ? 1.0f : 0.0f;
      });
    }
    if (err == PF_Err_NONE) {
      err = ReadControl(in, loopParam, time, [&](const PF_ParamDef& def) {
        s.LoopSamples[i] = static_cast<float>(def.u.fs_d.value);
      });
    }
    if (err != PF_Err_NONE) return err;
    speedConstant = speedConstant && s.SpeedSamples[i] == speedNow;
    loopConstant = loopConstant && s.LoopSamples[i] == s.LoopSeconds;
    pulseConstant = pulseConstant && s.PulseOnSamples[i] == pulseOnNow;
  }
  if (speedConstant && loopConstant && pulseConstant) return PF_Err_NONE;

  track.SampleCount = n + 2;
  track.Step = sign * step;
  track.LastStep = t - n * sign * step;
  track.Speeds = s.SpeedSamples.data();
  track.PulseOn = s.PulseOnSamples.data();
  track.Loops = s.LoopSamples.data();
  if (speedConstant && loopConstant) {
    // Only the pulse-on state varies: the signed time it was on, by the trapezoid rule.
    double integral = 0.0;
    for (int32_t j = 1; j < track.SampleCount; ++j) {
      const double d = j < track.SampleCount - 1 ? track.Step : track.LastStep;
      integral += (static_cast<double>(track.PulseOn[j - 1]) + track.PulseOn[j]) * 0.5 * d;
    }
    track.Kind = 1;
    track.PulseOnIntegral = integral;
  } else {
    track.Kind = 2;
  }
  return PF_Err_NONE;
}

void ReleaseRenderSettings(void* data) {
  auto* settings = static_cast<RenderSettings*>(data);
  if (!settings) return;
  settings->SpeedTrack = nullptr;
  std::vector<float>().swap(settings->SpeedSamples);
  std::vector<float>().swap(settings->PulseOnSamples);
  std::vector<float>().swap(settings->LoopSamples);
  delete settings;
}

}  // namespace lustrovia
