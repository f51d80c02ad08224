// One frame's command sequence (smart pre-render, smart render, release) and how a frame is
// requested.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "host_interface/ae_suites.h"
#include "host_interface/ae_types.h"
#include "host/command_report.h"
#include "host/world.h"

namespace lustrovia::host {

class EffectInstance;

// How the host asks for one frame. Times are in host units (seconds = time / scale).
struct FrameRequest {
  A_long currentTime = 0;
  A_long timeStep = 1;
  A_u_long timeScale = 30;
  PF_RationalScale downsampleX{1, 1};
  PF_RationalScale downsampleY{1, 1};
  // 8, 16 or 32: the project depth (PF_PreRenderInput.bitdepth and the output world's format).
  // 0: the depth of `input`, or 8 without input.
  int32_t bitDepth = 0;

  // The input layer's pixels at render resolution. Pixel (0, 0) lies at (inputRect.left,
  // inputRect.top) in layer coordinates. Null: checkout_layer_pixels gives no world.
  const World* input = nullptr;
  // Where the input's pixels lie; default (0, 0, input width, input height).
  std::optional<PF_LRect> inputRect;
  // The input's maximum result rectangle; default inputRect. Larger than the layer when
  // earlier effects grew the buffer.
  std::optional<PF_LRect> inputMaxRect;
  // Report an empty result for the input (a fully transparent or off-screen layer).
  bool inputResultEmpty = false;

  // The rectangle the host requests of the effect; default: far beyond any layer, so the
  // effect's own result rectangle decides.
  std::optional<PF_LRect> requestRect;
  A_long preEffectSourceOriginX = 0;
  A_long preEffectSourceOriginY = 0;

  // Render into this world instead of one the host allocates at the result rectangle's size.
  World* output = nullptr;
};

// The outcome of FrameSession / EffectInstance::RenderFrame.
struct FrameResult {
  PF_Err err = PF_Err_NONE;  // the first error of pre-render or render
  CommandReport preRender;
  CommandReport render;  // empty when pre-render failed
  PF_PreRenderOutput preRenderOutput{};
  World output;           // the rendered world (empty when the caller gave its own)
  PF_Point offset{0, 0};  // layer position of the output's pixel (0, 0): result_rect left, top
  bool preRenderDataReleased = false;  // the release function was called
};

// One frame's command sequence. Holds its own records, so frames on different threads share
// nothing. The destructor releases pre-render data that is still held.
class FrameSession {
 public:
  FrameSession(EffectInstance& instance, const FrameRequest& request);
  ~FrameSession();
  FrameSession(const FrameSession&) = delete;
  FrameSession& operator=(const FrameSession&) = delete;

  // Sends PF_Cmd_SMART_PRE_RENDER. On success the host holds the pre-render data.
  CommandReport PreRender();
  // Sends PF_Cmd_SMART_RENDER with the held pre-render data, checking out an output world of
  // the result rectangle (or the request's own output world). Does not release the data.
  CommandReport Render();
  // Calls the effect's release function once if data is held.
  void ReleasePreRenderData();

  // Replaces the pre-render data handed to smart render (e.g. null), without releasing.
  void OverridePreRenderData(void* data);
  const PF_PreRenderOutput& preRenderOutput() const;
  bool preRenderDataReleased() const;
  // The world smart render wrote (the host's own or the request's).
  World* output();
  // Takes the host-allocated output world out of the session.
  World TakeOutput();

 private:
  EffectInstance& instance_;
  FrameRequest request_;
  PF_PreRenderOutput preOut_{};
  bool preRenderDone_ = false;
  bool holdsData_ = false;
  bool released_ = false;
  bool overridden_ = false;
  void* overrideData_ = nullptr;
  World ownOutput_;
  std::map<A_long, PF_LRect> layerCheckouts_;  // result rectangles by checkout id
};

}  // namespace lustrovia::host
