#include "render/core/style_context.h"

namespace lustrovia {

namespace {

void Size(FloatPlane& plane, int32_t width, int32_t height, float fill, const RowRunner& runner) {
  if (plane.Holds(width, height)) return;
  // The old storage goes first, so that its block can serve the new plane.
  plane = FloatPlane();
  plane = FloatPlane(width, height, runner, fill);
}

}  // namespace

void ReleaseInsideDistance(const StyleContext& context) {
  if (!context.releasableInside || context.filledDistance == context.releasableInside) return;
  *context.releasableInside = FloatPlane();
}

void SizeStylePlanes(FloatImage& out, GlowPlanes& glow, ShapeOpacity& opacity, int32_t width,
                     int32_t height, const RowRunner& runner) {
  if (!out.Holds(width, height)) {
    out = FloatImage();
    out = FloatImage(width, height, runner);
  }
  Size(glow.red, width, height, 0.0f, runner);
  Size(glow.green, width, height, 0.0f, runner);
  Size(glow.blue, width, height, 0.0f, runner);
  Size(opacity.plane, width, height, 1.0f, runner);
}

}  // namespace lustrovia
