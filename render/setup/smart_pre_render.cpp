// Smart pre-render: the frame's settings, the input checkout, and the result rectangles grown
// by the bloom and extrusion margins.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "render/settings/param_ids.h"
#include "render/settings/render_settings.h"
#include "render/setup/read_settings.h"
#include "render/setup/smart_render.h"

namespace lustrovia {

namespace {

double Factor(const PF_RationalScale& scale) {
  return scale.den == 0 ? 1.0 : static_cast<double>(scale.num) / static_cast<double>(scale.den);
}

bool Empty(const PF_LRect& r) { return r.right <= r.left || r.bottom <= r.top; }

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A whole-pixel size from a double, saturating where no int32 can hold it.
int32_t CeilToInt32(double v) {
  const double c = std::ceil(v);
  if (!(c == c)) return 0;
  return static_cast<int32_t>(std::clamp(c, -2147483648.0, 2147483647.0));
}

PF_LRect Grown(const PF_LRect& r, int32_t margin) {
  return PF_LRect{ClampToInt32(int64_t{r.left} - margin), ClampToInt32(int64_t{r.top} - margin),
                  ClampToInt32(int64_t{r.right} + margin),
                  ClampToInt32(int64_t{r.bottom} + margin)};
}

bool ReachesOutside(const PF_LRect& r, const PF_LRect& bounds) {
  return r.left < bounds.left || r.top < bounds.top || r.right > bounds.right ||
         r.bottom > bounds.bottom;
}

void CopyRect(const PF_LRect& r, int32_t (&out)[4]) {
  out[0] = r.left;
  out[1] = r.top;
  out[2] = r.right;
  out[3] = r.bottom;
}

// The Vanishing Point in the coordinates of the input buffer, and whether it sits within three
// quarters of a pixel of the layer centre in render or in full-resolution pixels.
PF_Err ReadVanishingPoint(PF_InData* in, double dsx, double dsy, RenderSettings& s) {
  PF_ParamDef def{};
  const PF_Err err =
      in->inter.checkout_param(in->effect_ref, IndexOfParam(kParam3DVanishingPoint),
                               in->current_time, in->time_step, in->time_scale, &def);
  if (err != PF_Err_NONE) return err;
  const double x = def.u.td.x_value / 65536.0 - in->pre_effect_source_origin_x;
  const double y = def.u.td.y_value / 65536.0 - in->pre_effect_source_origin_y;
  in->inter.checkin_param(in->effect_ref, &def);  // a failed check-in changes nothing here
  s.VanishingPoint[0] = static_cast<float>(x);
  s.VanishingPoint[1] = static_cast<float>(y);
  const double w = in->width;
  const double h = in->height;
  const bool nearInRenderPixels =
      std::fabs(x - (w * 0.5) * dsx) < 0.75 * dsx && std::fabs(y - (h * 0.5) * dsy) < 0.75 * dsy;
  const bool nearInLayerPixels = std::fabs(x - w * 0.5) < 0.75 && std::fabs(y - h * 0.5) < 0.75;
  s.VanishingPointCentred = nearInRenderPixels || nearInLayerPixels;
  return PF_Err_NONE;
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

  const double dsx = Factor(in->downsample_x);
  const double dsy = Factor(in->downsample_y);
  s.Downsample = static_cast<float>(std::min(dsx, dsy));
  s.TimeSeconds =
      in->time_scale == 0 ? 0.0 : static_cast<double>(in->current_time) / in->time_scale;
  s.LayerWidth = in->width * dsx;
  s.LayerHeight = in->height * dsy;
  s.BaseMargin = s.Margin =
      BaseMarginFor(s, s.Downsample, static_cast<float>(std::min(s.LayerWidth, s.LayerHeight)));

  s.VanishingPointCentred = true;
  s.VanishingPoint[0] = s.VanishingPoint[1] = 0.0f;
  if (s.ThreeD) {
    err = ReadVanishingPoint(in, dsx, dsy, s);
    if (err != PF_Err_NONE) return err;
  }

  const PF_RenderRequest& asked = extra->input->output_request;
  PF_RenderRequest request = asked;
  request.rect = PF_LRect{0, 0, CeilToInt32(in->width * dsx), CeilToInt32(in->height * dsy)};
  request.preserve_rgb_of_zero_alpha = 0;
  s.InputCheckoutId = 0;
  PF_CheckoutResult result{};
  err = extra->cb->checkout_layer(in->effect_ref, 0, 0, &request, in->current_time, in->time_step,
                                  in->time_scale, &result);
  if (err != PF_Err_NONE) return err;

  // Earlier effects grew the input beyond the layer: take all of it under a second id.
  if (!Empty(result.max_result_rect) && ReachesOutside(result.max_result_rect, request.rect)) {
    s.InputCheckoutId = 1000;
    request.rect = result.max_result_rect;
    result = PF_CheckoutResult{};
    err = extra->cb->checkout_layer(in->effect_ref, 0, 1000, &request, in->current_time,
                                    in->time_step, in->time_scale, &result);
    if (err != PF_Err_NONE) return err;
  }
  CopyRect(result.result_rect, s.InputRect);

  if (s.ThreeD) {
    const PF_LRect& max = result.max_result_rect;
    double h = Empty(max) ? 0.0 : static_cast<double>(int64_t{max.bottom} - max.top);
    h = std::max(h, s.LayerHeight);
    s.Margin = std::max(s.BaseMargin, ThreeDMarginFor(s, static_cast<float>(h)));
  }

  const PF_LRect e =
      Empty(result.result_rect) ? result.result_rect : Grown(result.result_rect, s.Margin);
  const PF_LRect m = Empty(result.max_result_rect) ? e : Grown(result.max_result_rect, s.Margin);
  PF_LRect out{std::max(asked.rect.left, e.left), std::max(asked.rect.top, e.top),
               std::min(asked.rect.right, e.right), std::min(asked.rect.bottom, e.bottom)};
  if (out.right < out.left) out.right = out.left;
  if (out.bottom < out.top) out.bottom = out.top;
  CopyRect(out, s.OutputRect);

  PF_PreRenderOutput& output = *extra->output;
  output.result_rect = out;
  output.max_result_rect = m;
  output.solid = 0;
  output.pre_render_data = settings.release();
  output.delete_pre_render_data_func = &ReleaseRenderSettings;
  return PF_Err_NONE;
}

}  // namespace lustrovia
