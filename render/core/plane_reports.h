// Reports of the planes a frame makes, for a diagnostic dump to keep. A thread that opens a
// ScopedPlaneObserver is told the shape frame the style renderer is handed and each named plane
// at the moment the frame has made it. Without an observer a report costs one thread-local
// read. Rendering never depends on the reports.
#pragma once

#include <cstdint>

#include "render/core/float_image.h"
#include "render/core/style_context.h"

namespace lustrovia {

enum class FramePlane : int32_t {
  kShapeAlpha,       // the shape source's alpha
  kInsideDistance,   // squared distance to the nearest pixel outside the shape
  kFilledDistance,   // squared distance to the outer background
  kOutsideDistance,  // the shape maps: distance outside the shape
  kAlphaRamp,
  kBevelHeight,
  kRowThickness,
  kBevelSlope,
  kOpacity,  // the thin-structure opacity, as the renderer leaves it
  kGlowRed,  // the glow the renderer leaves, before bloom
  kGlowGreen,
  kGlowBlue,
  kBloomRed,  // the glow after bloom
  kBloomGreen,
  kBloomBlue,
  kCount
};

// One plane's values: width x height samples, `step` floats apart, rows packed.
struct PlaneView {
  const float* values;
  int32_t width, height, step;
  float At(int32_t x, int32_t y) const {
    return values[(static_cast<size_t>(y) * width + x) * step];
  }
};

class PlaneObserver {
 public:
  virtual ~PlaneObserver() = default;
  virtual void ShapeFrame(const StyleContext& context) = 0;
  virtual void Plane(FramePlane plane, const PlaneView& view) = 0;
};

class ScopedPlaneObserver {
 public:
  explicit ScopedPlaneObserver(PlaneObserver& observer);
  ~ScopedPlaneObserver();
  ScopedPlaneObserver(const ScopedPlaneObserver&) = delete;
  ScopedPlaneObserver& operator=(const ScopedPlaneObserver&) = delete;

 private:
  PlaneObserver* outer_;
};

// Tells the thread's observer, if any, the shape frame handed to the style renderer.
void ReportShapeFrame(const StyleContext& context);
// Tells the thread's observer, if any, that `which` now holds these values.
void ReportPlane(FramePlane which, const FloatPlane& plane);
// The same for the alpha channel of a premultiplied RGBA image.
void ReportAlpha(FramePlane which, const FloatImage& image);

}  // namespace lustrovia
