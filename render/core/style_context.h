// What the pipeline hands to a style renderer: the shape source, its distance fields and
// frame, and the two planes a renderer fills besides its colour image.
#pragma once

#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"

namespace lustrovia {

struct ExtrusionExchange;  // the 3D look's hand-off record, filled by a renderer when present

struct StyleContext {
  const FloatImage* source = nullptr;  // the shape source, premultiplied, width x height
  int32_t width = 0;
  int32_t height = 0;
  const FloatPlane* insideDistance = nullptr;  // squared distance to alpha < 0.5
  const FloatPlane* filledDistance = nullptr;  // squared distance to the outer background
  // The inside distance's plane itself when the renderer may empty it after its last read of
  // it (the pipeline frees it anyway once the renderer returns); null otherwise.
  FloatPlane* releasableInside = nullptr;
  float strokeSize = 1.0f;
  float centreX = 0.0f;
  float centreY = 0.0f;
  float extent = 0.0f;
  float shapeHeight = 0.0f;
  float shapeWidth = 0.0f;
  float resolutionScale = 1.0f;
  float originX = 0.0f;
  float originY = 0.0f;
  double time = 0.0;
  ExtrusionExchange* extrusion = nullptr;
};

// Linear glow colour before blurring, one plane per channel.
struct GlowPlanes {
  FloatPlane red;
  FloatPlane green;
  FloatPlane blue;
};

// A per-pixel factor on the shape's alpha; 1.0 where the renderer has nothing to say.
struct ShapeOpacity {
  FloatPlane plane;
};

// Empties the inside distance plane for a renderer that has read it for the last time, when the
// context lets it and the filled distance is a plane of its own (without enclosed holes the two
// are one plane, which the renderer still reads as the filled distance).
void ReleaseInsideDistance(const StyleContext& context);

// Makes the colour image and the glow planes (zero) and the opacity plane (one) width x height,
// filled as row jobs; buffers already of that size are left as they are.
void SizeStylePlanes(FloatImage& out, GlowPlanes& glow, ShapeOpacity& opacity, int32_t width,
                     int32_t height, const RowRunner& runner);

}  // namespace lustrovia

namespace lustrovia {

struct RenderSettings;

// A style renderer: fills out (straight linear colour where the source alpha is above 0), the
// glow planes and the opacity plane, and the extrusion hand-off when context.extrusion is set.
// It is handed out, the glow and the opacity planes empty and sizes them with SizeStylePlanes
// just before it writes them, so that they take no memory while its own maps are built; the
// pipeline sizes whatever a renderer leaves unsized.
using StyleRenderFunc = void (*)(const RenderSettings& settings, const StyleContext& context,
                                 FloatImage& out, GlowPlanes& glow, ShapeOpacity& opacity,
                                 const RowRunner& runner);

}  // namespace lustrovia
