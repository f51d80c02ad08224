// Smart render: the record from pre-render, the input and output worlds, and the frame or clear
// routine of the output's pixel depth.
#include "render/setup/smart_render.h"

#include "host_interface/ae_suites.h"
#include "render/frame/render_frame.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

namespace {

using FrameRoutine = void (*)(const RenderSettings&, const PF_EffectWorld*, PF_EffectWorld*,
                              int32_t, int32_t, const PF_Iterate8Suite1*);
using ClearRoutine = void (*)(const PF_LRect&, PF_EffectWorld*);

// Keeps the frame and clear routine of one pixel format in one row, so that a lookup cannot pair
// routines of different depths.
struct DepthRoutines {
  PF_PixelFormat format;
  FrameRoutine frame;
  ClearRoutine clear;
};

constexpr DepthRoutines kDepths[] = {
    {PF_PixelFormat_ARGB128, &RenderFrameFloat, &ClearOutputFloat},
    {PF_PixelFormat_ARGB64, &RenderFrame16, &ClearOutput16},
    {PF_PixelFormat_ARGB32, &RenderFrame8, &ClearOutput8},
};

// The result points into the static table and needs no release; a format without a row gives null.
const DepthRoutines* RoutinesFor(PF_PixelFormat format) {
  for (const DepthRoutines& d : kDepths)
    if (d.format == format) return &d;
  return nullptr;
}

// Takes left, top, right, bottom. Zero width counts as empty, as does an inverted rectangle: left
// 5 and right 5 give 5 <= 5.
bool Empty(const int32_t (&r)[4]) { return r[2] <= r[0] || r[3] <= r[1]; }

// Checks the input in when rendering unwinds by an exception; the exception is what the host
// hears about, so the check-in's own result is dropped then.
class InputCheckin {
 public:
  InputCheckin(PF_InData* in, PF_SmartRenderCallbacks* cb, A_long id) : in_(in), cb_(cb), id_(id) {}
  ~InputCheckin() {
    if (armed_ && cb_->checkin_layer_pixels) cb_->checkin_layer_pixels(in_->effect_ref, id_);
  }
  // Disarms before calling the host, so the destructor does not check the same id in a second
  // time, even when this call fails.
  PF_Err CheckIn() {
    armed_ = false;
    return cb_->checkin_layer_pixels ? cb_->checkin_layer_pixels(in_->effect_ref, id_)
                                     : PF_Err_BAD_CALLBACK_PARAM;
  }
  // A copy would be armed too and check the same input in twice.
  InputCheckin(const InputCheckin&) = delete;
  InputCheckin& operator=(const InputCheckin&) = delete;

 private:
  PF_InData* in_;
  PF_SmartRenderCallbacks* cb_;
  A_long id_;
  bool armed_ = true;
};

// Steps 3.1 to 3.5: suites, format, and the frame or clear routine.
PF_Err DrawOutput(PF_InData* in, const RenderSettings& s, const PF_EffectWorld* input,
                  PF_EffectWorld* output) {
  ScopedSuite<PF_WorldSuite2> worlds(in->pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
  ScopedSuite<PF_Iterate8Suite1> iterate(in->pica_basicP, kPFIterate8Suite,
                                         kPFIterate8SuiteVersion1);
  if (!worlds || !worlds->PF_GetPixelFormat) return PF_Err_BAD_CALLBACK_PARAM;
  // No row of kDepths carries INVALID, so a format call that writes nothing finds no routines.
  PF_PixelFormat format = PF_PixelFormat_INVALID;
  PF_Err err = worlds->PF_GetPixelFormat(output, &format);
  const DepthRoutines* routines = RoutinesFor(format);
  // Without input pixels the output is cleared instead of drawn. An unknown format is an error
  // just when there is a frame to draw.
  if (input && !Empty(s.InputRect)) {
    if (!routines) return PF_Err_BAD_CALLBACK_PARAM;
    routines->frame(s, input, output, s.OutputRect[0], s.OutputRect[1], iterate.get());
  } else if (routines) {
    routines->clear(PF_LRect{0, 0, 0, 0}, output);
  }
  // Holds the format call's result: the frame and clear routines return void.
  return err;
}

}  // namespace

PF_Err SmartRender(PF_InData* in, PF_OutData* /*out_data*/, PF_SmartRenderExtra* extra) {
  if (!in || !extra || !extra->input || !extra->cb) return PF_Err_BAD_CALLBACK_PARAM;
  const auto* settings = static_cast<const RenderSettings*>(extra->input->pre_render_data);
  if (!settings) return PF_Err_BAD_CALLBACK_PARAM;
  const RenderSettings& s = *settings;
  PF_SmartRenderCallbacks* cb = extra->cb;
  // Tested before the first checkout, so this return has nothing to check in.
  if (!cb->checkout_layer_pixels || !cb->checkout_output) return PF_Err_BAD_CALLBACK_PARAM;

  PF_EffectWorld* input = nullptr;
  // The id must be the one pre-render stored: 0, or 1000 when it took the grown input.
  PF_Err err = cb->checkout_layer_pixels(in->effect_ref, s.InputCheckoutId, &input);
  if (err != PF_Err_NONE) return err;
  // Created after the checkout has succeeded, since a failed one leaves nothing to check in.
  InputCheckin checkin(in, cb, s.InputCheckoutId);

  PF_EffectWorld* output = nullptr;
  err = cb->checkout_output(in->effect_ref, &output);
  // A missing or zero-sized output skips the drawing but still reaches the check-in.
  if (err == PF_Err_NONE && output && output->width > 0 && output->height > 0)
    err = DrawOutput(in, s, input, output);

  // Called explicitly because a destructor could not return the host's error. A drawing error
  // takes precedence over it.
  const PF_Err checkinErr = checkin.CheckIn();
  return err != PF_Err_NONE ? err : checkinErr;
}

}  // namespace lustrovia
