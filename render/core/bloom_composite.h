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

// Takes the composited, premultiplied and encoded RGBA of row y, columns x0 .. x0 + count - 1
// (at rgba[0 .. 4 count - 1], valid only during the call), on whichever thread made them. Each
// pixel is handed over exactly once; the runs of one row come from one job, left to right, and
// calls for different rows may come at once from several threads.
struct CompositeSink {
  void (*take)(const void* context, const float* rgba, int32_t y, int32_t x0,
               int32_t count) = nullptr;
  const void* context = nullptr;
};

// How many pixels of a row the sink is handed at a time (the last run of a row may be shorter).
inline constexpr int32_t kCompositeRun = 256;

// CompositeShapeOverGlow with out = a copy of source, each row job compositing its row in runs
// of kCompositeRun pixels in a buffer of its own and handing each run to the sink: the values
// the sink takes are those CompositeShapeOverGlow would write, and source is left as it is.
void CompositeShapeOverGlowInto(const CompositeSink& sink, const FloatImage& source,
                                const ShapeOpacity& opacity, const GlowPlanes& glow,
                                int32_t width, int32_t height, const RowRunner& runner);

// The soft highlight shoulder (values up to 0.6 kept, approaching 1.0 above, negatives to 0)
// followed by the sRGB transfer function.
float ShoulderEncode(float x);

}  // namespace lustrovia
