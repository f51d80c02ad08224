// The bloom of the renderer's glow and the final composite of the shape over its glow, with the
// highlight shoulder and sRGB encoding.
#pragma once

#include <cstdint>

#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"
#include "render/core/style_context.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// Inclusive bounding box of the shape in working-image pixels.
struct ShapeBounds {
  int32_t minCol, maxCol, minRow, maxRow;
};

// Replaces each glow plane by I x (0.4, 0.34, 0.3)-weighted sum of three Gaussian blurs whose
// widths grow with BloomSize and the stroke size, limited so that they stay inside the margin
// around the shape; without bloom every plane becomes zero.
void BloomGlow(GlowPlanes& glow, int32_t width, int32_t height, const RenderSettings& settings,
               float strokeSize, const ShapeBounds& bounds, const RowRunner& runner);

// Rewrites out (straight linear shape colour on entry) as premultiplied, sRGB-encoded RGBA of
// the shape over its bloomed glow. One job per row. out may be source itself: each pixel's
// source alpha is read before that pixel is written.
void CompositeShapeOverGlow(FloatImage& out, const FloatImage& source, const ShapeOpacity& opacity,
                            const GlowPlanes& glow, int32_t width, int32_t height,
                            const RowRunner& runner);

// The soft highlight shoulder (values up to 0.6 kept, approaching 1.0 above, negatives to 0)
// followed by the sRGB transfer function.
float ShoulderEncode(float x);

}  // namespace lustrovia
