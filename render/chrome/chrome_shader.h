// The chrome surface shader: for every pixel the shape covers, the mirror-like colour built from
// the face (the blurred studio seen along the light, tinted warm or cool by the side of the
// band, plus the spectral band), the edge (the band and the unblurred studio on the bevel) and
// the rim (five reflections across the bevel with a travelling shimmer), then grain, the
// thin-structure opacity and the glow of the light above white.
#pragma once

#include <cstdint>
#include <vector>

#include "render/chrome/chrome_light.h"
#include "render/core/color_ramp.h"
#include "render/core/float_image.h"
#include "render/core/style_context.h"
#include "render/look/shape_maps.h"

namespace lustrovia {

// What the shader reads, as pointers to the renderer's context, scalars, shape maps and light
// (with its pulse field), which must outlive it, and the three outputs it writes.
struct ChromeShadeInputs {
  const StyleContext* context = nullptr;
  const ShapeScalars* scalars = nullptr;
  const ShapeMaps* maps = nullptr;
  const ChromeLight* light = nullptr;
  FloatImage* out = nullptr;
  GlowPlanes* glow = nullptr;
  ShapeOpacity* opacity = nullptr;
};

// The per-pixel values a spectral band read depends on.
struct BandSample {
  float bandDist = 0;   // distance from the band line, in band units
  float spread = 0;     // the red and blue offset: the visible dispersion
  float sideMix = 0;    // blend of the band's two sides (the variation mask)
  float bandLevel = 0;  // brightness of the band at this pixel
  float desat = 0;      // how far the colour moves towards its luma
};

// The band colour of a spectral ramp at one pixel: red read at +spread, green at 0, blue at
// -spread, on both sides of the line mixed by sideMix, scaled by strength x bandLevel, plus
// base, then moved towards its luma by desat.
Rgb BandColour(const RampReader& ramp, float strength, const Rgb& base, const BandSample& sample);

// One channel of the band colour before the move towards the luma: the channel's side-mixed
// read by strength x bandLevel, plus the base.
inline float BandChannel(float read, float strength, float bandLevel, float base) {
  return read * strength * bandLevel + base;
}

// Shades row y, columns 0 .. width-1 in order: pixels with source alpha at or below 0 are
// skipped (nothing written); every other pixel gets its colour and alpha in out. Writes row y
// of out only; the glow and opacity planes need not be made yet.
void ShadeChromeRow(const ChromeShadeInputs& in, int32_t y);

// The glow pass over row y once every row is shaded, with the glow and opacity planes made: at
// the shaded pixels the opacity of thin structures (from the alpha ramp and the thin-stroke
// mask) and the glow, the light above white of the colour in out weighted by alpha and
// opacity. Reads of the maps only the alpha ramp, the thin-stroke mask and the edge table.
void ChromeGlowRow(const ChromeShadeInputs& in, int32_t y);

}  // namespace lustrovia
