// One effect instance on a layer: its parameters and the commands sent for it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host_interface/ae_suites.h"
#include "host_interface/ae_types.h"
#include "host/command_report.h"
#include "host/frame_session.h"
#include "host/param_store.h"

namespace lustrovia::host {

class MinimalHost;

// One effect instance on a layer of layerWidth x layerHeight full-resolution pixels.
class EffectInstance {
 public:
  EffectInstance(MinimalHost& host, int32_t layerWidth, int32_t layerHeight);
  EffectInstance(const EffectInstance&) = delete;
  EffectInstance& operator=(const EffectInstance&) = delete;

  MinimalHost& host() { return host_; }
  ParamStore& params() { return params_; }
  const ParamStore& params() const { return params_; }
  int32_t layerWidth() const { return layerWidth_; }
  int32_t layerHeight() const { return layerHeight_; }
  void SetLayerSize(int32_t width, int32_t height);

  // The time used by parameter set-up, parameter changes and UI updates.
  void SetCurrentTime(A_long time, A_long step, A_u_long scale);

  // How the host hands the parameters to commands, to stage hosts that report fewer of them or
  // leave gaps: it reports `reported` parameters (in_data->num_params; check-outs and UI updates
  // at or past that index are refused as out of range; -1 reports every definition), and the
  // array entries at the `missing` indices are null. Entries past the reported count still
  // point at their definitions, so an effect that reads past the count acts on them visibly.
  void ShapeParamArray(int32_t reported, std::vector<PF_ParamIndex> missing = {});
  // The count in_data->num_params reports.
  int32_t ReportedParamCount() const;

  // PF_Cmd_PARAMS_SETUP: the definitions the effect adds are appended to params().
  CommandReport ParamsSetup();
  // PF_Cmd_USER_CHANGED_PARAM for index, with the parameter array at the current time.
  // withParams false passes a null array.
  CommandReport UserChangedParam(PF_ParamIndex index, bool withParams = true);
  // PF_Cmd_USER_CHANGED_PARAM with a raw extra record (may be null).
  CommandReport UserChangedParamRaw(PF_UserChangedParamExtra* extra, bool withParams = true);
  // PF_Cmd_UPDATE_PARAMS_UI with the parameter array at the current time.
  CommandReport UpdateParamsUi(bool withParams = true);
  // Any command with the given extra record and, when withParams, the parameter array.
  CommandReport Send(PF_Cmd cmd, void* extra, bool withParams);

  // Smart pre-render, an output world of the reported result rectangle, smart render, release
  // of the pre-render data. The output world and its layer offset are in the result.
  FrameResult RenderFrame(const FrameRequest& request);

  // A slot for a project model (the project-level suites) to keep per-instance state.
  std::shared_ptr<void> projectState;

 private:
  friend class FrameSession;
  friend class MinimalHost;
  MinimalHost& host_;
  ParamStore params_;
  int32_t layerWidth_;
  int32_t layerHeight_;
  mutable std::mutex timeMutex_;  // the time and the array's shape
  A_long time_ = 0, timeStep_ = 1;
  A_u_long timeScale_ = 30;
  int32_t reportedParams_ = -1;
  std::vector<PF_ParamIndex> missingParams_;
};

}  // namespace lustrovia::host
