// Brings the stream visibility of instances from older projects into line with the catalogue:
// every control before the Style popup hidden, every control from it on shown. Completion is
// recorded by hiding a marker stream last, so later updates cost four queries.
#pragma once

#include "host_interface/ae_project_suites.h"
#include "host_interface/ae_types.h"

namespace lustrovia {

// The project-level suites the stream work needs, acquired by the caller.
struct StreamSuites {
  const AEGP_StreamSuite6* stream = nullptr;
  const AEGP_DynamicStreamSuite4* dynamicStream = nullptr;
  AEGP_PluginID plugin = 0;  // the identifier the host gave the effect at global set-up
};

// The legacy "Light Angle" stream whose hidden flag records a completed pass.
constexpr int32_t kLegacyMarkerParamId = 82;

// Runs the pass for the instance behind in_data->effect_ref. Does nothing while plugin (the
// identifier the host gave at global set-up) is 0;
// every host failure skips the affected stream or stops the pass silently.
void HideLegacyStreams(PF_InData* in_data, AEGP_PluginID plugin);

// True when the stream at `index` exists and has AEGP_DynStreamFlag_HIDDEN; false when it does
// not exist or cannot be read.
bool IsStreamHidden(const StreamSuites& suites, AEGP_EffectRefH effect, PF_ParamIndex index);

// Shows or hides the stream at `index`, changing it (not undoably) only when its state differs.
void SetStreamVisible(const StreamSuites& suites, AEGP_EffectRefH effect, PF_ParamIndex index,
                      bool visible);

}  // namespace lustrovia
