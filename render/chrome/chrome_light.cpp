#include "render/chrome/chrome_light.h"

#include <algorithm>
#include <cmath>

#include "render/chrome/chrome_look.h"
#include "render/chrome/chrome_pulse_field.h"
#include "render/core/clamp.h"
#include "render/core/stage_marks.h"
#include "render/look/animation_phase.h"
#include "render/look/surface_terms.h"

namespace lustrovia {
namespace {

constexpr double kTwoPi = 6.28318530717958;

// 2 pi times the fractional cycle of the animation phase for period p, as a float.
float PhaseAngle(const RenderSettings& settings, double period, double t) {
  const double c = AnimationPhase(settings, period, t);
  return static_cast<float>(kTwoPi * (c - std::floor(c)));
}

}  // namespace

const ColorStop ChromeEnvironmentStops[kChromeEnvironmentStopCount] = {
    {-3.0f, 0x08080B}, {-0.5f, 0x0D0E11}, {-0.1f, 0x1D1F22}, {0.05f, 0x2E3033}, {0.2f, 0x3E3F42},
    {0.5f, 0x656565},  {0.58f, 0x696969}, {0.66f, 0x747474}, {0.74f, 0x888887}, {0.82f, 0xA0A09F},
    {0.9f, 0xB8B8B7},  {1.0f, 0xC6C6C5},  {1.3f, 0xD4D4D4},  {4.0f, 0xD8D8D8},
};

ChromeLightScalars ComputeChromeLightScalars(const RenderSettings& settings,
                                             const StyleContext& context) {
  ChromeLightScalars s;
  const float angle = settings.LightAngle * 0.017453294f;
  s.lightSin = std::sin(angle);
  s.lightCos = std::cos(angle);
  s.frost = Clamp(settings.Frost, 0.0f, 1.0f);
  s.frostLow = Clamp(2.0f * s.frost, 0.0f, 1.0f);
  s.frostMid = Clamp(2.0f * s.frost - 1.0f, 0.0f, 1.0f);
  s.frostHigh = Clamp(2.0f * settings.Frost - 2.0f, 0.0f, 1.0f);
  s.bandSpread = 0.5f * s.frostLow + 0.75f;
  s.bandWidthFactor = std::max(settings.BandWidth * 0.14285715f, 0.2f);
  s.fringe = std::max(settings.Fringe, 0.0f);
  s.fringeUnit = Clamp(s.fringe, 0.0f, 1.0f);
  s.intensity = std::max(settings.Intensity, 0.0f);
  s.sharpness = Clamp(settings.BevelSharpness, 0.0f, 1.0f);
  s.bandPosition = settings.LightPosition * 0.01f;
  s.t = settings.Pulse > 0.0f ? context.time : 0.0;
  s.ripple = std::max(settings.Ripple, 0.0f);
  s.dirSign = settings.LeftToRight == 1 ? -1.0f : 1.0f;
  s.boxWidth = std::max(context.shapeWidth, 1.0f);
  s.pulseUnit = Clamp(settings.Pulse, 0.0f, 1.0f);
  s.bandVariation = s.pulseUnit * Clamp(settings.Variation, 0.0f, 1.0f);
  return s;
}

ChromePhases ComputeChromePhases(const RenderSettings& settings, const ChromeLightScalars& s,
                                 float extent) {
  ChromePhases p;
  const float q = s.boxWidth / extent;
  p.phase0 = PhaseAngle(settings, 1.6252747329302621, s.t);
  p.phase1 = PhaseAngle(settings, q * 0.3001999666003261, s.t) * s.dirSign;
  p.phase2 = PhaseAngle(settings, q * 0.18661079004885137, s.t) * s.dirSign;
  p.pulseSine = std::sin(PhaseAngle(settings, 15.7, s.t));
  p.pulseFactor = s.pulseUnit * 0.15f * p.pulseSine + 1.0f;
  return p;
}

void ChromeBandPath(const BandWaves& b, const ChromeLightScalars& s, const ChromePhases& phases,
                    int32_t width, float centreX, float extent, bool leftToRight,
                    std::vector<float>& bandCentre, std::vector<float>& columnBrightness) {
  const size_t n = width > 0 ? static_cast<size_t>(width) : 0;
  bandCentre.assign(n, 0.0f);
  columnBrightness.assign(n, 0.0f);
  const float rippleLength = extent * 1.4790001f;
  for (size_t x = 0; x < n; ++x) {
    const float dx = static_cast<float>(x) + 0.5f - centreX;
    float u = Clamp(dx / s.boxWidth + 0.5f, 0.0f, 1.0f);
    if (leftToRight) u = 1.0f - u;
    // Unlike the metal band, the sum is used as it is: no squashing curve.
    float c =
        b.amplitude[0] *
            std::sin(b.modulationDepth * std::sin(b.modulationFrequency * u + b.modulationPhase) +
                     b.frequency[0] * u + b.phase[0]) +
        s.bandPosition;
    c += b.amplitude[1] * std::sin(b.frequency[1] * u + b.phase[1]);
    c += b.amplitude[2] * std::sin(b.frequency[2] * u + b.phase[2]);
    c += s.ripple * std::sin(dx * s.dirSign * 6.2831855f / rippleLength + phases.phase0);
    bandCentre[x] = c;
    columnBrightness[x] = ColumnBrightnessAt(u, s.bandVariation, b.phase[2]);
  }
}

void ChromeSpectralBand(ColorRamp& ramp, float wBelow, float wAbove, float dispersion,
                        const Rgb& tint) {
  constexpr int32_t kEntries = 2048;
  constexpr int32_t kLobes = kChromeSpectralLobes;
  ramp.offset = -1.6f;
  ramp.scale = 639.6875f;
  ramp.count = kEntries;
  ramp.table.assign(static_cast<size_t>(kEntries) * 3, 0.0f);

  float weightR[kLobes], weightG[kLobes], weightB[kLobes], shift[kLobes];
  float sumR = 0.0f, sumG = 0.0f, sumB = 0.0f;
  for (int32_t k = 0; k < kLobes; ++k) {
    const float a = static_cast<float>(k) * kChromeLobeStep;
    const float r = a - 1.62f;
    const float g = a - 1.0f;
    const float b = (a - 1.0f) * 1.8181818f + 1.1272727f;
    weightR[k] = std::exp(-3.305785f * (r * r));
    weightG[k] = std::exp(-4.0f * (g * g));
    weightB[k] = std::exp(-(b * b));
    shift[k] = (static_cast<float>(k) * kChromeLobeStep - 1.0f) * dispersion;
    sumR += weightR[k];
    sumG += weightG[k];
    sumB += weightB[k];
  }
  for (int32_t k = 0; k < kLobes; ++k) {
    weightR[k] /= sumR;
    weightG[k] /= sumG;
    weightB[k] /= sumB;
  }
  for (int32_t j = 0; j < kEntries; ++j) {
    const float d = static_cast<float>(j) / ramp.scale + ramp.offset;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    for (int32_t k = 0; k < kLobes; ++k) {
      const float x = d - shift[k];
      const float w = x >= 0.0f ? wAbove : wBelow;
      const float q = x / w;
      const float o = std::exp(-(q * q));
      r += weightR[k] * o;
      g += weightG[k] * o;
      b += weightB[k] * o;
    }
    const float y = 0.3f * r + 0.55f * g + 0.15f * b;
    float* e = ramp.table.data() + static_cast<size_t>(j) * 3;
    e[0] = ((r - y) * 0.86f + y) * tint[0];
    e[1] = ((g - y) * 0.86f + y) * tint[1];
    e[2] = ((b - y) * 0.86f + y) * tint[2];
  }
}

ChromeLight SetUpChromeLight(const RenderSettings& settings, const StyleContext& context,
                             float edgeSigma, const RowRunner& runner) {
  ChromeLight light;
  ChromeLightScalars& s = light.scalars;
  s = ComputeChromeLightScalars(settings, context);

  light.waves = ComputeBandWaves(settings, s.t);
  MarkStage(FrameStage::kLightSetUp);
  light.pulse = BuildChromePulseField(settings, context.width, context.height, context.centreX,
                                      context.centreY, context.extent, s.boxWidth, s.t, runner);
  MarkStage(FrameStage::kPulseField);
  light.phases = ComputeChromePhases(settings, s, context.extent);
  ChromeBandPath(light.waves, s, light.phases, context.width, context.centreX, context.extent,
                 settings.LeftToRight == 1, light.bandCentre, light.columnBrightness);

  light.envTint = GlassTint(settings);
  light.lightColor = LightColour(settings);

  RampFromStops(light.environment, ChromeEnvironmentStops, kChromeEnvironmentStopCount,
                light.envTint);
  light.softEnvironment = light.environment;
  FrostSmoothRamp(light.softEnvironment, light.environment, s.frostHigh, s.frostMid,
                  kChromeFrostMeanPositions,
                  s.frostHigh * kChromeFrostHighPull + s.frostMid * kChromeFrostMidPull);

  // The three band profiles.
  const float fm2 = s.frostMid * s.frostMid;
  const float fh2 = s.frostHigh * s.frostHigh;
  const Rgb bandTint{1.0f, 1.0f - 0.045000017f * s.fringeUnit, 1.0f - 0.11500001f * s.fringeUnit};
  const float spread0 = 0.036f * s.fringe * light.phases.pulseFactor;
  const float mainBelow = (fm2 * 0.16799998f + fh2 * fm2 * 0.25199997f + (fh2 * 0.06f + 0.04f)) *
                          s.bandSpread * s.bandWidthFactor;
  const float mainAbove =
      (fh2 * fm2 * 0.35279998f + fm2 * 0.2352f + (fh2 * 0.084000006f + 0.056f)) * s.bandSpread *
      s.bandWidthFactor;
  const float mainDispersion = (std::min(fm2 * 3.7799997f, 0.7f) + 1.0f) * spread0;
  ChromeSpectralBand(light.mainBand, mainBelow, mainAbove, mainDispersion, bandTint);
  ChromeSpectralBand(light.narrowBand, 0.049999997f, 0.07f, spread0, bandTint);
  const float m = 0.15f - 0.14f * s.sharpness;
  ChromeSpectralBand(light.rimBand, m + 0.03f, m + 0.036f, s.fringe * 0.012f, Rgb{1, 1, 1});

  // The edge glow: cool below the band line, warm above it.
  const Rgb cool = SrgbColour(kChromeCoolEdgeColour);
  const Rgb warm = SrgbColour(kChromeWarmEdgeColour);
  TwoSidedFalloffRamp(light.plainEdgeGlow, kChromeEdgeGlowBelow, kChromeEdgeGlowAbove, cool, warm,
                      kChromeEdgeGlowRampIn);
  if (s.frostHigh > 0.0f) {
    TwoSidedFalloffRamp(light.frostedEdgeGlow, kChromeEdgeGlowBelow, kChromeEdgeGlowAbove, cool,
                        warm, s.frostHigh * 0.35f + kChromeEdgeGlowRampIn);
  }

  light.grainAmount = GrainAmountOf(settings.Grain);
  light.grainCell = GrainCellOf(context.extent, context.resolutionScale);
  light.gradFloor = GradientFloorOf(edgeSigma);
  light.pulseGain = PulseGainOf(settings.Pulse);
  light.dispersionGain = DispersionGainOf(s.fringe, settings.Variation);
  light.faceBandGain = FaceBandGainOf(s.frostHigh, s.frostMid);
  light.faceFloor = FaceFloorOf(s.sharpness);
  const Rgb dark = SrgbColour(kChromeDarkBaseColour);
  for (int c = 0; c < 3; ++c) light.envTintDark[c] = light.envTint[c] * dark[c];
  return light;
}

}  // namespace lustrovia
