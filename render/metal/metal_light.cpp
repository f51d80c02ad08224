#include "render/metal/metal_light.h"

#include <algorithm>
#include <cmath>

#include "render/core/clamp.h"
#include "render/look/animation_phase.h"

namespace lustrovia {

const ColorStop MetalEnvironmentStops[kMetalEnvironmentStopCount] = {
    {-3.0f, 0x08080B}, {-0.5f, 0x0D0E11}, {-0.1f, 0x1C1D21}, {0.05f, 0x2C2D31}, {0.2f, 0x43454A},
    {0.5f, 0x63615F},  {0.58f, 0x6E6C69}, {0.66f, 0x817F7D}, {0.74f, 0x989795}, {0.82f, 0xAFAEAC},
    {0.9f, 0xC4C3C1},  {1.0f, 0xD2D2D0},  {1.3f, 0xE2E2E0},  {4.0f, 0xE4E4E2},
};

namespace {

constexpr double kTwoPi = 6.28318530717958;
constexpr int32_t kBandEntries = 2048;
constexpr int32_t kBandLobes = 7;
// The unsmoothed environment is averaged at these positions for the frost pull.
constexpr float kFrostMeanPositions[4] = {0.85f, 0.35f, 0.1f, 0.6f};

double Frac(double c) { return c - std::floor(c); }

Rgb Scaled(const Rgb& c, float k) { return {c[0] * k, c[1] * k, c[2] * k}; }

}  // namespace

MetalLight BeginMetalLight(const RenderSettings& settings, double t) {
  MetalLight l;
  const float angle = settings.LightAngle * 0.017453294f;
  l.lightSin = std::sin(angle);
  l.lightCos = std::cos(angle);
  l.frost = Clamp(settings.Frost, 0.0f, 1.0f);
  l.frostLow = Clamp(2.0f * l.frost, 0.0f, 1.0f);
  l.frostMid = Clamp(2.0f * l.frost - 1.0f, 0.0f, 1.0f);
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

void SpectralBandRamp(ColorRamp& ramp, float wBelow, float wAbove, float dispersion,
                      const Rgb& tint) {
  float weightR[kBandLobes], weightG[kBandLobes], weightB[kBandLobes];
  float sumR = 0.0f, sumG = 0.0f, sumB = 0.0f;
  for (int i = 0; i < kBandLobes; ++i) {
    const float a = static_cast<float>(i) * 0.33333334f;
    weightR[i] = std::exp(-3.305785f * ((a - 1.62f) * (a - 1.62f)));
    weightG[i] = std::exp(-4.0f * ((a - 1.0f) * (a - 1.0f)));
    const float b = (a - 1.0f) * 1.8181818f + 1.1272727f;
    weightB[i] = std::exp(-(b * b));
    sumR += weightR[i];
    sumG += weightG[i];
    sumB += weightB[i];
  }
  ramp.offset = -1.6f;
  ramp.scale = 639.6875f;
  ramp.count = kBandEntries;
  ramp.table.assign(static_cast<size_t>(kBandEntries) * 3, 0.0f);
  for (int32_t j = 0; j < kBandEntries; ++j) {
    const float d = static_cast<float>(j) / ramp.scale + ramp.offset;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    for (int i = 0; i < kBandLobes; ++i) {
      // Lobes above the centre shift by the full dispersion, those below by half.
      const float lobe = static_cast<float>(i) * 0.33333334f - 1.0f;
      const float half = lobe >= 0.0f ? 1.0f : 0.5f;
      const float l = d - lobe * dispersion * half;
      const float w = l >= 0.0f ? wAbove : wBelow;
      const float q = l / w;
      const float o = std::exp(-(q * q));
      r += weightR[i] / sumR * o;
      g += weightG[i] / sumG * o;
      b += weightB[i] / sumB * o;
    }
    const float y = 0.3f * r + 0.55f * g + 0.15f * b;
    float* e = ramp.table.data() + static_cast<size_t>(j) * 3;
    e[0] = ((r - y) * 0.86f + y) * tint[0];
    e[1] = ((g - y) * 0.86f + y) * tint[1];
    e[2] = ((b - y) * 0.86f + y) * tint[2];
  }
}

void FinishMetalLight(MetalLight& l, const RenderSettings& settings, int32_t width, float centreX,
                      float boxWidth, float lineHeight, double t) {
  auto cycles = [&](double period) { return AnimationPhase(settings, period, t); };

  // Phases.
  l.phase0 = static_cast<float>(kTwoPi * Frac(cycles(1.6252747329302621)));
  const float q = boxWidth / lineHeight;
  l.phase1 = static_cast<float>(kTwoPi * Frac(cycles(q * 0.3001999666003261)) * l.dirSign);
  l.phase2 = static_cast<float>(kTwoPi * Frac(cycles(q * 0.18661079004885137)) * l.dirSign);
  l.pulseSine = std::sin(static_cast<float>(kTwoPi * Frac(cycles(15.7))));

  // The band's centre and brightness along the shape.
  const BandWaves& b = l.waves;
  const size_t columns = static_cast<size_t>(std::max(width, 0));
  l.bandOffset.assign(columns, 0.0f);
  l.columnBrightness.assign(columns, 0.0f);
  const float rippleLength = lineHeight * 1.4790001f;
  for (size_t x = 0; x < columns; ++x) {
    const float dx = static_cast<float>(x) + 0.5f - centreX;
    float u = Clamp(dx / boxWidth + 0.5f, 0.0f, 1.0f);
    if (settings.LeftToRight == 1) u = 1.0f - u;
    const float s =
        b.amplitude[0] *
            std::sin(b.frequency[0] * u + b.phase[0] +
                     b.modulationDepth * std::sin(b.modulationFrequency * u + b.modulationPhase)) +
        b.amplitude[1] * std::sin(b.frequency[1] * u + b.phase[1]) +
        (l.ripple * std::sin(dx * l.dirSign * 6.2831855f / rippleLength + l.phase0) +
         b.amplitude[2] * std::sin(b.frequency[2] * u + b.phase[2]));
    l.bandOffset[x] = l.bandPosition + 0.05f * std::tanh(20.0f * s);
    l.columnBrightness[x] = ColumnBrightnessAt(u, l.bandVariation, b.phase[2]);
  }

  // Glass and light colours.
  l.envTint = GlassTint(settings);
  l.lightColor = LightColour(settings);

  // The environment and its frosted copy.
  RampFromStops(l.environment, MetalEnvironmentStops, kMetalEnvironmentStopCount, l.envTint);
  l.softEnvironment = l.environment;
  const float afterglow = Clamp((l.frost - 0.7f) * 3.3333333f, 0.0f, 1.0f);
  FrostSmoothRamp(l.softEnvironment, l.environment, l.frostHigh, l.frostMid, kFrostMeanPositions,
                  l.frostHigh * 0.21000001f + afterglow * 0.4f);

  // The three dispersed band profiles.
  const float fL = l.frostLow, fM2 = l.frostMid * l.frostMid, fH2 = l.frostHigh * l.frostHigh;
  const Rgb bandTint{1.0f, 1.0f - 0.045000017f * l.fringeUnit, 1.0f - 0.11500001f * l.fringeUnit};
  const float d0 = (l.pulseUnit * 0.0048f * l.pulseSine + 0.032f) * l.fringe;
  const float wBelow = (fL * fM2 * fH2 + fM2) * 0.09449999f + fL * fM2 * 0.06299999f +
                       fH2 * fM2 * 0.14175f + fL * fH2 * 0.022499999f + fL * 0.015f +
                       fH2 * 0.033749998f + 0.022499999f;
  const float wAbove = (fL * fM2 * fH2 + fM2) * 0.11969999f + fL * fM2 * 0.079799995f +
                       fH2 * fM2 * 0.17954999f + fL * fH2 * 0.028499998f + fL * 0.019f +
                       fH2 * 0.042749997f + 0.028499998f;
  SpectralBandRamp(l.mainBand, wBelow, wAbove, (1.0f + std::min(fM2 * 3.7799997f, 0.7f)) * d0,
                   bandTint);
  SpectralBandRamp(l.narrowBand, 0.037499998f, 0.0475f, d0, bandTint);
  const float m = 0.15f - 0.14f * l.sharpness;
  SpectralBandRamp(l.edgeBand, m + 0.03f, m + 0.036f, l.fringe * 0.012f, Rgb{1.0f, 1.0f, 1.0f});

  // Edge glow below and above the band, the frosted one dimmed and widened.
  const Rgb coolEdge = SrgbColour(kMetalCoolEdgeColour);
  const Rgb warm = SrgbColour(kMetalWarmEdgeColour);
  const float dim = 1.0f - (1.0f - 0.5f * l.frostHigh) * afterglow * 0.4f - 0.5f * l.frostHigh;
  const Rgb dimCool = Scaled(Scaled(coolEdge, dim), 0.7f);
  TwoSidedFalloffRamp(l.frostedGlow, 0.065f, 0.12f, dimCool, Scaled(warm, dim),
                      afterglow * 0.25f + 0.05f + l.frostHigh * 0.35f);
  TwoSidedFalloffRamp(l.plainGlow, 0.065f, 0.12f, Scaled(coolEdge, 0.7f), warm, 0.05f);

  const Rgb dark = SrgbColour(kMetalDarkBaseColour);
  for (int c = 0; c < 3; ++c) l.envTintDark[c] = l.envTint[c] * dark[c];
  l.lightTint = {l.lightColor[0] * 0.86f, l.lightColor[1] * 0.92f, l.lightColor[2] * 1.0f};
}

}  // namespace lustrovia
