// Reading the record from the host: the controls checked out through the host and handed to the
// host-free mapping, and the release function the host calls on the pre-render data.
#pragma once

#include <cstdint>

#include "host_interface/ae_types.h"
#include "render/settings/control_values.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// Fills the look fields and SpeedTrack of settings from the controls of the chosen Style at the
// host's current time. Every control is checked out and checked in again right after its value
// is copied; the first failed check-out or check-in stops the read and is returned.
PF_Err ReadRenderSettings(PF_InData* in_data, RenderSettings& settings);

// Samples the Speed, Pulse (%) and Loop controls (by ParamId) over [0, now] into the record's
// SpeedTrackData and sample arrays. Kind stays 0 at time 0, when nothing varies, and on error.
PF_Err SampleSpeedTrack(PF_InData* in_data, int32_t speedParam, int32_t pulseParam,
                        int32_t loopParam, RenderSettings& settings);

// Checks one control out at `time` as a plain value of `kind` and checks it in again. Returns
// the check-out's error (value untouched then); the check-in's error goes to `checkinErr`.
PF_Err CheckOutControl(PF_InData* in_data, ParamId paramId, ControlKind kind, A_long time,
                       ControlValue& value, PF_Err& checkinErr);

// The release function handed to the host with the pre-render data: frees the three sample
// arrays, then the record. Accepts null.
void ReleaseRenderSettings(void* settings);

}  // namespace lustrovia
