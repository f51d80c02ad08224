/*
 * Sizes and clears the planes a style renderer writes, and does nothing to a plane that already
 * has the right size, so repeated calls keep shaded values. Planes are either filled at once
 * through the runner, or made unfilled with a record that lets later row jobs write the fill.
 */
#include "render/core/style_context.h"

namespace lustrovia {

namespace {

struct ColourRows {
  FloatImage* image;
};

void ClearColourRow(const ColourRows& c, int32_t y) {
  float* p = c.image->Row(y);
  for (int32_t x = 0; x < c.image->width; ++x, p += 4) p[0] = p[1] = p[2] = 0.0f;
}

// out's colour channels cleared (its alpha kept), or out made anew, all zero, when it is not
// width x height.
void ClearShapeColour(FloatImage& out, int32_t width, int32_t height, const RowRunner& runner) {
  if (out.Holds(width, height)) {
    RunJobs(runner, height, ColourRows{&out}, &ClearColourRow);
    return;
  }
  SizeOut(out, width, height, runner);
}

}  // namespace

void ReleaseInsideDistance(const StyleContext& context) {
  // The pointers are compared because both distances can be one plane, and emptying it would then
  // destroy the filled distance too.
  if (!context.releasableInside || context.filledDistance == context.releasableInside) return;
  *context.releasableInside = FloatPlane();
}

void SizeOut(FloatImage& out, int32_t width, int32_t height, const RowRunner& runner) {
  if (out.Holds(width, height)) return;
  // Dropping the old image first keeps two full images from being held at once. The FloatImage
  // object stays where it is, but pointers into its old pixels become stale.
  out = FloatImage();
  out = FloatImage(width, height, runner);
}

void SizePlane(FloatPlane& plane, int32_t width, int32_t height, float fill,
               const RowRunner& runner) {
  if (plane.Holds(width, height)) return;
  // The old storage goes first, so that its block can serve the new plane.
  plane = FloatPlane();
  plane = FloatPlane(width, height, runner, fill);
}

void SizeStylePlanes(FloatImage& out, GlowPlanes& glow, ShapeOpacity& opacity, int32_t width,
                     int32_t height, const RowRunner& runner) {
  // If even one plane has another size, out's colour is cleared again, so this has to run before
  // shading or once all the planes are ready.
  if (glow.red.Holds(width, height) && glow.green.Holds(width, height) &&
      glow.blue.Holds(width, height) && opacity.plane.Holds(width, height) &&
      out.Holds(width, height)) {
    return;
  }
  ClearShapeColour(out, width, height, runner);
  SizeGlowAndOpacity(glow, opacity, width, height, runner);
}

// Keep the returned record until every row is filled: a second call would find the size already
// right and return an empty fill.
PlaneFill SizePlaneByRows(FloatPlane& plane, int32_t width, int32_t height, float fill) {
  if (plane.Holds(width, height)) return {};
  plane = FloatPlane();
  plane = FloatPlane::Unfilled(width, height);
  return {&plane, fill};
}

GlowFills SizeGlowAndOpacityByRows(GlowPlanes& glow, ShapeOpacity& opacity, int32_t width,
                                   int32_t height) {
  GlowFills fills;
  fills.red = SizePlaneByRows(glow.red, width, height, 0.0f);
  fills.green = SizePlaneByRows(glow.green, width, height, 0.0f);
  fills.blue = SizePlaneByRows(glow.blue, width, height, 0.0f);
  // Opacity starts at one because it multiplies the shape's alpha; zero would make untouched
  // pixels vanish.
  fills.opacity = SizePlaneByRows(opacity.plane, width, height, 1.0f);
  return fills;
}

void SizeGlowAndOpacity(GlowPlanes& glow, ShapeOpacity& opacity, int32_t width, int32_t height,
                        const RowRunner& runner) {
  SizePlane(glow.red, width, height, 0.0f, runner);
  SizePlane(glow.green, width, height, 0.0f, runner);
  SizePlane(glow.blue, width, height, 0.0f, runner);
  SizePlane(opacity.plane, width, height, 1.0f, runner);
}

}  // namespace lustrovia
