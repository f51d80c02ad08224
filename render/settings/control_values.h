// From control values to the settings record, with no host in sight: a face (the effect's host
// interface, or any other) hands over each control's value as the host stores it, in plain
// types, and this mapping fills the record's look fields and samples the motion controls. It is
// the one place that knows which field comes from which control and in which units.
#pragma once

#include <cstdint>
#include <functional>

#include "render/settings/param_ids.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// The kind of control a value is asked for, so that a face knows which of its values to give.
enum class ControlKind : int32_t { kSlider, kAngle, kPopup, kCheckbox, kColor, kPoint };

// An 8-bit colour as a colour control holds it.
struct Color8 {
  uint8_t alpha = 0, red = 0, green = 0, blue = 0;
};

// A control's value in the units the user sees. Which members carry it follows the kind:
// slider: number (its value); angle: number (degrees); popup: choice (the entry, from 1);
// checkbox: choice (0 off, anything else on); colour: color; point: x, y (layer pixels).
struct ControlValue {
  double number = 0.0;
  int32_t choice = 0;
  Color8 color;
  double x = 0.0, y = 0.0;
};

// 0, or the face's own error code, handed back unchanged.
using ControlError = int32_t;
constexpr ControlError kControlOk = 0;

// Where the mapping reads control values. Each call fills `value` and returns kControlOk, or
// returns the face's error, on which the mapping stops at once.
struct ControlSource {
  // A control's value at the frame's time.
  std::function<ControlError(ParamId, ControlKind, ControlValue& value)> valueNow;
  // A control's value at `time`, in units of 1/timeScale seconds; read only by the sampling of
  // the motion controls. A face whose values do not change over time may leave it empty.
  std::function<ControlError(ParamId, ControlKind, int32_t time, ControlValue& value)> valueAt;
  // The frame's time in units of 1/timeScale seconds; a timeScale of 0 means no time at all.
  int32_t currentTime = 0;
  uint32_t timeScale = 0;
};

// Fills the look fields and SpeedTrack of settings from the controls of the chosen Style: the
// Style, then the Style's default set, then each control once in a fixed order, then the motion
// controls sampled over time. The first error stops the read and is returned; SpeedTrack stays
// null unless the sampling found something that varies.
ControlError ReadLookControls(const ControlSource& controls, RenderSettings& settings);

// Samples the Speed, Pulse (%) and Loop controls (by ParamId) over [0, now] into the record's
// SpeedTrackData and sample arrays; settings' Speed, Pulse and LoopSeconds hold their values now.
// Kind stays 0 at time 0, when nothing varies, and on error.
ControlError SampleMotionControls(const ControlSource& controls, ParamId speedParam,
                                  ParamId pulseParam, ParamId loopParam, RenderSettings& settings);

}  // namespace lustrovia
