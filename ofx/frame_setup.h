// A frame's settings and rectangles for the OpenFX face: the controls through the settings
// mapping and the layer's geometry through the pre-render arithmetic both faces share. The
// layer is the source clip; OpenFX pixel rows count upwards, the layer's rows downwards from
// its top, and these routines turn one into the other.
#pragma once

#include <memory>

#include "ofx/instance.h"
#include "ofx_interface/ofx_api.h"
#include "render/settings/render_settings.h"

namespace lustrovia::ofx {

// The layer in OpenFX pixel coordinates at one render scale: its left column and the row just
// above its top.
struct LayerPlace {
  int left = 0;
  int top = 0;
  OfxPointD scale{1.0, 1.0};
};

// Layer rectangles are left, top, right, bottom (rows downwards from the layer's top).
struct LayerRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
LayerRect ToLayer(const LayerPlace& place, const OfxRectI& pixels);
OfxRectI ToPixels(const LayerPlace& place, const LayerRect& rect);
OfxRectD ToCanonical(const LayerPlace& place, const LayerRect& rect);

// Everything a frame needs before its pixels: the settings record (look, time, downsample,
// margins, Vanishing Point) and the layer's place and full rectangle.
struct FrameSetup {
  std::unique_ptr<RenderSettings> settings;
  LayerPlace place;
  LayerRect layer;  // the source's whole region of definition, in layer pixels
};
OfxStatus SetUpFrame(const InstanceData& data, double time, OfxPointD scale, FrameSetup& frame);

// The region the frame's result covers: the layer grown by the frame's margin.
LayerRect ResultRegion(const FrameSetup& frame);

// Fills the record's input and output rectangles for an input image covering `input` and a
// render window `window` (layer pixels): the output is the window clipped to the result.
void PlaceRender(FrameSetup& frame, const LayerRect& input, const LayerRect& window);

}  // namespace lustrovia::ofx
