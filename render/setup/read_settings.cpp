// The host's side of reading the settings: each control checked out, converted to a plain
// value and checked in again, for the mapping that turns the values into the record.
#include "render/setup/read_settings.h"

#include <vector>

#include "params/plain_values.h"
#include "render/settings/param_ids.h"

namespace lustrovia {

namespace {

static_assert(PF_Err_NONE == kControlOk, "the mapping hands the host's errors back unchanged");

bool CanCheckOut(const PF_InData* in) {
  return in && in->inter.checkout_param && in->inter.checkin_param;
}

// One read: a failed check-in fails it as a failed check-out does.
PF_Err ReadControl(PF_InData* in, ParamId paramId, ControlKind kind, A_long time,
                   ControlValue& value) {
  PF_Err checkinErr = PF_Err_NONE;
  const PF_Err err = CheckOutControl(in, paramId, kind, time, value, checkinErr);
  return err != PF_Err_NONE ? err : checkinErr;
}

// The host's controls as the mapping reads them, at the current time or at a sample's time.
ControlSource HostControls(PF_InData* in) {
  ControlSource controls;
  controls.valueNow = [in](ParamId id, ControlKind kind, ControlValue& value) {
    return ReadControl(in, id, kind, in->current_time, value);
  };
  controls.valueAt = [in](ParamId id, ControlKind kind, int32_t time, ControlValue& value) {
    return ReadControl(in, id, kind, time, value);
  };
  controls.currentTime = in->current_time;
  controls.timeScale = in->time_scale;
  return controls;
}

}  // namespace

PF_Err CheckOutControl(PF_InData* in, ParamId paramId, ControlKind kind, A_long time,
                       ControlValue& value, PF_Err& checkinErr) {
  PF_ParamDef def{};
  const PF_Err err = in->inter.checkout_param(in->effect_ref, IndexOfParam(paramId), time,
                                              in->time_step, in->time_scale, &def);
  if (err != PF_Err_NONE) return err;
  value = PlainValueOf(def, kind);
  checkinErr = in->inter.checkin_param(in->effect_ref, &def);
  return PF_Err_NONE;
}

PF_Err ReadRenderSettings(PF_InData* in, RenderSettings& s) {
  if (!CanCheckOut(in)) return PF_Err_BAD_CALLBACK_PARAM;
  return ReadLookControls(HostControls(in), s);
}

PF_Err SampleSpeedTrack(PF_InData* in, int32_t speedParam, int32_t pulseParam, int32_t loopParam,
                        RenderSettings& s) {
  if (!CanCheckOut(in)) {
    s.SpeedTrackRecord = SpeedTrackData{};
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  return SampleMotionControls(HostControls(in), speedParam, pulseParam, loopParam, s);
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
