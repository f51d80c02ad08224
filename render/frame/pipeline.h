// One frame's working image to its finished image: shape source, distance fields, stroke size,
// style renderer, bloom and composite, placed into the output image with its margins.
#pragma once

#include <cstdint>

#include "render/core/bloom_composite.h"
#include "render/core/float_image.h"
#include "render/core/frame_geometry.h"
#include "render/core/parallel_rows.h"
#include "render/core/style_context.h"
#include "render/frame/shape_scan.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// Renders source (W x H, premultiplied) into output, which must be (W + left + right) x
// (H + top + bottom); every output pixel is written (zero where nothing is drawn). The style
// renderer is the one chosen by settings.Renderer. W or H below 1 leaves output untouched.
// The pipeline works in the source image it is handed (a caller that moves its image in spares
// a copy): it becomes the shape, the renderer's colour image and, without margins, the output.
// With a sink, a result that needs no placement (no margins, no 3D walls) is not written into
// output: each row job hands its row to the sink as it composites it (the values output would
// hold), output is left empty and the call returns true. Otherwise it returns false.
bool RenderPipeline(const RenderSettings& settings, const FrameGeometry& geometry,
                    FloatImage source, int32_t width, int32_t height, FloatImage& output,
                    const RowRunner& runner, const OutputMargins& margins,
                    const CompositeSink& sink = {});

// The same with a caller's own style renderer, for tests and tools that shade the shape their
// own way; a null renderer leaves the shape unshaded (its colour zero, no glow).
bool RenderPipelineWith(StyleRenderFunc renderer, const RenderSettings& settings,
                        const FrameGeometry& geometry, FloatImage source, int32_t width,
                        int32_t height, FloatImage& output, const RowRunner& runner,
                        const OutputMargins& margins, const CompositeSink& sink = {});

}  // namespace lustrovia
