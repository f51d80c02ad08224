// The Prism Metal surface shader: for every pixel of the shape, where it sits on the bevel, how
// the curved metal reflects the studio and the animated spectral band, the warm and cool
// fringes, the inner glow, the brushed grain and the rim highlight; it writes the straight
// linear colour, the opacity factor of thin structures and the glow source. The band glow adds
// the band's halo around the shape afterwards, and the hand-off copies the style's light into
// the 3D exchange record.
#pragma once

#include <cstdint>
#include <vector>

#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"
#include "render/core/style_context.h"
#include "render/look/extrusion_exchange.h"
#include "render/look/line_bands.h"
#include "render/metal/metal_light.h"
#include "render/look/pulse_field.h"
#include "render/look/shape_maps.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// Frame constants of the shader derived from the controls and the light set-up.
struct MetalShadeConstants {
  float gradFloor = 0;         // floor of the alpha-ramp gradient length
  float pulseGain = 0;       // strength of the per-pixel pulse wave
  float frostBlur = 0;       // widening of the band envelope by frost
  float faceFloor = 0;          // least share of face/edge colour (soft bevels)
  float fringeWidth = 0;     // width of the warm/cool fringe across the band
  float faceBandGain = 0;       // dimming of the main band by frost
  float dispersionGain = 0;  // spectral spread driven by the bump texture
  float intensityUnit = 0;   // intensity relative to its default
  float grainAmount = 0;
  float grainCell = 1;   // grain cell size in pixels
  float edgeAmount = 0;  // strength of the edge-glow ramps
};

MetalShadeConstants ComputeMetalShadeConstants(const RenderSettings& settings,
                                               const MetalLight& light, const ShapeScalars& scalars,
                                               float lineHeight, float resolutionScale);

// Everything the shader needs that depends only on the column, computed once per frame.
struct MetalColumns {
  std::vector<float> bandX;        // ((x + 0.5 - centreX) / lineHeight) x lightSin
  std::vector<float> xn;           // (x + 0.5 - centreX) / boxWidth
  std::vector<float> pulseWave;    // the per-pixel pulse wave
  std::vector<float> colP;         // column pulse, interpolated at the pixel
  std::vector<int32_t> gridI0;     // pulse-field column at the pixel
  std::vector<float> gridFx;       // and its fraction
  std::vector<float> rippleCoord;  // band-relative ripple coordinate
  std::vector<int32_t> grainX;     // grain cell column (layer-fixed)
};

MetalColumns BuildMetalColumns(const StyleContext& context, const MetalLight& light,
                               const PulseField& pulse, const MetalShadeConstants& constants,
                               float lineHeight, float boxWidth);

// Read-only references for the shader jobs, plus the three outputs each job writes one row of.
struct MetalShadeInputs {
  const StyleContext* context = nullptr;
  const LineBands* lines = nullptr;
  const ShapeScalars* scalars = nullptr;
  const ShapeMaps* maps = nullptr;
  const MetalLight* light = nullptr;
  const PulseField* pulse = nullptr;
  const MetalColumns* columns = nullptr;
  MetalShadeConstants constants;
  FloatImage* out = nullptr;
  GlowPlanes* glow = nullptr;
  ShapeOpacity* opacity = nullptr;
};

// Shades row y: for every pixel with source alpha above 0 writes the colour (and the source
// alpha) into out and the bevel's band glow into the red glow plane, the only output plane it
// needs made; pixels with alpha 0 or less keep their values.
void ShadeMetalRow(const MetalShadeInputs& inputs, int32_t y);

// The glow pass over row y once every row is shaded, with all the output planes made: at the
// shaded pixels the opacity of thin structures (from the alpha ramp and the thin-stroke mask)
// and the glow source, the light above white of the colour in out and the bevel glow the shader
// left in the red plane, weighted by alpha and opacity. Reads of the maps only the alpha ramp,
// the thin-stroke mask and the edge table, so the others may be gone.
void MetalGlowRow(const MetalShadeInputs& inputs, int32_t y);

// Read-only references for the band glow jobs; each job adds to its own row of the glow planes.
struct BandGlowInputs {
  const StyleContext* context = nullptr;
  const LineBands* lines = nullptr;
  const FloatPlane* signedDistance = nullptr;  // the shape maps' signedDistance
  const MetalLight* light = nullptr;
  const MetalColumns* columns = nullptr;
  float alphaScale = 1;
  float lineSpan = 1;
  float glowGain = 0;  // intensityUnit x 0.15
  GlowPlanes* glow = nullptr;
};

// Adds the band's halo to row y of the glow planes at pixels that are not fully opaque, fading
// with the distance from the shape and towards the buffer border, halved inside holes.
void BandGlowRow(const BandGlowInputs& inputs, int32_t y);

// Fills every field of the exchange record with this style's light, asks for the alpha ramp of
// the shape maps' scalars and builds the band grid from the column pulse. Calling thread.
void FillMetalExchange(ExtrusionExchange& exchange, const RenderSettings& settings,
                       const MetalLight& light, const MetalShadeConstants& constants,
                       const PulseField& pulse, const LineBands& lines, int32_t height,
                       const ShapeScalars& scalars);

}  // namespace lustrovia
