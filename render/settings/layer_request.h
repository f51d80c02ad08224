// The frame's geometry at pre-render, in plain numbers: its time, the layer's size and
// downsampling, the frame's margin, the Vanishing Point's place, and the rectangles asked of the
// host for the input and reported to it for the result.
#pragma once

#include <cstdint>

#include "render/settings/render_settings.h"

namespace lustrovia {

// Left, top, right, bottom in pixels; empty when right <= left or bottom <= top.
struct PixelRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

bool IsEmpty(const PixelRect& r);

// Copies a rectangle into a record's left, top, right, bottom.
void StoreRect(const PixelRect& r, int32_t (&out)[4]);

// What pre-render knows of the frame before anything is checked out.
struct LayerRequest {
  int32_t currentTime = 0;  // in units of 1/timeScale seconds
  uint32_t timeScale = 0;
  int32_t layerWidth = 0, layerHeight = 0;  // before downsampling
  double downsampleX = 1.0, downsampleY = 1.0;
  int32_t originX = 0, originY = 0;  // where the input buffer starts, in layer pixels
};

// numerator / denominator; 1 when the denominator is 0.
double DownsampleFactor(int32_t numerator, uint32_t denominator);

// time / timeScale in seconds; 0 when the time scale is 0.
double SecondsAt(int32_t time, uint32_t timeScale);

// Fills the record's time, downsample and layer size in render pixels, sets its margin to the
// bloom's, and puts the Vanishing Point at its centred default.
void ApplyLayerRequest(const LayerRequest& geometry, RenderSettings& settings);

// The Vanishing Point (x, y in layer pixels, as the control holds it) in the input buffer's
// coordinates, and whether it sits within three quarters of a pixel of the layer centre in render
// or in full-resolution pixels.
void PlaceVanishingPoint(double x, double y, const LayerRequest& geometry,
                         RenderSettings& settings);

// The rectangle asked of the input: the layer in render pixels.
PixelRect InputRequestRect(const LayerRequest& geometry);

// Whether earlier effects grew the input beyond the rectangle asked for, so that all of it is
// to be checked out again: its maximum rectangle is not empty and reaches outside on some side.
bool InputGrewBeyond(const PixelRect& inputMax, const PixelRect& requested);

// The frame's margin once the input's maximum rectangle is known: the bloom's, or the 3D
// extrusion's when that is larger and the 3D look is on.
int32_t FrameMarginFor(const RenderSettings& settings, const PixelRect& inputMax);

// The rectangles reported to the host: the input's result grown by the margin and clipped to the
// rectangle the host asked for, and the input's maximum rectangle grown by the margin (the grown
// result when the maximum is empty). Growing saturates at the int32 range.
struct ResultRects {
  PixelRect result;
  PixelRect maxResult;
};
ResultRects ResultRectsFor(const PixelRect& inputResult, const PixelRect& inputMax,
                           const PixelRect& asked, int32_t margin);

}  // namespace lustrovia
