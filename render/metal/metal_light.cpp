/*
 * Turns the render settings and the frame's measurements into the scalars, phases, tints and
 * lookup tables held in MetalLight. BeginMetalLight has to run first, because FinishMetalLight
 * reads its clamped scalars and waves. FinishMetalLight then sets phases and colours, sizes the
 * column arrays and spectral tables, and hands a shared LightTables to the jobs that
 * LightTableJobOf dispatches. That order matters: the jobs read the phases and glass tint, and
 * they write by index into storage that must already have its full size.
 */
#include "render/metal/metal_light.h"

#include <algorithm>
#include <cmath>

#include "render/core/clamp.h"
#include "render/core/parallel_rows.h"
#include "render/look/animation_phase.h"

namespace lustrovia {

const ColorStop MetalEnvironmentStops[kMetalEnvironmentStopCount] = {
    {-3.0f, 0x08080B}, {-0.5f, 0x0D0E11}, {-0.1f, 0x1C1D21}, {0.05f, 0x2C2D31}, {0.2f, 0x43454A},
    {0.5f, 0x63615F},  {0.58f, 0x6E6C69}, {0.66f, 0x817F7D}, {0.74f, 0x989795}, {0.82f, 0xAFAEAC},
    {0.9f, 0xC4C3C1},  {1.0f, 0xD2D2D0},  {1.3f, 0xE2E2E0},  {4.0f, 0xE4E4E2},
};

namespace {

constexpr double kTwoPi = 6.28318530717958;
constexpr int32_t kBandLobes = 7;
// The unsmoothed environment is averaged at these positions for the frost pull.
constexpr float kFrostMeanPositions[4] = {0.85f, 0.35f, 0.1f, 0.6f};

// Uses floor, so a negative count of cycles also lands in [0, 1): -0.25 gives 0.75.
double Frac(double c) { return c - std::floor(c); }

Rgb Scaled(const Rgb& c, float k) { return {c[0] * k, c[1] * k, c[2] * k}; }

}  // namespace

MetalLight BeginMetalLight(const RenderSettings& settings, double t) {
  MetalLight l;
  const float angle = settings.LightAngle * 0.017453294f;
  l.lightSin = std::sin(angle);
  l.lightCos = std::cos(angle);
  l.frost = Clamp(settings.Frost, 0.0f, 1.0f);
  // Frost is split into stages that fill one after another: a setting of 0.6 gives low 1, mid 0.2
  // and high 0, while 1.25 gives low 1, mid 1 and high 0.5.
  l.frostLow = Clamp(2.0f * l.frost, 0.0f, 1.0f);
  l.frostMid = Clamp(2.0f * l.frost - 1.0f, 0.0f, 1.0f);
  // Reads the raw setting, since the clamped frost stops at 1 and would keep this stage at 0.
  l.frostHigh = Clamp(2.0f * settings.Frost - 2.0f, 0.0f, 1.0f);
  l.fringe = std::max(settings.Fringe, 0.0f);
  l.fringeUnit = Clamp(l.fringe, 0.0f, 1.0f);
  l.intensity = std::max(settings.Intensity, 0.0f);
  l.sharpness = Clamp(settings.BevelSharpness, 0.0f, 1.0f);
  l.bandPosition = settings.LightPosition * 0.01f;
  l.ripple = std::max(settings.Ripple, 0.0f);
  l.dirSign = settings.LeftToRight == 1 ? -1.0f : 1.0f;
  l.pulseUnit = Clamp(settings.Pulse, 0.0f, 1.0f);
  l.bandVariation = l.pulseUnit * Clamp(settings.Variation, 0.0f, 1.0f);
  l.seedIndex = SeedIndex(settings);
  l.waves = ComputeBandWaves(settings, t);
  return l;
}

namespace {

// A spectral band's lobe weights (each over its channel's sum) and widths, worked out before its
// entries, which are then independent of one another.
struct SpectralBand {
  // Not owned: the ramp must stay in place until the band's last entry is written.
  ColorRamp* ramp = nullptr;
  float weightR[kBandLobes], weightG[kBandLobes], weightB[kBandLobes];
  float wBelow = 0, wAbove = 0, dispersion = 0;
  Rgb tint{1, 1, 1};
};

SpectralBand PrepareSpectralBand(ColorRamp& ramp, float wBelow, float wAbove, float dispersion,
                                 const Rgb& tint) {
  SpectralBand band{&ramp, {}, {}, {}, wBelow, wAbove, dispersion, tint};
  float sumR = 0.0f, sumG = 0.0f, sumB = 0.0f;
  for (int i = 0; i < kBandLobes; ++i) {
    const float a = static_cast<float>(i) * 0.33333334f;
    // The lobes sit at a = 0, 1/3 .. 2. Red weighs most near 1.62, green at 1 and blue near 0.38,
    // so shifting the lobes apart separates the colours.
    band.weightR[i] = std::exp(-3.305785f * ((a - 1.62f) * (a - 1.62f)));
    band.weightG[i] = std::exp(-4.0f * ((a - 1.0f) * (a - 1.0f)));
    const float b = (a - 1.0f) * 1.8181818f + 1.1272727f;
    band.weightB[i] = std::exp(-(b * b));
    sumR += band.weightR[i];
    sumG += band.weightG[i];
    sumB += band.weightB[i];
  }
  for (int i = 0; i < kBandLobes; ++i) {
    // With each channel's weights summing to 1, all three channels peak equally when the
    // dispersion is 0, and the band is neutral before its tint.
    band.weightR[i] /= sumR;
    band.weightG[i] /= sumG;
    band.weightB[i] /= sumB;
  }
  ramp.offset = -1.6f;
  // 2047 steps over a span of 3.2 give 639.6875 entries per unit, so entry 0 lies at -1.6 and
  // entry 2047 at 1.6.
  ramp.scale = 639.6875f;
  ramp.count = kSpectralBandEntries;
  ramp.table.assign(static_cast<size_t>(kSpectralBandEntries) * 3, 0.0f);
  return band;
}

// Entries first .. end - 1 of a prepared band.
void SpectralBandEntries(const SpectralBand& band, int32_t first, int32_t end) {
  ColorRamp& ramp = *band.ramp;
  for (int32_t j = first; j < end; ++j) {
    const float d = static_cast<float>(j) / ramp.scale + ramp.offset;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    for (int i = 0; i < kBandLobes; ++i) {
      // Lobes above the centre shift by the full dispersion, those below by half.
      const float lobe = static_cast<float>(i) * 0.33333334f - 1.0f;
      const float half = lobe >= 0.0f ? 1.0f : 0.5f;
      const float l = d - lobe * band.dispersion * half;
      // The side is taken from the lobe's own shifted centre. Both widths give exp(0) = 1 there,
      // so the profile has no jump where they meet.
      const float w = l >= 0.0f ? band.wAbove : band.wBelow;
      const float q = l / w;
      const float o = std::exp(-(q * q));
      r += band.weightR[i] * o;
      g += band.weightG[i] * o;
      b += band.weightB[i] * o;
    }
    // The luma weights sum to 1, so greys pass unchanged. Pure red (1, 0, 0) has y = 0.3 and
    // becomes (0.902, 0.042, 0.042) before the tint.
    const float y = 0.3f * r + 0.55f * g + 0.15f * b;
    float* e = ramp.table.data() + static_cast<size_t>(j) * 3;
    e[0] = ((r - y) * 0.86f + y) * band.tint[0];
    e[1] = ((g - y) * 0.86f + y) * band.tint[1];
    e[2] = ((b - y) * 0.86f + y) * band.tint[2];
  }
}

struct LightTables {
  MetalLight* light;
  const RenderSettings* settings;
  float centreX, boxWidth, rippleLength;
  float afterglow;
  Rgb coolEdge, warm;
  float dim;
  SpectralBand bands[kSpectralBands];
};

// The environment and its frosted copy.
void EnvironmentRamps(const LightTables& t) {
  MetalLight& l = *t.light;
  RampFromStops(l.environment, MetalEnvironmentStops, kMetalEnvironmentStopCount, l.envTint);
  // Both ramps belong to one job because the soft one is made from the finished plain one.
  l.softEnvironment = l.environment;
  FrostSmoothRamp(l.softEnvironment, l.environment, l.frostHigh, l.frostMid, kFrostMeanPositions,
                  l.frostHigh * 0.21000001f + t.afterglow * 0.4f);
}

// Edge glow below and above the band, the frosted one dimmed and widened.
void EdgeGlowRamps(const LightTables& t) {
  MetalLight& l = *t.light;
  // Without frost, dim is 1 and the width term 0.05, so the frosted ramp gets the same arguments
  // as the plain one.
  const Rgb dimCool = Scaled(Scaled(t.coolEdge, t.dim), 0.7f);
  TwoSidedFalloffRamp(l.frostedGlow, 0.065f, 0.12f, dimCool, Scaled(t.warm, t.dim),
                      t.afterglow * 0.25f + 0.05f + l.frostHigh * 0.35f);
  TwoSidedFalloffRamp(l.plainGlow, 0.065f, 0.12f, Scaled(t.coolEdge, 0.7f), t.warm, 0.05f);
}

// The band's centre and brightness along the shape, for columns first .. end - 1.
void BandColumns(const LightTables& t, size_t first, size_t end) {
  MetalLight& l = *t.light;
  const BandWaves& b = l.waves;
  for (size_t x = first; x < end; ++x) {
    const float dx = static_cast<float>(x) + 0.5f - t.centreX;
    // Columns outside the box hold the end value of u, while the ripple below uses the unclamped
    // dx and carries on past the box.
    float u = Clamp(dx / t.boxWidth + 0.5f, 0.0f, 1.0f);
    if (t.settings->LeftToRight == 1) u = 1.0f - u;
    const float s =
        b.amplitude[0] *
            std::sin(b.frequency[0] * u + b.phase[0] +
                     b.modulationDepth * std::sin(b.modulationFrequency * u + b.modulationPhase)) +
        b.amplitude[1] * std::sin(b.frequency[1] * u + b.phase[1]) +
        (l.ripple * std::sin(dx * l.dirSign * 6.2831855f / t.rippleLength + l.phase0) +
         b.amplitude[2] * std::sin(b.frequency[2] * u + b.phase[2]));
    // tanh keeps the sway within 0.05 of the band position yet leaves small values nearly
    // unchanged: s = 0.01 gives about 0.0099, s = 0.1 about 0.048.
    l.bandOffset[x] = l.bandPosition + 0.05f * std::tanh(20.0f * s);
    l.columnBrightness[x] = ColumnBrightnessAt(u, l.bandVariation, b.phase[2]);
  }
}

void LightTableJobOf(const LightTables& t, int32_t job) {
  const LightTableJob part = LightTableJobAt(job, t.light->bandOffset.size());
  switch (part.table) {
    case LightTable::kEnvironment:
      return EnvironmentRamps(t);
    case LightTable::kEdgeGlow:
      return EdgeGlowRamps(t);
    case LightTable::kColumns:
      return BandColumns(t, part.first, part.end);
    case LightTable::kSpectralBand:
      return SpectralBandEntries(t.bands[part.band], static_cast<int32_t>(part.first),
                                 static_cast<int32_t>(part.end));
  }
}

// The three dispersed band profiles, prepared for their entries.
void PrepareBands(MetalLight& l, SpectralBand (&bands)[kSpectralBands]) {
  const float fL = l.frostLow, fM2 = l.frostMid * l.frostMid, fH2 = l.frostHigh * l.frostHigh;
  const Rgb bandTint{1.0f, 1.0f - 0.045000017f * l.fringeUnit, 1.0f - 0.11500001f * l.fringeUnit};
  // Needs pulseSine to be set already. At full pulse the factor on fringe swings between 0.0272
  // and 0.0368; a fringe of 0 removes the dispersion.
  const float d0 = (l.pulseUnit * 0.0048f * l.pulseSine + 0.032f) * l.fringe;
  // Frost widens the band from 0.0225 below and 0.0285 above to 0.195 and 0.247 when low and mid
  // are 1 and high is 0. Matching terms keep a ratio of 19 to 15, so changing one side alone
  // alters the band's asymmetry.
  const float wBelow = (fL * fM2 * fH2 + fM2) * 0.09449999f + fL * fM2 * 0.06299999f +
                       fH2 * fM2 * 0.14175f + fL * fH2 * 0.022499999f + fL * 0.015f +
                       fH2 * 0.033749998f + 0.022499999f;
  const float wAbove = (fL * fM2 * fH2 + fM2) * 0.11969999f + fL * fM2 * 0.079799995f +
                       fH2 * fM2 * 0.17954999f + fL * fH2 * 0.028499998f + fL * 0.019f +
                       fH2 * 0.042749997f + 0.028499998f;
  bands[0] = PrepareSpectralBand(l.mainBand, wBelow, wAbove,
                                 (1.0f + std::min(fM2 * 3.7799997f, 0.7f)) * d0, bandTint);
  bands[1] = PrepareSpectralBand(l.narrowBand, 0.037499998f, 0.0475f, d0, bandTint);
  // Sharpness narrows the edge band: the width below goes from 0.18 at 0 to 0.04 at 1.
  const float m = 0.15f - 0.14f * l.sharpness;
  bands[2] = PrepareSpectralBand(l.edgeBand, m + 0.03f, m + 0.036f, l.fringe * 0.012f,
                                 Rgb{1.0f, 1.0f, 1.0f});
}

}  // namespace

// boxWidth and lineHeight must be non-zero, as the phases and the column terms divide by them or
// by values scaled from them.
void FinishMetalLight(MetalLight& l, const RenderSettings& settings, int32_t width, float centreX,
                      float boxWidth, float lineHeight, double t, const RowRunner& runner) {
  auto cycles = [&](double period) { return AnimationPhase(settings, period, t); };

  // 1. Phases.
  l.phase0 = static_cast<float>(kTwoPi * Frac(cycles(1.6252747329302621)));
  const float q = boxWidth / lineHeight;
  // dirSign reverses these two phases here; phase0 goes without it because BandColumns applies the
  // sign to dx instead.
  l.phase1 = static_cast<float>(kTwoPi * Frac(cycles(q * 0.3001999666003261)) * l.dirSign);
  l.phase2 = static_cast<float>(kTwoPi * Frac(cycles(q * 0.18661079004885137)) * l.dirSign);
  l.pulseSine = std::sin(static_cast<float>(kTwoPi * Frac(cycles(15.7))));

  // 2. Glass and light colours.
  l.envTint = GlassTint(settings);
  l.lightColor = LightColour(settings);

  // 3. The tables, as jobs: the environment, the edge glows, the band along the shape's
  //    columns and the three spectral bands.
  const size_t columns = static_cast<size_t>(std::max(width, 0));
  l.bandOffset.assign(columns, 0.0f);
  l.columnBrightness.assign(columns, 0.0f);
  LightTables tables;
  tables.light = &l;
  tables.settings = &settings;
  tables.centreX = centreX;
  tables.boxWidth = boxWidth;
  tables.rippleLength = lineHeight * 1.4790001f;
  // Stays 0 up to a frost of 0.7, then rises to 1 at full frost: 0.85 gives 0.5.
  tables.afterglow = Clamp((l.frost - 0.7f) * 3.3333333f, 0.0f, 1.0f);
  tables.coolEdge = SrgbColour(kMetalCoolEdgeColour);
  tables.warm = SrgbColour(kMetalWarmEdgeColour);
  // Falls from 1 to 0.6 at full afterglow, and to 0.3 once frostHigh is also 1.
  tables.dim = 1.0f - (1.0f - 0.5f * l.frostHigh) * tables.afterglow * 0.4f - 0.5f * l.frostHigh;
  PrepareBands(l, tables.bands);
  // The jobs read the local tables, so this relies on every job having ended when RunJobs returns.
  RunJobs(runner, kLightTableJobs, tables, &LightTableJobOf);

  // 4. The derived tints.
  const Rgb dark = SrgbColour(kMetalDarkBaseColour);
  for (int c = 0; c < 3; ++c) l.envTintDark[c] = l.envTint[c] * dark[c];
  l.lightTint = {l.lightColor[0] * 0.86f, l.lightColor[1] * 0.92f, l.lightColor[2] * 1.0f};
}

void SpectralBandRamp(ColorRamp& ramp, float wBelow, float wAbove, float dispersion,
                      const Rgb& tint) {
  // Runs the same two halves as the jobs, over the full range on the calling thread.
  SpectralBandEntries(PrepareSpectralBand(ramp, wBelow, wAbove, dispersion, tint), 0,
                      kSpectralBandEntries);
}

}  // namespace lustrovia
