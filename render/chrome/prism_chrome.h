// Style "Prism Chrome": bevelled, mirror-like chrome reflecting a soft grey studio, crossed by an
// animated spectral light band whose colours fan out at its edges, with a five-sample rim and
// its shimmer, grain, the thin-structure opacity and the hand-off of its light to the 3D look.
#pragma once

#include "render/chrome/chrome_light.h"
#include "render/chrome/chrome_shader.h"
#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"
#include "render/core/style_context.h"
#include "render/look/shape_maps.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// Renders one frame of the style. Reads settings and context (writes only the record behind
// context.extrusion, when set); for every pixel whose source alpha is above 0 writes the
// straight linear chrome colour and that alpha into out, the light above white into glow and
// the thin-structure factor into opacity. Other pixels keep their entry values. Allocation
// failures throw.
void RenderPrismChrome(const RenderSettings& settings, const StyleContext& context, FloatImage& out,
                       GlowPlanes& glow, ShapeOpacity& opacity, const RowRunner& runner);

// The bevel scalars of the chrome style: lineSpan = min(7.3 x strokeSize, extent) (no text-line
// detection), then the shared bevel, shoulder and alpha scalars (the alpha scanned as row jobs
// when a runner is given).
ShapeScalars ChromeShapeScalars(const RenderSettings& settings, const StyleContext& context,
                                const RowRunner* runner = nullptr);

// The shader's view of one frame: pointers into context, maps and light (which must outlive
// it), their scalars, and the three outputs.
ChromeShadeInputs ChromeShadeInputsFor(const StyleContext& context, const ShapeScalars& scalars,
                                       const ShapeMaps& maps, const ChromeLight& light,
                                       FloatImage& out, GlowPlanes& glow, ShapeOpacity& opacity);

}  // namespace lustrovia
