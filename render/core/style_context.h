// What the pipeline hands to a style renderer: the shape source, its distance fields and
// frame, and the two planes a renderer fills besides its colour image.
#pragma once

#include <algorithm>

#include "render/core/float_image.h"
#include "render/core/float_lanes.h"
#include "render/core/parallel_rows.h"

namespace lustrovia {

struct ExtrusionExchange;  // the 3D look's hand-off record, filled by a renderer when present

struct StyleContext {
  // The shape source, premultiplied, width x height; the renderer's out image itself.
  const FloatImage* source = nullptr;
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
  // What the frame set-up's scan found of the shape, for a renderer to read instead of scanning
  // the shape again; null and negative in a context made without that scan.
  const uint8_t* coveredRows = nullptr;  // height entries: 1 when some alpha is above 0.02
  float maxAlpha = -1.0f;                // the shape's largest alpha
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

// Readies the planes a renderer shades into, as it starts to shade: out's colour channels are
// cleared (its alpha, the shape's, stays), and the glow planes (zero) and the opacity plane
// (one) are made width x height, all as row jobs. An out that is not width x height is made
// anew, all zero. Once the glow planes are that size everything is left as it is, so the
// pipeline's call after a renderer that has shaded changes nothing.
void SizeStylePlanes(FloatImage& out, GlowPlanes& glow, ShapeOpacity& opacity, int32_t width,
                     int32_t height, const RowRunner& runner);

// SizeStylePlanes' steps, for a renderer that makes its planes as it reaches them and shades
// every pixel with alpha above 0: out made anew, all zero, unless it is width x height already
// (the shape image is left as it is); a plane made width x height with every value `fill`,
// unless it already is that size; and the glow planes (zero) and the opacity plane (one) sized
// so.
void SizeOut(FloatImage& out, int32_t width, int32_t height, const RowRunner& runner);
void SizePlane(FloatPlane& plane, int32_t width, int32_t height, float fill,
               const RowRunner& runner);
void SizeGlowAndOpacity(GlowPlanes& glow, ShapeOpacity& opacity, int32_t width, int32_t height,
                        const RowRunner& runner);

// SizePlane for a renderer whose row jobs go on to write the plane: a plane that must be made is
// made unfilled, and Row(y) writes the fill into row y, which the job of row y calls before it
// touches the row, so the plane takes no pass of its own. A plane already width x height is
// left as it is, and Row does nothing.
struct PlaneFill {
  FloatPlane* plane = nullptr;  // null: nothing to fill
  float value = 0.0f;

  void Row(int32_t y) const {
    if (!plane) return;
    FillLanes(plane->Row(y), static_cast<size_t>(plane->width), value);
  }
};
PlaneFill SizePlaneByRows(FloatPlane& plane, int32_t width, int32_t height, float fill);

// SizeGlowAndOpacity the same way: the glow planes' rows (zero) and the opacity plane's (one)
// written by Row(y).
struct GlowFills {
  PlaneFill red, green, blue, opacity;

  void Row(int32_t y) const {
    red.Row(y);
    green.Row(y);
    blue.Row(y);
    opacity.Row(y);
  }
};
GlowFills SizeGlowAndOpacityByRows(GlowPlanes& glow, ShapeOpacity& opacity, int32_t width,
                                   int32_t height);

}  // namespace lustrovia

namespace lustrovia {

struct RenderSettings;

// A style renderer: fills out (straight linear colour where the source alpha is above 0), the
// glow planes and the opacity plane, and the extrusion hand-off when context.extrusion is set.
// out is the shape source itself (context.source points to it), so that the frame holds one
// RGBA image: its alpha stays the shape's alpha throughout (a renderer writes nothing else
// there), and its colour channels hold the shape's colour until the renderer writes them. A
// renderer that shades every pixel with alpha above 0 may leave the others as they are, since
// no later stage reads colour where the alpha is 0; SizeStylePlanes clears the colour for one
// that wants it zero. The glow and the opacity planes are handed over empty; the renderer sizes
// them (SizeStylePlanes, or its steps) just before it writes them, so that they take no memory
// while its own maps are built. The pipeline readies whatever a renderer leaves unreadied.
using StyleRenderFunc = void (*)(const RenderSettings& settings, const StyleContext& context,
                                 FloatImage& out, GlowPlanes& glow, ShapeOpacity& opacity,
                                 const RowRunner& runner);

}  // namespace lustrovia
