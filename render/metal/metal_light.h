// The Prism Metal light set-up: everything about the sweeping light band that does not depend
// on the pixel, computed once per frame. BeginMetalLight takes the controls' scalars and the
// band waves; after the pulse field is built, FinishMetalLight adds the animation phases, the
// per-column band offset and brightness, the glass and light colours and every colour table
// the surface shader reads, the tables and columns as jobs of the frame's runner.
#pragma once

#include <cstdint>
#include <vector>

#include "render/core/color_ramp.h"
#include "render/core/parallel_rows.h"
#include "render/look/light_bands.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// The metal studio: a dark floor rising through warm greys to a bright sky.
inline constexpr int32_t kMetalEnvironmentStopCount = 14;
extern const ColorStop MetalEnvironmentStops[kMetalEnvironmentStopCount];

// The edge-glow colours below (cool) and above (warm) the band, and the dark environment base.
inline constexpr uint32_t kMetalCoolEdgeColour = 0x5F749A;
inline constexpr uint32_t kMetalWarmEdgeColour = 0xD09060;
inline constexpr uint32_t kMetalDarkBaseColour = 0x26263A;

struct MetalLight {
  // Control scalars.
  float lightSin = 0, lightCos = 1;
  float frost = 0, frostLow = 0, frostMid = 0, frostHigh = 0;
  float fringe = 0, fringeUnit = 0;
  float intensity = 0;
  float sharpness = 0;
  float bandPosition = 0;
  float ripple = 0;
  float dirSign = 1;
  float pulseUnit = 0;
  float bandVariation = 0;
  int32_t seedIndex = 0;
  BandWaves waves;

  // Animation phases (radians).
  float phase0 = 0, phase1 = 0, phase2 = 0;
  float pulseSine = 0;

  // Per column (W entries): band centre in line units, and band brightness.
  std::vector<float> bandOffset;
  std::vector<float> columnBrightness;

  // Colours, linear.
  Rgb envTint{0, 0, 0};
  Rgb envTintDark{0, 0, 0};
  Rgb lightColor{1, 1, 1};
  Rgb lightTint{1, 1, 1};

  // Colour tables.
  ColorRamp environment;      // 1024 over [-3, 4]
  ColorRamp softEnvironment;  // frost-smoothed copy
  ColorRamp mainBand;         // 2048 over [-1.6, 1.6]
  ColorRamp narrowBand;
  ColorRamp edgeBand;
  ColorRamp frostedGlow;  // 1024 over [-1.6, 1.6]
  ColorRamp plainGlow;
};

// The control scalars in order and the band waves at animation time t. Reads settings only.
MetalLight BeginMetalLight(const RenderSettings& settings, double t);

// The rest of the set-up: phases, glass tint and light colour, then as jobs through runner the
// band offset and brightness for every column of a width-wide image around centreX, the
// environment ramps with frost smoothing, the three spectral band ramps and the edge-glow
// ramps, and last the derived tints. The values are the same at any thread count.
void FinishMetalLight(MetalLight& light, const RenderSettings& settings, int32_t width,
                      float centreX, float boxWidth, float lineHeight, double t,
                      const RowRunner& runner);

// The seven-lobe dispersed spectral band: 2048 entries over [-1.6, 1.6]; lobes above the
// centre shift by dispersion, those below by half of it; widths wBelow and wAbove on the two
// sides of each lobe, desaturated to 86 % and tinted.
void SpectralBandRamp(ColorRamp& ramp, float wBelow, float wAbove, float dispersion,
                      const Rgb& tint);

}  // namespace lustrovia
