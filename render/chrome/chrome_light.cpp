/*
 * Prepares what the Prism Chrome shader reads for a frame, so that per-pixel work is mostly table
 * lookups. SetUpChromeLight drives it: settings become clamped scalars, these and the time give
 * waves and phases, and those feed the pulse field, the colour ramps and the per-column band path.
 * Table work is split into sizing or preparing, done first and in order, and filling, done by jobs
 * that share one LightTables and write to separate places. The tables must be sized and the phases
 * known before the jobs start.
 */
#include "render/chrome/chrome_light.h"

#include <algorithm>
#include <cmath>

#include "render/chrome/chrome_look.h"
#include "render/chrome/chrome_pulse_field.h"
#include "render/core/clamp.h"
#include "render/core/parallel_rows.h"
#include "render/core/stage_marks.h"
#include "render/look/animation_phase.h"
#include "render/look/surface_terms.h"

namespace lustrovia {
namespace {

constexpr double kTwoPi = 6.28318530717958;

// 2 pi times the fractional cycle of the animation phase for period p, as a float.
float PhaseAngle(const RenderSettings& settings, double period, double t) {
  // Whole cycles are removed in double precision before the result is narrowed, so a long running
  // time does not coarsen the angle. floor keeps it positive for negative cycles too: -0.25
  // becomes 0.75 of a turn.
  const double c = AnimationPhase(settings, period, t);
  return static_cast<float>(kTwoPi * (c - std::floor(c)));
}

}  // namespace

// Positions rise from -3 to 4 and colours are written as 0xRRGGBB, from near black to light grey.
// The number of entries has to match kChromeEnvironmentStopCount.
const ColorStop ChromeEnvironmentStops[kChromeEnvironmentStopCount] = {
    {-3.0f, 0x08080B}, {-0.5f, 0x0D0E11}, {-0.1f, 0x1D1F22}, {0.05f, 0x2E3033}, {0.2f, 0x3E3F42},
    {0.5f, 0x656565},  {0.58f, 0x696969}, {0.66f, 0x747474}, {0.74f, 0x888887}, {0.82f, 0xA0A09F},
    {0.9f, 0xB8B8B7},  {1.0f, 0xC6C6C5},  {1.3f, 0xD4D4D4},  {4.0f, 0xD8D8D8},
};

ChromeLightScalars ComputeChromeLightScalars(const RenderSettings& settings,
                                             const StyleContext& context) {
  ChromeLightScalars s;
  // Degrees to radians, the factor being pi / 180.
  const float angle = settings.LightAngle * 0.017453294f;
  s.lightSin = std::sin(angle);
  s.lightCos = std::cos(angle);
  s.frost = Clamp(settings.Frost, 0.0f, 1.0f);
  // Frost is split into three ramps that take over from one another at 0.5 and 1. At 0.25 low is
  // 0.5 and the others 0; at 0.75 low is 1 and mid 0.5; at 1.25 low and mid are 1 and high is 0.5.
  s.frostLow = Clamp(2.0f * s.frost, 0.0f, 1.0f);
  s.frostMid = Clamp(2.0f * s.frost - 1.0f, 0.0f, 1.0f);
  // Reads the raw setting, because s.frost stops at 1 and would hold this at 0.
  s.frostHigh = Clamp(2.0f * settings.Frost - 2.0f, 0.0f, 1.0f);
  s.bandSpread = 0.5f * s.frostLow + 0.75f;
  // One seventh, so a BandWidth of 7 gives factor 1. The floor takes over below 1.4 and keeps the
  // band widths above zero, as they are divisors later.
  s.bandWidthFactor = std::max(settings.BandWidth * 0.14285715f, 0.2f);
  s.fringe = std::max(settings.Fringe, 0.0f);
  s.fringeUnit = Clamp(s.fringe, 0.0f, 1.0f);
  s.intensity = std::max(settings.Intensity, 0.0f);
  s.sharpness = Clamp(settings.BevelSharpness, 0.0f, 1.0f);
  s.bandPosition = settings.LightPosition * 0.01f;
  // With Pulse at 0 the time stands still, so everything worked out from s.t keeps its look at
  // time 0.
  s.t = settings.Pulse > 0.0f ? context.time : 0.0;
  s.ripple = std::max(settings.Ripple, 0.0f);
  s.dirSign = settings.LeftToRight == 1 ? -1.0f : 1.0f;
  // The box width is a divisor in the band path; the floor covers an empty shape.
  s.boxWidth = std::max(context.shapeWidth, 1.0f);
  s.pulseUnit = Clamp(settings.Pulse, 0.0f, 1.0f);
  // Multiplied by the pulse, so the variation between columns fades out with it.
  s.bandVariation = s.pulseUnit * Clamp(settings.Variation, 0.0f, 1.0f);
  return s;
}

ChromePhases ComputeChromePhases(const RenderSettings& settings, const ChromeLightScalars& s,
                                 float extent) {
  ChromePhases p;
  // Makes the two periods below grow with the shape's width relative to extent, which must not be
  // zero.
  const float q = s.boxWidth / extent;
  p.phase0 = PhaseAngle(settings, 1.6252747329302621, s.t);
  p.phase1 = PhaseAngle(settings, q * 0.3001999666003261, s.t) * s.dirSign;
  p.phase2 = PhaseAngle(settings, q * 0.18661079004885137, s.t) * s.dirSign;
  p.pulseSine = std::sin(PhaseAngle(settings, 15.7, s.t));
  // Swings around 1 by at most 0.15: from 0.85 to 1.15 at full pulse, and fixed at 1 without any.
  p.pulseFactor = s.pulseUnit * 0.15f * p.pulseSine + 1.0f;
  return p;
}

namespace {

constexpr int32_t kLobes = kChromeSpectralLobes;

// The band path's inputs for its columns, which are independent of one another.
struct BandPathColumns {
  // The pointers are borrowed: the waves, the scalars and both tables have to outlive the run.
  const BandWaves* waves;
  const ChromeLightScalars* s;
  float phase0, centreX, rippleLength;
  bool leftToRight;
  float* bandCentre;
  float* columnBrightness;
};

// Columns first .. end - 1 of the band path.
void BandPathRun(const BandPathColumns& p, size_t first, size_t end) {
  const BandWaves& b = *p.waves;
  const ChromeLightScalars& s = *p.s;
  for (size_t x = first; x < end; ++x) {
    // Measured from the pixel's centre, hence the half: with centreX at 100, column 99 gives -0.5.
    const float dx = static_cast<float>(x) + 0.5f - p.centreX;
    // Runs from 0 at the left edge of the shape's box to 1 at the right; columns outside keep the
    // edge value.
    float u = Clamp(dx / s.boxWidth + 0.5f, 0.0f, 1.0f);
    if (p.leftToRight) u = 1.0f - u;
    // Unlike the metal band, the sum is used as it is: no squashing curve.
    float c =
        b.amplitude[0] *
            std::sin(b.modulationDepth * std::sin(b.modulationFrequency * u + b.modulationPhase) +
                     b.frequency[0] * u + b.phase[0]) +
        s.bandPosition;
    c += b.amplitude[1] * std::sin(b.frequency[1] * u + b.phase[1]);
    c += b.amplitude[2] * std::sin(b.frequency[2] * u + b.phase[2]);
    // The ripple uses the distance in pixels, not the clamped u, so it goes on beyond the shape's
    // box.
    c += s.ripple * std::sin(dx * s.dirSign * 6.2831855f / p.rippleLength + p.phase0);
    p.bandCentre[x] = c;
    p.columnBrightness[x] = ColumnBrightnessAt(u, s.bandVariation, b.phase[2]);
  }
}

// The band path's two tables sized for width columns, and the inputs that fill them.
BandPathColumns SizeBandPath(const BandWaves& b, const ChromeLightScalars& s,
                             const ChromePhases& phases, int32_t width, float centreX, float extent,
                             bool leftToRight, std::vector<float>& bandCentre,
                             std::vector<float>& columnBrightness) {
  // A width of zero or less gives empty tables.
  const size_t n = width > 0 ? static_cast<size_t>(width) : 0;
  // Both tables get their final size before their data pointers are taken below; resizing them
  // later would leave those pointers dangling.
  bandCentre.assign(n, 0.0f);
  columnBrightness.assign(n, 0.0f);
  return BandPathColumns{&b,
                         &s,
                         phases.phase0,
                         centreX,
                         extent * 1.4790001f,
                         leftToRight,
                         bandCentre.data(),
                         columnBrightness.data()};
}

// A spectral band's lobe weights (each over its channel's sum), shifts and widths, worked out
// before its entries, which are then independent of one another.
struct SpectralBand {
  // Not owned; the entries are written straight into this ramp's table.
  ColorRamp* ramp;
  float weightR[kLobes], weightG[kLobes], weightB[kLobes], shift[kLobes];
  float wBelow, wAbove;
  Rgb tint;
};

SpectralBand PrepareSpectralBand(ColorRamp& ramp, float wBelow, float wAbove, float dispersion,
                                 const Rgb& tint) {
  // Entry j stands for the distance j / scale + offset from the band line, so entry 0 lies at -1.6
  // and entry 1024 just above 0. SpectralBandEntries uses the same mapping.
  ramp.offset = -1.6f;
  ramp.scale = 639.6875f;
  ramp.count = kSpectralBandEntries;
  ramp.table.assign(static_cast<size_t>(kSpectralBandEntries) * 3, 0.0f);

  SpectralBand band{&ramp, {}, {}, {}, {}, wBelow, wAbove, tint};
  float sumR = 0.0f, sumG = 0.0f, sumB = 0.0f;
  for (int32_t k = 0; k < kLobes; ++k) {
    const float a = static_cast<float>(k) * kChromeLobeStep;
    // Each channel weighs the lobes by a bell curve over a: red peaks at 1.62, green at 1 and blue
    // at 0.38.
    const float r = a - 1.62f;
    const float g = a - 1.0f;
    const float b = (a - 1.0f) * 1.8181818f + 1.1272727f;
    band.weightR[k] = std::exp(-3.305785f * (r * r));
    band.weightG[k] = std::exp(-4.0f * (g * g));
    band.weightB[k] = std::exp(-(b * b));
    // Zero for the lobe at a = 1, negative on the blue side and positive on the red side. With no
    // dispersion the lobes coincide and the band has no colour but its tint.
    band.shift[k] = (static_cast<float>(k) * kChromeLobeStep - 1.0f) * dispersion;
    sumR += band.weightR[k];
    sumG += band.weightG[k];
    sumB += band.weightB[k];
  }
  // Needs the full sums, hence a second loop. Each channel's weights then add up to 1, so the
  // channels are equally bright overall.
  for (int32_t k = 0; k < kLobes; ++k) {
    band.weightR[k] /= sumR;
    band.weightG[k] /= sumG;
    band.weightB[k] /= sumB;
  }
  return band;
}

// Entries first .. end - 1 of a prepared band.
void SpectralBandEntries(const SpectralBand& band, int32_t first, int32_t end) {
  ColorRamp& ramp = *band.ramp;
  for (int32_t j = first; j < end; ++j) {
    const float d = static_cast<float>(j) / ramp.scale + ramp.offset;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    for (int32_t k = 0; k < kLobes; ++k) {
      const float x = d - band.shift[k];
      // The two sides may differ in width without a step between them, since the curve is 1 at x =
      // 0 for either. Neither width may be zero.
      const float w = x >= 0.0f ? band.wAbove : band.wBelow;
      const float q = x / w;
      const float o = std::exp(-(q * q));
      r += band.weightR[k] * o;
      g += band.weightG[k] * o;
      b += band.weightB[k] * o;
    }
    const float y = 0.3f * r + 0.55f * g + 0.15f * b;
    float* e = ramp.table.data() + static_cast<size_t>(j) * 3;
    // Moves each channel 14 percent towards the weighted brightness y, then tints it. Pure red of
    // 1 has y = 0.3 and becomes 0.902; grey stays as it is.
    e[0] = ((r - y) * 0.86f + y) * band.tint[0];
    e[1] = ((g - y) * 0.86f + y) * band.tint[1];
    e[2] = ((b - y) * 0.86f + y) * band.tint[2];
  }
}

}  // namespace

void ChromeBandPath(const BandWaves& b, const ChromeLightScalars& s, const ChromePhases& phases,
                    int32_t width, float centreX, float extent, bool leftToRight,
                    std::vector<float>& bandCentre, std::vector<float>& columnBrightness) {
  BandPathRun(
      SizeBandPath(b, s, phases, width, centreX, extent, leftToRight, bandCentre, columnBrightness),
      0, bandCentre.size());
}

// Prepares and fills a whole band in one call, where SetUpChromeLight keeps the two steps apart so
// that the filling can be shared out.
void ChromeSpectralBand(ColorRamp& ramp, float wBelow, float wAbove, float dispersion,
                        const Rgb& tint) {
  SpectralBandEntries(PrepareSpectralBand(ramp, wBelow, wAbove, dispersion, tint), 0,
                      kSpectralBandEntries);
}

namespace {

// What the jobs share. It holds pointers into the ChromeLight being built, which must stay where
// it is until they have finished.
struct LightTables {
  ChromeLight* light;
  BandPathColumns path;
  SpectralBand bands[kSpectralBands];
};

// The environment and its frosted copy.
void EnvironmentRamps(ChromeLight& light) {
  const ChromeLightScalars& s = light.scalars;
  RampFromStops(light.environment, ChromeEnvironmentStops, kChromeEnvironmentStopCount,
                light.envTint);
  // The sharp ramp is kept and the copy is the one to be softened. Both frost amounts passed below
  // are 0 up to a Frost of 0.5.
  light.softEnvironment = light.environment;
  FrostSmoothRamp(light.softEnvironment, light.environment, s.frostHigh, s.frostMid,
                  kChromeFrostMeanPositions,
                  s.frostHigh * kChromeFrostHighPull + s.frostMid * kChromeFrostMidPull);
}

// The edge glow: cool below the band line, warm above it.
void EdgeGlowRamps(ChromeLight& light) {
  const Rgb cool = SrgbColour(kChromeCoolEdgeColour);
  const Rgb warm = SrgbColour(kChromeWarmEdgeColour);
  TwoSidedFalloffRamp(light.plainEdgeGlow, kChromeEdgeGlowBelow, kChromeEdgeGlowAbove, cool, warm,
                      kChromeEdgeGlowRampIn);
  // Built only for Frost above 1; otherwise the ramp stays as constructed, so a reader has to test
  // frostHigh before using it.
  if (light.scalars.frostHigh > 0.0f) {
    TwoSidedFalloffRamp(light.frostedEdgeGlow, kChromeEdgeGlowBelow, kChromeEdgeGlowAbove, cool,
                        warm, light.scalars.frostHigh * 0.35f + kChromeEdgeGlowRampIn);
  }
}

void LightTableJobOf(const LightTables& t, int32_t job) {
  // The split depends on the number of columns, so bandCentre must have its final size before any
  // job runs.
  const LightTableJob part = LightTableJobAt(job, t.light->bandCentre.size());
  switch (part.table) {
    case LightTable::kEnvironment:
      return EnvironmentRamps(*t.light);
    case LightTable::kEdgeGlow:
      return EdgeGlowRamps(*t.light);
    case LightTable::kColumns:
      return BandPathRun(t.path, part.first, part.end);
    case LightTable::kSpectralBand:
      return SpectralBandEntries(t.bands[part.band], static_cast<int32_t>(part.first),
                                 static_cast<int32_t>(part.end));
  }
}

// The three band profiles, prepared for their entries.
void PrepareBands(ChromeLight& light, SpectralBand (&bands)[kSpectralBands]) {
  const ChromeLightScalars& s = light.scalars;
  // Squared, so that the widening starts gently as each frost ramp leaves 0.
  const float fm2 = s.frostMid * s.frostMid;
  const float fh2 = s.frostHigh * s.frostHigh;
  const Rgb bandTint{1.0f, 1.0f - 0.045000017f * s.fringeUnit, 1.0f - 0.11500001f * s.fringeUnit};
  const float spread0 = 0.036f * s.fringe * light.phases.pulseFactor;
  // With Frost at 0 and a width factor of 1 this is 0.04 * 0.75 = 0.03. Each term of mainAbove is
  // 1.4 times its counterpart here, so the band keeps its lopsided shape at any frost.
  const float mainBelow = (fm2 * 0.16799998f + fh2 * fm2 * 0.25199997f + (fh2 * 0.06f + 0.04f)) *
                          s.bandSpread * s.bandWidthFactor;
  const float mainAbove =
      (fh2 * fm2 * 0.35279998f + fm2 * 0.2352f + (fh2 * 0.084000006f + 0.056f)) * s.bandSpread *
      s.bandWidthFactor;
  // Frost spreads the colours up to 1.7 times as far; the cap is reached at a Frost of about
  // 0.715.
  const float mainDispersion = (std::min(fm2 * 3.7799997f, 0.7f) + 1.0f) * spread0;
  bands[0] = PrepareSpectralBand(light.mainBand, mainBelow, mainAbove, mainDispersion, bandTint);
  // Fixed widths, so this band stays narrow whatever the frost.
  bands[1] = PrepareSpectralBand(light.narrowBand, 0.049999997f, 0.07f, spread0, bandTint);
  // Falls from 0.15 to 0.01 as sharpness goes from 0 to 1, which narrows the rim's lower side from
  // 0.18 to 0.04.
  const float m = 0.15f - 0.14f * s.sharpness;
  bands[2] =
      PrepareSpectralBand(light.rimBand, m + 0.03f, m + 0.036f, s.fringe * 0.012f, Rgb{1, 1, 1});
}

// The constants the shader reads besides the tables.
void LightConstants(ChromeLight& light, const RenderSettings& settings, const StyleContext& context,
                    float edgeSigma) {
  const ChromeLightScalars& s = light.scalars;
  light.grainAmount = GrainAmountOf(settings.Grain);
  light.grainCell = GrainCellOf(context.extent, context.resolutionScale);
  light.gradFloor = GradientFloorOf(edgeSigma);
  light.pulseGain = PulseGainOf(settings.Pulse);
  light.dispersionGain = DispersionGainOf(s.fringe, settings.Variation);
  light.faceBandGain = FaceBandGainOf(s.frostHigh, s.frostMid);
  light.faceFloor = FaceFloorOf(s.sharpness);
  const Rgb dark = SrgbColour(kChromeDarkBaseColour);
  // The product is stored once here, so it need not be formed again for each pixel.
  for (int c = 0; c < 3; ++c) light.envTintDark[c] = light.envTint[c] * dark[c];
}

}  // namespace

ChromeLight SetUpChromeLight(const RenderSettings& settings, const StyleContext& context,
                             float edgeSigma, const RowRunner& runner) {
  // 1. Scalars and band waves, then the pulse field.
  ChromeLight light;
  // An alias into light, so the assignment below fills light.scalars and later steps see the same
  // values.
  ChromeLightScalars& s = light.scalars;
  s = ComputeChromeLightScalars(settings, context);
  light.waves = ComputeBandWaves(settings, s.t);
  MarkStage(FrameStage::kLightSetUp);
  light.pulse = BuildChromePulseField(settings, context.width, context.height, context.centreX,
                                      context.centreY, context.extent, s.boxWidth, s.t, runner);
  MarkStage(FrameStage::kPulseField);

  // 2. Phases, glass tint and light colour.
  light.phases = ComputeChromePhases(settings, s, context.extent);
  // Has to be set before the jobs and LightConstants run, as both read envTint.
  light.envTint = GlassTint(settings);
  light.lightColor = LightColour(settings);

  // 3. The tables, as jobs: the environment, the edge glows, the band path and the three band
  //    profiles.
  LightTables tables{
      &light,
      SizeBandPath(light.waves, s, light.phases, context.width, context.centreX, context.extent,
                   settings.LeftToRight == 1, light.bandCentre, light.columnBrightness),
      {}};
  // Reads the pulse factor from the phases and sizes the ramp tables, so it belongs after step 2
  // and before the jobs that write the entries.
  PrepareBands(light, tables.bands);
  // The jobs use tables and light, both locals, so they have to be done before this function
  // returns.
  RunJobs(runner, kLightTableJobs, tables, &LightTableJobOf);

  // 4. The remaining constants.
  LightConstants(light, settings, context, edgeSigma);
  return light;
}

}  // namespace lustrovia
