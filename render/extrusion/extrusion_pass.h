// The 3D look's final pass: draws the shape as a solid pushed towards the vanishing point,
// shading the side walls in the style's light, and places the finished front image over it.
#pragma once

#include <cstdint>

#include "render/core/float_image.h"
#include "render/core/frame_geometry.h"
#include "render/core/parallel_rows.h"
#include "render/core/style_context.h"
#include "render/look/extrusion_exchange.h"
#include "render/extrusion/extrusion_state.h"

namespace lustrovia {

struct RenderSettings;

// The front's coverage, width x height: source alpha x opacity at each pixel, as row jobs. The
// pipeline keeps it before the composite writes the result's alpha over the shape's.
FloatPlane FrontCoverage(const FloatImage& source, const ShapeOpacity& opacity,
                         const RowRunner& runner);

// Writes every pixel of output (outW x outH; working pixel (x, y) is output pixel
// (x + left, y + top)): the front image (premultiplied, display-encoded, width x height) over
// the extruded walls, which are marched from each pixel away from the vanishing point through
// the shape's coverage (FrontCoverage). Front pixels whose coverage reaches the shape's solid
// level are copied unchanged. Reads state (prepared for this working image) and every field of
// exchange but faceBlur; one job per output row. front may be output itself when the margins
// are all 0 (each pixel reads only its own front pixel before writing it). Writes nothing when
// the sizes do not fit together.
void ExtrusionPass(const ExtrusionState& state, const RenderSettings& settings,
                   const FrameGeometry& geometry, const FloatPlane& coverage,
                   const FloatImage& front, const ExtrusionExchange& exchange, int32_t width,
                   int32_t height, FloatImage& output, int32_t left, int32_t top, int32_t outW,
                   int32_t outH, const RowRunner& runner);

// ExtrusionPass over a front already placed in output (at (left, top), every other pixel of
// output zero), so that the front's own image need not be kept beside the output: each pixel
// reads its own front pixel before writing it. The same pixels as ExtrusionPass with the front
// apart.
void ExtrusionPassOverPlacedFront(const ExtrusionState& state, const RenderSettings& settings,
                                  const FrameGeometry& geometry, const FloatPlane& coverage,
                                  const ExtrusionExchange& exchange, int32_t width, int32_t height,
                                  FloatImage& output, int32_t left, int32_t top, int32_t outW,
                                  int32_t outH, const RowRunner& runner);

// The brushed grain on the walls at working pixel (wx, wy): streaks along x in cells of
// grainCell pixels, each row of cells with its own stretch and shift, plus a per-cell offset.
// 1 + grainAmount x (a value between -2.75 and 2.75, about 0 on average).
float WallGrainFactor(float grainAmount, float grainCell, float originX, float originY, int32_t wx,
                      int32_t wy);

}  // namespace lustrovia
