/*
 * Computes the per-frame light inputs: the waves that move the bands, two colours taken from the
 * settings, and the blur of a colour ramp. Motion enters only through AnimationPhase, so every
 * wave follows the same looping and sampled-speed rules, and the seed only changes frequencies and
 * starting angles. The functions keep no state between calls; the ramp functions change the
 * caller's table in place.
 */
#include "render/look/light_bands.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "render/core/clamp.h"
#include "render/look/animation_phase.h"

namespace lustrovia {
namespace {

constexpr double kTwoPi = 6.28318530717958;

// 2 pi times the fractional part of a phase in cycles, as an angle.
float TurnAngle(double cycles) {
  // The wrap happens in double, before narrowing, so a long time keeps its precision. Floor also
  // brings negative phases into range: -0.25 cycles becomes 0.75.
  return static_cast<float>(kTwoPi * (cycles - std::floor(cycles)));
}

// The sRGB decode of a channel already in 0..1.
float DecodeSrgb(float c) {
  return c <= 0.04045f ? c * 0.07739938f : std::pow(c * 0.94786733f + 0.052132703f, 2.4f);
}

}  // namespace

int32_t SeedIndex(const RenderSettings& settings) {
  const float s = std::floor(settings.Seed + 0.5f);
  // The negated tests also catch NaN, which returns the minimum here; casting it or an
  // out-of-range float to an integer would be undefined.
  if (!(s > -2147483648.0f)) return std::numeric_limits<int32_t>::min();
  if (!(s < 2147483648.0f)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(s);
}

BandWaves ComputeBandWaves(const RenderSettings& settings, double t) {
  static constexpr float kPeriod0[3] = {0.86f, 1.473f, 2.251f};
  static constexpr float kAmplitude0[3] = {0.02f, 0.0035f, 0.0025f};
  static constexpr float kFrequency0[3] = {2.0f, -3.1f, 1.2f};
  static constexpr float kPhase0[3] = {0.0f, 1.7f, 4.1f};

  const float v = Clamp(settings.Variation, 0.0f, 2.0f);
  const float p = std::max(settings.Pulse, 0.0f);
  const int32_t seedIndex = SeedIndex(settings);
  // Seed 1 takes the fixed constants below; other seeds derive theirs from hashes, with unsigned
  // arithmetic so that overflow wraps.
  const bool canonical = seedIndex == 1;
  const uint32_t seed = static_cast<uint32_t>(seedIndex);
  auto cycles = [&](double period) { return AnimationPhase(settings, period, t); };

  BandWaves b;
  for (int i = 0; i < 3; ++i) {
    float m = 1.0f;
    float offset = kPhase0[i];
    if (!canonical) {
      const uint32_t s = seed * kHashP5 + static_cast<uint32_t>(i) * kHashP4;
      m = 0.8f + static_cast<float>(Hash24(s - 563585673u)) * 2.3841862e-8f;
      offset = static_cast<float>(Hash24(s - 758613327u)) * 3.745071e-7f;
    }
    b.frequency[i] = m * kFrequency0[i];
    const double period = static_cast<double>(kPeriod0[i]) * 1.1627906976744187;
    // The constant is added after the rate has been fixed, so it shifts where the wave starts
    // without disturbing whole cycles per loop.
    const double c = cycles(period) + (canonical ? 12.990697674418605 : 0.0) / period;
    b.phase[i] = static_cast<float>((kTwoPi * c - kTwoPi * std::floor(c)) + offset);
    // The first wave depends on Pulse alone: at Variation 0 it remains while the other two vanish.
    b.amplitude[i] = i == 0 ? p * 0.02f : p * kAmplitude0[i] * v;
  }
  b.modulationDepth = 0.3f * v;

  const uint32_t r = seed * kHashP5;
  b.modulationFrequency =
      canonical ? 4.0f : 3.2f + static_cast<float>(Hash24(r - 848961391u)) * 9.536745e-8f;
  const double e = kTwoPi * cycles(7.554651162790698) + (canonical ? 10.804332192059453 : 0.0);
  const float modulationOffset =
      canonical ? 0.0f : static_cast<float>(Hash24(r - 180696128u)) * 3.745071e-7f;
  // The factor is 1 / (2 pi), so this takes whole turns off e before the seed's offset is added.
  b.modulationPhase =
      static_cast<float>((e - kTwoPi * std::floor(e * 0.1591549430918955)) + modulationOffset);

  const float oA = canonical ? 0.0f : static_cast<float>(Hash24(r + 202193417u)) * 3.5762793e-7f;
  const float oE = canonical ? 1.0f : static_cast<float>(Hash24(r + 870458680u)) * 3.5762793e-7f;
  const float A = std::sin(TurnAngle(cycles(4.302325581395349)) + oA);
  const float E = std::sin(TurnAngle(cycles(7.093023255813953)) + oE);
  const float F = std::min(v, 1.0f);
  const float G = std::min(p, 1.0f);
  // With F and G at 1 this runs from 0.95 (both sines at -1) to 1 (both at 1); with either at 0 it
  // is exactly 1.
  b.brightness = 1.0f - (0.025f * F * G - 0.0125f * F * G * A - 0.0125f * F * G * E);
  return b;
}

Rgb GlassTint(const RenderSettings& settings) {
  Rgb c;
  for (int i = 0; i < 3; ++i) c[i] = Clamp(settings.GlassColor[i], 0.0f, 1.0f);
  const float y = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
  Rgb tint;
  for (int i = 0; i < 3; ++i) {
    // Halving keeps values up to 1.4 inside the decode's 0..1 range. The factor after it undoes
    // the halving in linear terms: 1 is decoded at 0.5 as about 0.214 and returns to 1.
    const float v = Clamp(std::min(((c[i] - y) * 0.6f + y) * 1.3350785f, 1.4f) * 0.5f, 0.0f, 1.0f);
    tint[i] = DecodeSrgb(v) * 4.671999f;
  }
  return tint;
}

Rgb LightColour(const RenderSettings& settings) {
  Rgb c;
  float k;
  if (settings.LightColorAuto) {
    for (int i = 0; i < 3; ++i) c[i] = Clamp(settings.GlassColor[i], 0.0f, 1.0f);
    k = 0.3f;
  } else {
    for (int i = 0; i < 3; ++i) c[i] = Clamp(settings.LightColor[i], 0.0f, 1.0f);
    k = 0.9f;
  }
  const float m = std::max(std::max(c[0], c[1]), c[2]);
  // Near-black has no usable hue and would divide by almost zero, so it counts as white.
  if (!(m > 0.001f)) return Rgb{1.0f, 1.0f, 1.0f};
  // The largest channel stays at 1 and the others move towards it: half the maximum becomes 0.85
  // with k = 0.3, but 0.55 with k = 0.9.
  for (float& v : c) v = (v / m - 1.0f) * k + 1.0f;
  const float m2 = std::max(std::max(c[0], c[1]), c[2]);
  for (float& v : c) v = v / m2;
  const float y = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
  // Darker hues are raised towards equal luminance, but the 1.8 cap takes over below a luminance
  // of about 0.31.
  const float s = std::min(1.0f / std::sqrt(std::max(y, 0.2f)), 1.8f);
  return Rgb{c[0] * s, c[1] * s, c[2] * s};
}

void BoxMeanRamp(ColorRamp& ramp, int32_t radius) {
  const int32_t n = ramp.count;
  if (radius < 1 || n < 1 || ramp.table.size() < static_cast<size_t>(n) * 3) return;
  std::vector<double> prefix(static_cast<size_t>(n) + 1);
  for (int c = 0; c < 3; ++c) {
    prefix[0] = 0.0;
    for (int32_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + ramp.table[i * 3 + c];
    // The sums were taken before any write, so the table can be overwritten in place. Windows
    // shrink at the ends: with radius 2, entry 0 averages entries 0 to 2.
    for (int32_t i = 0; i < n; ++i) {
      const int32_t lo = std::max(i - radius, 0);
      const int32_t hi = std::min(i + radius, n - 1);
      ramp.table[i * 3 + c] =
          static_cast<float>((prefix[hi + 1] - prefix[lo]) / static_cast<double>(hi - lo + 1));
    }
  }
}

void FrostSmoothRamp(ColorRamp& soft, const ColorRamp& environment, float frostHigh, float frostMid,
                     const float (&meanPositions)[4], float pull) {
  if (!(frostMid > 0.0f)) return;
  const float reach = std::ceil((frostHigh * 0.1f + frostMid * 0.13f) * soft.scale);
  // The cap keeps the cast defined, also for NaN, and leaves room for i + radius in BoxMeanRamp.
  const int32_t radius = reach < 1073741823.0f ? static_cast<int32_t>(reach) : 1073741823;
  // Repeating the box mean rounds off its hard-edged window and reaches up to three radii.
  for (int pass = 0; pass < 3; ++pass) BoxMeanRamp(soft, radius);

  Rgb mean{0.0f, 0.0f, 0.0f};
  for (const float position : meanPositions) {
    const Rgb e = RampLookup(environment, position);
    for (int c = 0; c < 3; ++c) mean[c] += e[c];
  }
  for (float& m : mean) m *= 0.25f;
  // The bound respects both the count and the real table size; i % 3 below relies on interleaved
  // RGB.
  const size_t n = std::min(soft.table.size(), static_cast<size_t>(std::max(soft.count, 0)) * 3);
  for (size_t i = 0; i < n; ++i) {
    float& e = soft.table[i];
    e = e + (mean[i % 3] - e) * pull;
  }
}

}  // namespace lustrovia
