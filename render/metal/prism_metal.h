// Style "Prism Metal": bevelled, polished metal lit by an animated spectral light band, with
// dispersion fringes, frost, grain, rim and inner light, band glow and the hand-off of its light
// to the 3D extrusion.
#pragma once

#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"
#include "render/core/style_context.h"
#include "render/look/line_bands.h"
#include "render/metal/metal_light.h"
#include "render/metal/metal_shader.h"
#include "render/look/pulse_field.h"
#include "render/look/shape_maps.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// Everything the style builds once per frame before its shader runs: the text lines, the bevel
// scalars, the shape maps, the light and its pulse field, and the shader's constants and
// per-column terms.
struct MetalFrame {
  LineBands lines;
  float lineSpan = 1;
  float boxWidth = 1;
  ShapeScalars scalars;
  ShapeMaps maps;
  double time = 0;  // the light's time: 0 without pulse
  MetalLight light;
  PulseField pulse;
  MetalShadeConstants constants;
  MetalColumns columns;
};

// The bevel scalars of the metal style: lineSpan = min(7.3 x strokeSize, the tallest text line's
// height), then the shared bevel, shoulder and alpha scalars (the alpha scanned as row jobs when
// a runner is given).
ShapeScalars MetalShapeScalars(const RenderSettings& settings, const StyleContext& context,
                               const LineBands& lines, const RowRunner* runner = nullptr);

// Builds the frame's set-up in the renderer's order, marking each stage. Allocation failures
// throw.
void PrepareMetalFrame(const RenderSettings& settings, const StyleContext& context,
                       const RowRunner& runner, MetalFrame& frame);

// The shader's view of a prepared frame (which must outlive it) and the three outputs.
MetalShadeInputs MetalShadeInputsFor(const StyleContext& context, const MetalFrame& frame,
                                     FloatImage& out, GlowPlanes& glow, ShapeOpacity& opacity);

// The band glow's view of a prepared frame (which must outlive it), adding into glow; the band
// glow runs only where its gain is above 0 and the light pulses.
BandGlowInputs MetalBandGlowInputsFor(const StyleContext& context, const MetalFrame& frame,
                                      GlowPlanes& glow);

// Renders one frame of the style. Reads settings and context (writes only the record behind
// context.extrusion, when set); writes out (straight linear colour and the source alpha where
// the source alpha is above 0), adds the glow source and the band glow to glow, and writes the
// thin-structure opacity factor where the source alpha is above 0. Other pixels keep their
// entry values (zero colour, opacity 1) apart from band glow. Allocation failures throw.
void RenderPrismMetal(const RenderSettings& settings, const StyleContext& context, FloatImage& out,
                      GlowPlanes& glow, ShapeOpacity& opacity, const RowRunner& runner);

}  // namespace lustrovia
