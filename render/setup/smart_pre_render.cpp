// Smart pre-render: the frame's settings, the input checkout, and the result rectangles grown
// by the bloom and extrusion margins. The arithmetic lives with the settings record; this file
// checks out what it needs and hands the host its answer.
#include <memory>
#include <new>

#include "render/settings/layer_request.h"
#include "render/settings/param_ids.h"
#include "render/settings/render_settings.h"
#include "render/setup/read_settings.h"
#include "render/setup/smart_render.h"

namespace lustrovia {

namespace {

PixelRect Plain(const PF_LRect& r) { return PixelRect{r.left, r.top, r.right, r.bottom}; }

PF_LRect Host(const PixelRect& r) { return PF_LRect{r.left, r.top, r.right, r.bottom}; }

LayerRequest GeometryOf(const PF_InData& in) {
  LayerRequest g;
  g.currentTime = in.current_time;
  g.timeScale = in.time_scale;
  g.layerWidth = in.width;
  g.layerHeight = in.height;
  g.downsampleX = DownsampleFactor(in.downsample_x.num, in.downsample_x.den);
  g.downsampleY = DownsampleFactor(in.downsample_y.num, in.downsample_y.den);
  g.originX = in.pre_effect_source_origin_x;
  g.originY = in.pre_effect_source_origin_y;
  return g;
}

// The Vanishing Point at the current time; a failed check-in changes nothing here.
PF_Err ReadVanishingPoint(PF_InData* in, const LayerRequest& g, RenderSettings& s) {
  ControlValue point;
  PF_Err checkinErr = PF_Err_NONE;
  const PF_Err err = CheckOutControl(in, kParam3DVanishingPoint, ControlKind::kPoint,
                                     in->current_time, point, checkinErr);
  if (err != PF_Err_NONE) return err;
  PlaceVanishingPoint(point.x, point.y, g, s);
  return PF_Err_NONE;
}

// The input layer checked out under `id` for `request` into a cleared result.
PF_Err CheckOutInput(PF_InData* in, PF_PreRenderExtra* extra, A_long id,
                     const PF_RenderRequest& request, PF_CheckoutResult& result) {
  result = PF_CheckoutResult{};
  return extra->cb->checkout_layer(in->effect_ref, 0, id, &request, in->current_time, in->time_step,
                                   in->time_scale, &result);
}

}  // namespace

PF_Err SmartPreRender(PF_InData* in, PF_OutData* /*out_data*/, PF_PreRenderExtra* extra) {
  if (!in || !extra || !extra->input || !extra->output || !extra->cb ||
      !extra->cb->checkout_layer || !in->inter.checkout_param || !in->inter.checkin_param)
    return PF_Err_BAD_CALLBACK_PARAM;

  // Zero-filled, with the track's Step at 0.1; freed on every way out but success.
  std::unique_ptr<RenderSettings> settings(new (std::nothrow) RenderSettings());
  if (!settings) return PF_Err_OUT_OF_MEMORY;
  RenderSettings& s = *settings;

  PF_Err err = ReadRenderSettings(in, s);
  if (err != PF_Err_NONE) return err;

  const LayerRequest g = GeometryOf(*in);
  ApplyLayerRequest(g, s);
  if (s.ThreeD) {
    err = ReadVanishingPoint(in, g, s);
    if (err != PF_Err_NONE) return err;
  }

  const PF_RenderRequest& asked = extra->input->output_request;
  PF_RenderRequest request = asked;
  request.rect = Host(InputRequestRect(g));
  request.preserve_rgb_of_zero_alpha = 0;
  s.InputCheckoutId = 0;
  PF_CheckoutResult result;
  err = CheckOutInput(in, extra, 0, request, result);
  if (err != PF_Err_NONE) return err;

  // Earlier effects grew the input beyond the layer: take all of it under a second id.
  if (InputGrewBeyond(Plain(result.max_result_rect), Plain(request.rect))) {
    s.InputCheckoutId = 1000;
    request.rect = result.max_result_rect;
    err = CheckOutInput(in, extra, 1000, request, result);
    if (err != PF_Err_NONE) return err;
  }
  const PixelRect inputResult = Plain(result.result_rect);
  const PixelRect inputMax = Plain(result.max_result_rect);
  StoreRect(inputResult, s.InputRect);
  s.Margin = FrameMarginFor(s, inputMax);
  const ResultRects rects = ResultRectsFor(inputResult, inputMax, Plain(asked.rect), s.Margin);
  StoreRect(rects.result, s.OutputRect);

  PF_PreRenderOutput& output = *extra->output;
  output.result_rect = Host(rects.result);
  output.max_result_rect = Host(rects.maxResult);
  output.solid = 0;
  output.pre_render_data = settings.release();
  output.delete_pre_render_data_func = &ReleaseRenderSettings;
  return PF_Err_NONE;
}

}  // namespace lustrovia
