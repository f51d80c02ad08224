/*
 * Fills a coarse grid with slow animated surface values, so that a sampler can interpolate them
 * per pixel. BuildPulseGrid sizes the planes, derives seeded sine sets and cycle weights from the
 * settings and the time, and hands out one set of jobs: a job per grid row, then a few runs of
 * columns for the band's pulse. The jobs share one PulseField through pointers, and each writes
 * only its own row or run, so they need no order among themselves. The geometry, waves and weights
 * must be complete before the jobs start, because the jobs only read them.
 */
#include "render/look/pulse_field.h"

#include <algorithm>
#include <limits>

#include "render/core/clamp.h"
#include "render/core/vector_math.h"
#include "render/look/animation_phase.h"
#include "render/look/light_bands.h"

namespace lustrovia {
namespace {

constexpr double kTwoPi = 6.28318530717958;
// The period of the travelling pulse, in seconds at speed 1.
constexpr double kPulsePeriod = 0.9560439337309029;

// A grid count from a float, kept inside what the planes can address.
int32_t GridCount(float v) {
  // The negated tests also catch a value that is not a number, which becomes 0. The upper limit of
  // 2^30 comes before the cast because converting a float outside the integer's range is
  // undefined.
  if (!(v > 0.0f)) return 0;
  if (!(v < 1073741824.0f)) return 1073741824;
  return static_cast<int32_t>(v);
}

}  // namespace

// The stream number goes into the hash start, so sets made with different streams from the same
// Seed get unrelated directions and phases. Calls that must agree need the same stream, scale and
// period.
WaveSet MakeWaveSet(const RenderSettings& settings, double t, float scale, float periodBase,
                    uint32_t stream) {
  static constexpr float kFrequency[5] = {1.0f, 1.63f, 2.41f, 3.7f, 5.3f};
  static constexpr float kAmplitude[5] = {1.0f, 0.62f, 0.42f, 0.26f, 0.16f};
  const uint32_t seedIndex = static_cast<uint32_t>(SeedIndex(settings));
  // Unsigned arithmetic is needed here: the products are meant to wrap at 32 bits, and a negative
  // seed index wraps in the same way.
  uint32_t g = stream * 374761393u + seedIndex * 1849102227u - 1809768135u;
  WaveSet w;
  for (int k = 0; k < 5; ++k) {
    // The factor is 2 pi / 2^24, which turns the 24-bit hash into an angle over one full turn. The
    // offset on g makes the direction come from a different hash than the phase below.
    const float angle = static_cast<float>(Hash24(g + 570751436u)) * 3.745071e-7f;
    w.frequencyX[k] = std::cos(angle) * kFrequency[k] * scale;
    w.frequencyY[k] = std::sin(angle) * kFrequency[k] * scale;
    // The factor brings the sum of the five amplitudes from 2.46 to about 1.35, so a wave value
    // stays within about -1.35 .. 1.35.
    w.amplitude[k] = kAmplitude[k] * 0.54981583f;
    // Finer components get shorter periods: with periodBase 11, the component of frequency 3.7 has
    // a period of 11 / 1.92, about 5.7 seconds.
    const double period =
        static_cast<double>(periodBase) / static_cast<double>(std::sqrt(kFrequency[k]));
    const double c = AnimationPhase(settings, period, t);
    // Whole turns are taken off in double precision before the narrowing to float; otherwise a
    // large phase late in an animation would lose its fraction and the waves would jerk.
    w.phase[k] = static_cast<float>((kTwoPi * c - kTwoPi * std::floor(c)) +
                                    static_cast<float>(Hash24(g)) * 3.745071e-7f);
    g = g + 668265263u;
  }
  return w;
}

int32_t CyclesPerLoop(const RenderSettings& settings, double period) {
  double loop = settings.LoopSeconds;
  double speed = std::max(settings.Speed, 0.0f);
  const SpeedTrackData* track = settings.SpeedTrack;
  // A track of Kind 2 replaces both values by its first sample, so the count stays the same
  // through the whole animation instead of changing from frame to frame.
  if (track && track->Kind == 2 && track->SampleCount > 0 && track->Loops && track->Speeds) {
    loop = track->Loops[0];
    speed = track->Speeds[0];
  }
  // Written as a negated test so that a loop length that is not a number also counts as no loop.
  if (!(loop > 0.01)) return 0;
  const double cycles = std::floor(LoopRate(speed, loop, period) * loop + 0.5);
  // Guards the cast: a count too large for the integer, or one that is not a number, becomes the
  // largest integer, and a count of zero or less gives 0.
  if (!(cycles < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  return cycles > 0.0 ? static_cast<int32_t>(cycles) : 0;
}

float CycleRandom(const CycleWeights& weights, int64_t cycle) {
  int64_t index = cycle;
  if (weights.loopCount >= 1) {
    const int64_t n = weights.loopCount;
    // The remainder takes the sign of the cycle, so n is added before the second remainder. With n
    // = 4, cycle -1 gives (4 - 1) % 4 = 3, the last cycle of the loop.
    index = (n + cycle % n) % n;
  }
  const uint32_t x = static_cast<uint32_t>(index) * kHashP5 + weights.base;
  // The factor is 1 / 2^24; a 24-bit hash fits a float exactly, so no rounding happens before the
  // scaling.
  return static_cast<float>(Hash24(x)) * 5.960465e-8f;
}

float CycleStrength(const CycleWeights& weights, float xn) {
  // The factor 1.1494253 is 7.222052 / (2 pi), the slope of the sheens' cosine in turns. The two
  // must change together: d is then whole at a crest and halfway at a trough, before the wave
  // bends the sheen, so the strength changes around the trough, where the jump between cycles
  // shows least.
  const double d = static_cast<double>(xn) * weights.dirSign * 1.1494253 + weights.cyc;
  const double f = std::floor(d);
  const float h = Clamp(static_cast<float>(2.0 * (d - f) - 0.5), 0.0f, 1.0f);
  // Phases far beyond any frame's reach are pinned so the cycle index stays an integer; a phase
  // that is not a number (a damaged Speed or Loop) counts as cycle 0.
  const double pinned = std::isnan(f) ? 0.0 : std::clamp(f, -4.0e18, 4.0e18);
  // The pin at 4e18 lies well below the 64-bit limit of about 9.2e18, so the cast is defined and
  // cycle + 1 below cannot overflow.
  const int64_t cycle = static_cast<int64_t>(pinned);
  const float rk = CycleRandom(weights, cycle);
  const float rj = CycleRandom(weights, cycle + 1);
  // A smoothstep blend: at fraction 0.5, h is 0.5 and the result lies midway between the two
  // cycles. Past 0.75 it has fully reached the next cycle's value, which that cycle then starts
  // from, so there is no step at the boundary.
  return 1.0f - (rk + (rj - rk) * ((3.0f - 2.0f * h) * (h * h))) * weights.mix;
}

void WaveValues(const WaveSet& w, const float* x, float y, int32_t count, float* out) {
  float sines[kWaveRun];
  // The output is cleared before x is read, so out must not overlap x. The local array of sines
  // limits count to kWaveRun.
  for (int32_t i = 0; i < count; ++i) out[i] = 0.0f;
  for (int k = 0; k < 5; ++k) {
    for (int32_t i = 0; i < count; ++i)
      sines[i] = x[i] * w.frequencyX[k] + y * w.frequencyY[k] + w.phase[k];
    StdSinN(sines, sines, static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) out[i] += w.amplitude[k] * sines[i];
  }
}

namespace {

// The normalised x of grid columns i0 .. i0 + count - 1.
void GridXs(const PulseField& f, float cell, float centreX, float length, int32_t i0, int32_t count,
            float* xn) {
  for (int32_t k = 0; k < count; ++k) {
    // The position comes from the absolute column index, not from a running sum, so a column gets
    // the same x however the columns are split into runs.
    const float px = static_cast<float>(i0 + k) * cell + f.originX;
    xn[k] = (px - centreX) / length;
  }
}

}  // namespace

void SideAndDispersionRows(const SideAndDispersionParams& p, int32_t r) {
  PulseField& f = *p.field;
  float* mask = f.variationMask.Row(r);
  float* bump = f.bumpField.Row(r);
  const float py = static_cast<float>(r) * p.cell + f.originY;
  const float yn = (py - p.centreY) / p.length;
  // At least 1 pixel, so that an empty box does not lead to a division by zero.
  const float halfBox = std::max(0.5f * p.boxWidth, 1.0f);
  float xn[kWaveRun], a[kWaveRun];
  for (int32_t i0 = 0; i0 < f.columns; i0 += kWaveRun) {
    const int32_t count = std::min(kWaveRun, f.columns - i0);
    GridXs(f, p.cell, p.centreX, p.length, i0, count, xn);
    WaveValues(*p.waveA, xn, yn, count, a);
    WaveValues(*p.waveB, xn, yn, count, bump + i0);
    for (int32_t k = 0; k < count; ++k) {
      // Undoes the normalisation to get pixels from the centre: w is -1 at the box's left edge, 1
      // at its right edge, and held there beyond it.
      const float w = Clamp(xn[k] * p.length / halfBox, -1.0f, 1.0f);
      // Without variation the mask falls from left to right: 0.97 + 0.04 = 1.01, limited to 1, at
      // the left edge, and 0.93 at the right edge.
      mask[i0 + k] = Clamp(a[k] * p.variationWeight + (0.97f - w * 0.04f), 0.0f, 1.0f);
    }
  }
}

void SheenRows(const SheenParams& p, int32_t r) {
  PulseField& f = *p.field;
  float* sheenA = f.sheenA.Row(r);
  float* sheenB = f.sheenB.Row(r);
  const float py = static_cast<float>(r) * p.cell + f.originY;
  const float yn = (py - p.centreY) / p.length;
  const float dirSign = p.weights.dirSign;
  float xn[kWaveRun], wave[kWaveRun];
  for (int32_t i0 = 0; i0 < f.columns; i0 += kWaveRun) {
    const int32_t count = std::min(kWaveRun, f.columns - i0);
    GridXs(f, p.cell, p.centreX, p.length, i0, count, xn);
    WaveValues(*p.waveC, xn, yn, count, wave);
    float cosA[kWaveRun], cosB[kWaveRun];
    for (int32_t k = 0; k < count; ++k) {
      // The wave bends the crests by up to depth times its value, in radians. The steepness along
      // x must match the one in CycleStrength and ColumnPulseRun.
      cosA[k] = wave[k] * p.depth + (xn[k] * dirSign * 7.222052f + f.pulsePhase);
      cosB[k] = cosA[k] + 0.35f;
    }
    StdCosN(cosA, cosA, static_cast<size_t>(count));
    StdCosN(cosB, cosB, static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
      const float o = (cosA[k] + 1.0f) / 2.0f;
      const float q = (cosB[k] + 1.0f) / 2.0f;
      const float strength = CycleStrength(p.weights, xn[k]) * p.pulse;
      // The first sheen is the raised cosine squared and the second is its power 1.5, which is
      // broader: at a cosine of 0 they give 0.25 and about 0.35 before the strength.
      sheenA[i0 + k] = o * strength * o;
      sheenB[i0 + k] = std::sqrt(q) * (q * strength);
    }
  }
}

namespace {

// The grid's jobs: each grid row's side mix and bump and, with pulse, its sheens, while the row
// is in the core's cache; then, where the band runs, the column pulse in runs of columns.
constexpr int32_t kColumnPulseRuns = 4;

// The parameter structs hold pointers to the field and wave sets of BuildPulseGrid, so the jobs
// are valid only while that call runs.
struct GridJobs {
  SideAndDispersionParams side;
  SheenParams sheen;
  bool sheens = false;       // with Pulse > 0
  bool columnPulse = false;  // with Pulse > 0 and a band level
  float level = 0.0f;        // the band's normalised height for the column pulse
};

// The second sheen where the band runs, one value per grid column, for one run of columns.
void ColumnPulseRun(const GridJobs& j, int32_t run) {
  PulseField& f = *j.sheen.field;
  const SheenParams& sheen = j.sheen;
  const float dirSign = sheen.weights.dirSign;
  const int64_t columns = f.columns;
  // Computed in 64 bits because columns may reach 2^30. Neighbouring runs share their boundary, so
  // no column is missed or written twice: 10 columns split into 0-2, 2-5, 5-7 and 7-10, ends
  // excluded.
  const auto end = static_cast<int32_t>(columns * (run + 1) / kColumnPulseRuns);
  float xn[kWaveRun], wave[kWaveRun];
  for (auto i0 = static_cast<int32_t>(columns * run / kColumnPulseRuns); i0 < end; i0 += kWaveRun) {
    const int32_t count = std::min(kWaveRun, end - i0);
    GridXs(f, sheen.cell, sheen.centreX, sheen.length, i0, count, xn);
    // The fixed level stands in for a row's normalised y; the rest follows the second sheen of
    // SheenRows, and a change to either formula belongs in both.
    WaveValues(*sheen.waveC, xn, j.level, count, wave);
    for (int32_t k = 0; k < count; ++k)
      wave[k] = wave[k] * sheen.depth + (xn[k] * dirSign * 7.222052f + f.pulsePhase) + 0.35f;
    StdCosN(wave, wave, static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
      const float q = (wave[k] + 1.0f) / 2.0f;
      f.columnPulse[i0 + k] =
          std::sqrt(q) * CycleStrength(sheen.weights, xn[k]) * (q * sheen.pulse);
    }
  }
}

void GridJob(const GridJobs& j, int32_t job) {
  // Job numbers from the row count upwards are column runs; they are handed out only when
  // columnPulse is set.
  if (job >= j.side.field->rows) return ColumnPulseRun(j, job - j.side.field->rows);
  SideAndDispersionRows(j.side, job);
  if (j.sheens) SheenRows(j.sheen, job);
}

// The grid's geometry and planes. Every job writes every value of the side mix and bump rows,
// and with pulse of the sheens' rows, so only the sheens without pulse are made zero.
PulseField SizeGrid(int32_t width, int32_t height, float centreX, float centreY, float cell,
                    bool pulse, bool bandLevel) {
  PulseField f;
  f.inverseCell = 1.0f / cell;
  // Puts a grid point on the centre and the origin at or less than one cell before pixel 0. With
  // centre 100 and cell 8, the origin is 100 - 13 x 8 = -4.
  f.originX = centreX - std::ceil(f.inverseCell * centreX) * cell;
  f.originY = centreY - std::ceil(f.inverseCell * centreY) * cell;
  // The two extra points keep a right-hand neighbour for reads at the image's edge: width 200 from
  // origin -4 with cell 8 gives 26 + 2 = 28 columns, the last at pixel 212.
  f.columns = GridCount(std::ceil((static_cast<float>(width) - f.originX) * f.inverseCell) + 2.0f);
  f.rows = GridCount(std::ceil((static_cast<float>(height) - f.originY) * f.inverseCell) + 2.0f);
  f.sheenA = pulse ? FloatPlane::Unfilled(f.columns, f.rows) : FloatPlane(f.columns, f.rows);
  f.sheenB = pulse ? FloatPlane::Unfilled(f.columns, f.rows) : FloatPlane(f.columns, f.rows);
  f.variationMask = FloatPlane::Unfilled(f.columns, f.rows);
  f.bumpField = FloatPlane::Unfilled(f.columns, f.rows);
  if (bandLevel) f.columnPulse.assign(static_cast<size_t>(f.columns), 0.0f);
  return f;
}

}  // namespace

PulseField BuildPulseGrid(const RenderSettings& settings, int32_t width, int32_t height,
                          float centreX, float centreY, float length, float boxWidth,
                          std::optional<float> bandLevel, double t, const RowRunner& runner) {
  // 1. The grid and its planes.
  const float cell = std::max(length * 0.02f, 2.0f);
  const float p = std::max(settings.Pulse, 0.0f);
  const float v = Clamp(settings.Variation, 0.0f, 2.0f);
  PulseField f = SizeGrid(width, height, centreX, centreY, cell, p > 0.0f, bandLevel.has_value());

  // 2. The side mix and bump's waves.
  GridJobs jobs;
  const WaveSet waveA = MakeWaveSet(settings, t, 1.6f, 11.0f, 3);
  const WaveSet waveB = MakeWaveSet(settings, t, 2.4f, 7.0f, 4);
  jobs.side = SideAndDispersionParams{
      &f, cell, centreX, centreY, length, boxWidth, &waveA, &waveB, Clamp(v, 0.0f, 1.0f) * 0.1f};

  // 3. With pulse, the pulse phase and frequency and the sheens' waves and cycle weights.
  WaveSet waveC;
  jobs.sheens = p > 0.0f;
  if (jobs.sheens) {
    const float dirSign = settings.LeftToRight == 1 ? -1.0f : 1.0f;
    const double cyc = AnimationPhase(settings, kPulsePeriod, t);
    // Only the fraction of the phase matters to the cosine, while the weights below take the full
    // phase, since its whole part selects the cycle's random strength.
    f.pulsePhase = static_cast<float>(kTwoPi * (cyc - std::floor(cyc)));
    f.pulseFrequency = dirSign * 0.63f / length;
    waveC = MakeWaveSet(settings, t, 2.0f, 10.0f, 1);
    SheenParams& sheen = jobs.sheen;
    sheen.field = &f;
    sheen.cell = cell;
    sheen.centreX = centreX;
    sheen.centreY = centreY;
    sheen.length = length;
    // The wave set is declared outside this block because the jobs read it through this pointer
    // after the block ends.
    sheen.waveC = &waveC;
    sheen.depth = v * 0.7f;
    sheen.pulse = p;
    sheen.weights.cyc = cyc;
    sheen.weights.dirSign = dirSign;
    // Must use the same period as the phase above, or the strengths would not repeat with the
    // loop.
    sheen.weights.loopCount = CyclesPerLoop(settings, kPulsePeriod);
    sheen.weights.base = static_cast<uint32_t>(SeedIndex(settings)) * kHashP4 - 83182301u;
    sheen.weights.mix = Clamp(v, 0.0f, 1.0f) * 0.3f;
    jobs.columnPulse = bandLevel.has_value();
    // Subtracting 0.5 turns the level into a height relative to the centre, as the rows' y is.
    if (bandLevel) jobs.level = *bandLevel - 0.5f;
  }

  // 4. The rows, and the column pulse, as one set of jobs.
  RunJobs(runner, f.rows + (jobs.columnPulse ? kColumnPulseRuns : 0), jobs, &GridJob);
  return f;
}

PulseField BuildPulseField(const RenderSettings& settings, int32_t width, int32_t height,
                           float centreX, float centreY, float lineHeight, float boxWidth,
                           float bandLevel, double t, const RowRunner& runner) {
  return BuildPulseGrid(settings, width, height, centreX, centreY, lineHeight, boxWidth, bandLevel,
                        t, runner);
}

}  // namespace lustrovia
