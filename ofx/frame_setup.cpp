// The OpenFX face's frame set-up over the shared settings mapping and pre-render arithmetic.
#include "ofx/frame_setup.h"

#include <cmath>
#include <new>

#include "render/settings/control_values.h"
#include "render/settings/layer_request.h"

namespace lustrovia::ofx {

namespace {

// These two only change the type, field by field, between the face's rectangle and the shared
// arithmetic's; no axis is flipped here.
PixelRect Plain(const LayerRect& r) { return PixelRect{r.left, r.top, r.right, r.bottom}; }
LayerRect Back(const PixelRect& r) { return LayerRect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

// The vertical flip swaps the edges: the upper pixel edge y2 becomes the top. With left 10 and top
// 1080, pixels (110, 980, 210, 1080) become left 100, top 0, right 200, bottom 100.
LayerRect ToLayer(const LayerPlace& p, const OfxRectI& r) {
  return LayerRect{r.x1 - p.left, p.top - r.y2, r.x2 - p.left, p.top - r.y1};
}

// The exact inverse of ToLayer for the same place.
OfxRectI ToPixels(const LayerPlace& p, const LayerRect& r) {
  return OfxRectI{p.left + r.left, p.top - r.bottom, p.left + r.right, p.top - r.top};
}

// Dividing by the scale undoes the render scale, so row 540 at scale 0.5 is canonical 1080. The
// scale must not be zero; the actions reject non-positive scales before they set up a frame.
OfxRectD ToCanonical(const LayerPlace& p, const LayerRect& r) {
  const OfxRectI px = ToPixels(p, r);
  return OfxRectD{px.x1 / p.scale.x, px.y1 / p.scale.y, px.x2 / p.scale.x, px.y2 / p.scale.y};
}

OfxStatus SetUpFrame(const InstanceData& data, double time, OfxPointD scale, FrameSetup& frame) {
  OfxRectD rod{};
  OfxStatus s = Suites().effects->clipGetRegionOfDefinition(data.source, time, &rod);
  if (s != kOfxStatOK) return s;
  // A new record replaces any earlier one, so nothing carries over between frames. After a failure
  // below, the frame is only partly filled and must not be used.
  frame.settings.reset(new RenderSettings());
  RenderSettings& settings = *frame.settings;
  const ControlSource controls = ControlsAt(data, time);
  s = ReadLookControls(controls, settings);
  if (s != kOfxStatOK) return s;

  // The layer at this scale: its pixels from floor(left) to ceil(right), bottom to top.
  frame.place = LayerPlace{static_cast<int>(std::floor(rod.x1 * scale.x)),
                           static_cast<int>(std::ceil(rod.y2 * scale.y)), scale};
  LayerRequest geometry;
  geometry.currentTime = controls.currentTime;
  geometry.timeScale = controls.timeScale;
  // The size stays at full resolution and the scale travels separately as the downsample: a
  // 1920-wide source at scale 0.5 gives layerWidth 1920 and downsampleX 0.5.
  geometry.layerWidth = static_cast<int32_t>(std::lround(rod.x2 - rod.x1));
  geometry.layerHeight = static_cast<int32_t>(std::lround(rod.y2 - rod.y1));
  geometry.downsampleX = scale.x;
  geometry.downsampleY = scale.y;
  ApplyLayerRequest(geometry, settings);
  frame.layer = Back(InputRequestRect(geometry));

  if (settings.ThreeD) {
    // The Vanishing Point from canonical coordinates into the layer's render pixels.
    ControlValue point;
    s = ValueOf(data, kParam3DVanishingPoint, ControlKind::kPoint, time, point);
    if (s != kOfxStatOK) return s;
    PlaceVanishingPoint(point.x * scale.x - frame.place.left, frame.place.top - point.y * scale.y,
                        geometry, settings);
  }
  // The margin comes last because it is worked out from the settings filled above. ResultRegion
  // and PlaceRender both read it.
  settings.Margin = FrameMarginFor(settings, Plain(frame.layer));
  return kOfxStatOK;
}

// The layer stands in for input and window alike, so the region does not depend on what a
// particular render asks for.
LayerRect ResultRegion(const FrameSetup& frame) {
  const PixelRect layer = Plain(frame.layer);
  return Back(ResultRectsFor(layer, layer, layer, frame.settings->Margin).maxResult);
}

// Needs a frame that SetUpFrame completed, and must run before the frame routine, which is handed
// these settings.
void PlaceRender(FrameSetup& frame, const LayerRect& input, const LayerRect& window) {
  RenderSettings& s = *frame.settings;
  const ResultRects rects =
      ResultRectsFor(Plain(input), Plain(frame.layer), Plain(window), s.Margin);
  StoreRect(Plain(input), s.InputRect);
  StoreRect(rects.result, s.OutputRect);
}

}  // namespace lustrovia::ofx
