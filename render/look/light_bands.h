// The light that sweeps along the shape: the integer hash behind all seeded randomness, the
// animated band waves, and the colour pieces both styles derive the same way (glass tint, light
// colour, frost smoothing of the soft environment, per-column brightness), and the jobs the
// Styles make their light tables in. Everything here is a pure function of its arguments.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "render/core/color_ramp.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// The two 32-bit multipliers that spread seeds, cells and cycles over the hash's input.
inline constexpr uint32_t kHashP5 = 374761393u;
inline constexpr uint32_t kHashP4 = 668265263u;

// 24-bit integer hash of x with 32-bit wrap-around arithmetic.
inline uint32_t Hash24(uint32_t x) {
  const uint32_t y = (x ^ (x >> 13)) * 1274126177u;
  return (y ^ (y >> 16)) & 0xFFFFFFu;
}

// floor(Seed + 0.5) as a 32-bit integer: seed 1 selects the canonical, unhashed waves.
int32_t SeedIndex(const RenderSettings& settings);

// The three summed sines (the first phase-modulated) that bend the light band along the text,
// and the band's overall brightness.
struct BandWaves {
  float amplitude[3] = {0, 0, 0};
  float frequency[3] = {0, 0, 0};
  float phase[3] = {0, 0, 0};
  float modulationDepth = 0;
  float modulationFrequency = 0;
  float modulationPhase = 0;
  float brightness = 1;
};

// The band waves at animation time t from Pulse, Variation and Seed (phases from the animation
// phase of Speed, LoopSeconds or the speed track). Reads settings only.
BandWaves ComputeBandWaves(const RenderSettings& settings, double t);

// Environment tint from GlassColor: saturation at 60 %, brightened and limited, halved, decoded
// from sRGB and scaled so that a mid grey glass gives about 1.
Rgb GlassTint(const RenderSettings& settings);

// Light colour from LightColorAuto (the glass colour, desaturated to 30 %) or LightColor (90 %),
// normalised to a maximum of 1 and boosted by up to 1.8 for dark hues; white for black.
Rgb LightColour(const RenderSettings& settings);

// Frost smoothing of a soft environment ramp: three cut-window box means of radius
// ceil((frostHigh x 0.1 + frostMid x 0.13) x scale) from double prefix sums, then every entry
// pulled towards the mean of environment read at the four positions (summed in the order
// given) by pull. Does nothing when frostMid is not above 0. Writes soft only.
void FrostSmoothRamp(ColorRamp& soft, const ColorRamp& environment, float frostHigh, float frostMid,
                     const float (&meanPositions)[4], float pull);

// One cut-window box mean of the given radius over every channel of the ramp's table
// (double prefix sums); a radius below 1 leaves it unchanged.
void BoxMeanRamp(ColorRamp& ramp, int32_t radius);

// Brightness of the band at parameter u (0..1 across the shape): (1 + 0.1 x bandVariation x
// cos((u - 0.33) x 6.9813175 + phase2 - 3.87))^2, with phase2 the third band-wave phase.
inline float ColumnBrightnessAt(float u, float bandVariation, float phase2) {
  const float k = 1.0f + 0.1f * bandVariation * std::cos((u - 0.33f) * 6.9813175f + phase2 - 3.87f);
  return k * k;
}

// The light's tables as jobs of the frame's runner, laid out alike in both Styles: the
// environment ramps, the edge-glow ramps, the band along the image's columns in runs, and each
// of the three spectral bands in runs of its 2048 entries. Each job writes its own tables, or
// its own run of one table's entries, so the tables are the same at any thread count.
inline constexpr int32_t kLightColumnRuns = 4;
inline constexpr int32_t kLightBandRuns = 4;  // per spectral band
inline constexpr int32_t kSpectralBands = 3;
inline constexpr int32_t kSpectralBandEntries = 2048;
inline constexpr int32_t kLightTableJobs = 2 + kLightColumnRuns + kSpectralBands * kLightBandRuns;

enum class LightTable { kEnvironment, kEdgeGlow, kColumns, kSpectralBand };

// What job number job makes: the table, the spectral band (for kSpectralBand) and the part
// first .. end - 1 of the columns or entries.
struct LightTableJob {
  LightTable table;
  int32_t band = 0;
  size_t first = 0, end = 0;
};

inline LightTableJob LightTableJobAt(int32_t job, size_t columns) {
  if (job == 0) return {LightTable::kEnvironment};
  if (job == 1) return {LightTable::kEdgeGlow};
  if (job < 2 + kLightColumnRuns) {
    const auto run = static_cast<size_t>(job - 2);
    return {LightTable::kColumns, 0, columns * run / kLightColumnRuns,
            columns * (run + 1) / kLightColumnRuns};
  }
  const int32_t part = job - 2 - kLightColumnRuns;
  constexpr size_t kRun = kSpectralBandEntries / kLightBandRuns;
  const size_t first = static_cast<size_t>(part % kLightBandRuns) * kRun;
  return {LightTable::kSpectralBand, part / kLightBandRuns, first, first + kRun};
}

}  // namespace lustrovia
