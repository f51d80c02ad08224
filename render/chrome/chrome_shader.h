// The chrome surface shader: for every pixel the shape covers, the mirror-like colour built from
// the face (the blurred studio seen along the light, tinted warm or cool by the side of the
// band, plus the spectral band), the edge (the band and the unblurred studio on the bevel) and
// the rim (five reflections across the bevel with a travelling shimmer), then grain, the
// thin-structure opacity and the glow of the light above white.
#pragma once

#include <cstdint>
#include <vector>

#include "render/core/color_ramp.h"
#include "render/core/float_image.h"
#include "render/core/style_context.h"
#include "render/look/pulse_field.h"

namespace lustrovia {

// What the shader reads (nothing is copied: the pointers address the renderer's buffers) and
// the three outputs it writes.
struct ChromeShadeInputs {
  int32_t width = 0;
  int32_t height = 0;
  const FloatImage* source = nullptr;
  float centreX = 0;
  float centreY = 0;
  float extent = 1;
  float shapeWidth = 1;
  const FloatPlane* filledDistance = nullptr;
  float strokeSize = 1;
  float bufferX = 0;  // layer position of the working buffer, for the grain
  float bufferY = 0;
  float lightSin = 0;
  float lightCos = 1;

  // Shape maps.
  const FloatPlane* bevelHeight = nullptr;
  const FloatPlane* alphaRamp = nullptr;
  const FloatPlane* rowThickness = nullptr;
  const FloatPlane* bevelSlope = nullptr;
  const std::vector<uint8_t>* thinStrokeMask = nullptr;
  const std::vector<float>* edgeOffsets = nullptr;
  float thinThicknessMean = 0;

  // Shared bevel scalars.
  float bevelWidth = 1;
  float edgeSigma = 0;
  float alphaScale = 1;
  float shoulderSlope = 0;
  float shoulderTwenty = 0;

  // Light.
  const PulseField* pulse = nullptr;
  const float* bandCentre = nullptr;        // width entries
  const float* columnBrightness = nullptr;  // width entries
  float bandGain = 1;                       // the band waves' brightness
  const ColorRamp* softEnvironment = nullptr;
  const ColorRamp* environment = nullptr;
  const ColorRamp* mainBand = nullptr;
  const ColorRamp* narrowBand = nullptr;
  const ColorRamp* rimBand = nullptr;
  const ColorRamp* plainEdgeGlow = nullptr;
  const ColorRamp* frostedEdgeGlow = nullptr;  // read only when frostHigh > 0
  Rgb lightColor{1, 1, 1};
  Rgb envTintDark{0, 0, 0};
  float bandPosition = 0;
  float shimmerGain = 0;
  float faceFloor = 0;
  float fringeUnit = 0;
  float dispersionGain = 0;
  float faceBandGain = 1;
  float intensity = 0;
  float frostHigh = 0;
  float frostMid = 0;
  float grainAmount = 0;
  float grainCell = 1;
  float phase1 = 0;
  float phase2 = 0;
  float gradFloor = 0.06f;

  // Outputs.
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
Rgb BandColour(const ColorRamp& ramp, float strength, const Rgb& base, const BandSample& sample);

// Shades row y, columns 0 .. width-1 in order: pixels with source alpha at or below 0 are
// skipped (nothing written); every other pixel gets its colour and alpha in out, its glow in
// the three glow planes and its opacity factor. Writes row y of the outputs only.
void ShadeChromeRow(const ChromeShadeInputs& in, int32_t y);

}  // namespace lustrovia
