// The request's controls and geometry into the record: the same mapping and the same
// rectangle arithmetic smart pre-render uses, with the request standing in for the host.
#include "web/engine/look_settings.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "params/param_catalogue.h"
#include "params/plain_values.h"
#include "render/settings/control_values.h"
#include "render/settings/layer_request.h"

namespace lustrovia::web {
namespace {

// The command line's time base at its default 24 frames per second.
constexpr uint32_t kTimeScale = 24000;

// A control's default as a value: what the host holds before the user changes it; a point's
// default percentages of the layer become layer pixels.
ControlValue DefaultValue(ParamId id, ControlKind kind, int32_t layerWidth, int32_t layerHeight) {
  const PF_ParamDef def = CatalogueDefinition(id);
  if (kind != ControlKind::kPoint) return PlainValueOf(def, kind);
  ControlValue v;
  v.x = def.u.td.x_dephault / 65536.0 * 0.01 * layerWidth;
  v.y = def.u.td.y_dephault / 65536.0 * 0.01 * layerHeight;
  return v;
}

// The control source the mapping reads: the request's values, or the defaults. Nothing varies
// over time (the page sets no keyframes), so it gives no value-at-time lookup.
ControlSource SourceFor(const FrameRequest& r) {
  ControlSource source;
  source.valueNow = [&r](ParamId id, ControlKind kind, ControlValue& value) -> ControlError {
    value = RequestedValue(r.controls, id, kind, r.layerWidth, r.layerHeight);
    return kControlOk;
  };
  source.currentTime = static_cast<int32_t>(std::lround(r.timeSeconds * kTimeScale));
  source.timeScale = kTimeScale;
  return source;
}

// The frame as pre-render sees it: the request's time, the layer at full resolution and the
// downsampling, the input starting at the layer's corner.
LayerRequest GeometryOf(const FrameRequest& r, const ControlSource& source) {
  LayerRequest g;
  g.currentTime = source.currentTime;
  g.timeScale = source.timeScale;
  g.layerWidth = r.layerWidth;
  g.layerHeight = r.layerHeight;
  g.downsampleX = g.downsampleY = DownsampleFactor(1, static_cast<uint32_t>(r.downsample));
  return g;
}

}  // namespace

PF_ParamDef CatalogueDefinition(ParamId id) {
  PF_ParamDef def;
  if (BuildParamDef(id, ChromeDefaults(), MetalDefaults(), false, def) != PF_Err_NONE)
    throw std::invalid_argument("no control with id " + std::to_string(id));
  return def;
}

ControlValue RequestedValue(const ControlValues& values, ParamId id, ControlKind kind,
                            int32_t layerWidth, int32_t layerHeight) {
  const auto found = values.find(id);
  return found != values.end() ? found->second : DefaultValue(id, kind, layerWidth, layerHeight);
}

void FillLookSettings(const FrameRequest& r, RenderSettings& s) {
  const ControlSource source = SourceFor(r);
  if (ReadLookControls(source, s) != kControlOk)
    throw std::runtime_error("the controls could not be read");
  const LayerRequest geometry = GeometryOf(r, source);
  ApplyLayerRequest(geometry, s);
  if (s.ThreeD) {
    ControlValue point;
    source.valueNow(kParam3DVanishingPoint, ControlKind::kPoint, point);
    PlaceVanishingPoint(point.x, point.y, geometry, s);
  }
  // The layer is the whole input: its result and maximum rectangles are the one asked for, and
  // the whole result rectangle is asked for.
  const PixelRect input = InputRequestRect(geometry);
  StoreRect(input, s.InputRect);
  s.Margin = FrameMarginFor(s, input);
  const PixelRect everything{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  StoreRect(ResultRectsFor(input, input, everything, s.Margin).result, s.OutputRect);
}

}  // namespace lustrovia::web
