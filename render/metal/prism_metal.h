// Style "Prism Metal": bevelled, polished metal lit by an animated spectral light band, with
// dispersion fringes, frost, grain, rim and inner light, band glow and the hand-off of its light
// to the 3D extrusion.
#pragma once

#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"
#include "render/core/style_context.h"
#include "render/setup/render_settings.h"

namespace lustrovia {

// Renders one frame of the style. Reads settings and context (writes only the record behind
// context.extrusion, when set); writes out (straight linear colour and the source alpha where
// the source alpha is above 0), adds the glow source and the band glow to glow, and writes the
// thin-structure opacity factor where the source alpha is above 0. Other pixels keep their
// entry values (zero colour, opacity 1) apart from band glow. Allocation failures throw.
void RenderPrismMetal(const RenderSettings& settings, const StyleContext& context, FloatImage& out,
                      GlowPlanes& glow, ShapeOpacity& opacity, const RowRunner& runner);

}  // namespace lustrovia
