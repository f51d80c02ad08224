// The slow animated detail of the metal surface, evaluated once per frame on a coarse grid (a
// cell of about 2 % of the normalising length) instead of per pixel: two travelling sheens, a
// side-mix variation and a bump texture, plus, for Prism Metal, the second sheen at the band's
// height per grid column. Both styles build the grid with BuildPulseGrid; Prism Metal
// normalises by its tallest text line and adds the column pulse, Prism Chrome normalises by the
// shape's extent and leaves the column pulse empty. Shaders read the grid with LocateInGrid and
// ReadGrid (bilinear).
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// Five seeded two-dimensional sine components; value(x, y) = sum of
// amplitude[k] sin(x frequencyX[k] + y frequencyY[k] + phase[k]).
struct WaveSet {
  float frequencyX[5] = {0, 0, 0, 0, 0};
  float frequencyY[5] = {0, 0, 0, 0, 0};
  float phase[5] = {0, 0, 0, 0, 0};
  float amplitude[5] = {0, 0, 0, 0, 0};
};

// The wave set of the given stream: directions from the hashed Seed, frequencies times scale,
// phases advancing with the animation phase of period periodBase / sqrt(frequency) at time t.
// Reads settings only.
WaveSet MakeWaveSet(const RenderSettings& settings, double t, float scale, float periodBase,
                    uint32_t stream);

// The wave set's value at count points of one row (at most kWaveRun), x[i] and y: each point's
// sum over the components in their order, the sines of a component taken eight points at a time.
inline constexpr int32_t kWaveRun = 64;
void WaveValues(const WaveSet& w, const float* x, float y, int32_t count, float* out);

// The coarse grid; the four planes are rows x columns (width = columns), stored row after row.
struct PulseField {
  int32_t columns = 0;
  int32_t rows = 0;
  float inverseCell = 1.0f;        // 1 / cell size in pixels
  float originX = 0.0f;            // pixel position of grid column 0
  float originY = 0.0f;            // pixel position of grid row 0
  FloatPlane sheenA;               // first travelling sheen, 0 without pulse
  FloatPlane sheenB;               // second, phase-shifted sheen, 0 without pulse
  FloatPlane variationMask;        // side-mix brightness variation, about 0.93 .. 1
  FloatPlane bumpField;            // signed bump texture
  std::vector<float> columnPulse;  // second sheen at the band's height (Prism Metal only)
  float pulsePhase = 0.0f;         // radians; 0 without pulse
  float pulseFrequency = 0.0f;     // radians per pixel; 0 without pulse
};

// Whole cycles of period p that fit one loop, at the loop and speed of time 0 when Speed or
// Loop is animated; 0 when no loop (above 0.01 s) is set. Double precision.
int32_t CyclesPerLoop(const RenderSettings& settings, double period);

// The per-cycle random strength of the sheens: each cycle F of the travelling pulse gets a
// hashed strength, cross-faded into the next between a quarter and three quarters of the cycle;
// with loopCount >= 1 the cycle index wraps so the sequence repeats every loop.
struct CycleWeights {
  double cyc = 0.0;      // animation phase of the pulse, in cycles
  float dirSign = 1.0f;  // -1 when the band travels left to right
  int32_t loopCount = 0;
  uint32_t base = 0;  // seedIndex x P4 - 83182301
  float mix = 0.0f;   // clamp(Variation, 0, 1) x 0.3
};

// 1 - (blended hashed strength) x mix at normalised x; the sheens scale it by max(Pulse, 0).
float CycleStrength(const CycleWeights& weights, float xn);

// The hashed strength of one cycle index after the loop wrap (0 .. 1); exposed for tests.
float CycleRandom(const CycleWeights& weights, int64_t cycle);

// One grid row job of the side mix and bump planes: for every grid point of row r,
// variationMask = clamp(waveA x variationWeight + (0.97 - 0.04 w), 0, 1) with w the position
// across the shape, and bumpField = waveB; coordinates normalised by length. Writes row r of
// those two planes only.
struct SideAndDispersionParams {
  PulseField* field = nullptr;
  float cell = 2.0f;
  float centreX = 0.0f;
  float centreY = 0.0f;
  float length = 1.0f;
  float boxWidth = 1.0f;
  const WaveSet* waveA = nullptr;
  const WaveSet* waveB = nullptr;
  float variationWeight = 0.0f;
};
void SideAndDispersionRows(const SideAndDispersionParams& params, int32_t r);

// One grid row job of the two sheens (only run with pulse): writes row r of sheenA and sheenB.
struct SheenParams {
  PulseField* field = nullptr;
  float cell = 2.0f;
  float centreX = 0.0f;
  float centreY = 0.0f;
  float length = 1.0f;
  const WaveSet* waveC = nullptr;
  float depth = 0.0f;  // Variation x 0.7
  float pulse = 0.0f;  // max(Pulse, 0)
  CycleWeights weights;
};
void SheenRows(const SheenParams& params, int32_t r);

// Builds the grid over width x height around (centreX, centreY) with cells of
// max(length x 0.02, 2) pixels: geometry, planes, side mix and bump, and with Pulse > 0 the
// pulse phase and frequency and the two sheens (zero without pulse), each grid row's values in
// one row job. When bandLevel is given, columnPulse is sized to the columns and, with Pulse > 0,
// filled with the second sheen at normalised height bandLevel - 0.5 by jobs of the same set;
// otherwise it stays empty. Reads settings only.
PulseField BuildPulseGrid(const RenderSettings& settings, int32_t width, int32_t height,
                          float centreX, float centreY, float length, float boxWidth,
                          std::optional<float> bandLevel, double t, const RowRunner& runner);

// The Prism Metal field: BuildPulseGrid normalised by lineHeight with the column pulse at
// bandLevel (bandPosition + 0.075).
PulseField BuildPulseField(const RenderSettings& settings, int32_t width, int32_t height,
                           float centreX, float centreY, float lineHeight, float boxWidth,
                           float bandLevel, double t, const RowRunner& runner);

// Where a pixel position falls in the grid: the lower-left grid point and the fractions,
// clamped so that the 2 x 2 neighbourhood lies inside the grid.
struct GridSample {
  int32_t i0 = 0;
  int32_t j0 = 0;
  float fx = 0.0f;
  float fy = 0.0f;
};

inline GridSample LocateInGrid(const PulseField& f, float px, float py) {
  float gx = (px - f.originX) * f.inverseCell;
  float gy = (py - f.originY) * f.inverseCell;
  const float maxX = static_cast<float>(f.columns) - 1.001f;
  const float maxY = static_cast<float>(f.rows) - 1.001f;
  gx = gx > 0.0f ? (gx < maxX ? gx : maxX) : 0.0f;
  gy = gy > 0.0f ? (gy < maxY ? gy : maxY) : 0.0f;
  GridSample s;
  s.i0 = static_cast<int32_t>(gx);
  s.j0 = static_cast<int32_t>(gy);
  s.fx = gx - static_cast<float>(s.i0);
  s.fy = gy - static_cast<float>(s.j0);
  return s;
}

// Bilinear read of one grid plane at a located sample.
inline float ReadGrid(const FloatPlane& grid, const GridSample& s) {
  const float* r0 = grid.values.data() + static_cast<size_t>(s.j0) * grid.width + s.i0;
  const float* r1 = r0 + grid.width;
  return (1.0f - s.fx) * (1.0f - s.fy) * r0[0] + s.fx * (1.0f - s.fy) * r0[1] +
         (1.0f - s.fx) * s.fy * r1[0] + s.fx * s.fy * r1[1];
}

}  // namespace lustrovia
