#include "render/core/color_ramp.h"

#include <algorithm>
#include <cmath>

namespace lustrovia {
namespace {

constexpr int32_t kRampEntries = 1024;

void Reset(ColorRamp& ramp, float offset, float scale) {
  ramp.table.assign(static_cast<size_t>(kRampEntries) * 3, 0.0f);
  ramp.offset = offset;
  ramp.scale = scale;
  ramp.count = kRampEntries;
}

// One pass of the 11-entry mean over the table's interleaved channels, the ends repeated. An
// entry's channel c at flat place f = 3 * i + c reads the places f - 15, f - 12, ..., f + 15, in
// that order; the entries whose window lies inside the table read them without clamping, as one
// loop along the flat table.
void MeanOfEleven(const float* previous, float* table) {
  constexpr int32_t kReach = 5;
  const auto clamped = [previous](int32_t i, int ch) {
    float sum = 0.0f;
    for (int32_t k = i - kReach; k <= i + kReach; ++k) {
      const int32_t e = std::clamp(k, 0, kRampEntries - 1);
      sum += previous[static_cast<size_t>(e) * 3 + ch] * 0.09090909f;
    }
    return sum;
  };
  for (int32_t i = 0; i < kReach; ++i) {
    for (int ch = 0; ch < 3; ++ch) {
      table[i * 3 + ch] = clamped(i, ch);
      table[(kRampEntries - 1 - i) * 3 + ch] = clamped(kRampEntries - 1 - i, ch);
    }
  }
  for (int32_t f = kReach * 3; f < (kRampEntries - kReach) * 3; ++f) {
    float sum = 0.0f;
    for (int32_t k = -kReach; k <= kReach; ++k) sum += previous[f + 3 * k] * 0.09090909f;
    table[f] = sum;
  }
}

}  // namespace

float SrgbChannel(uint32_t v) {
  const float f = static_cast<float>(v);
  if (f * 0.003921569f > 0.04045f) return std::pow(f * 0.003717127f + 0.0521327f, 2.4f);
  return f * 0.000303527f;
}

Rgb SrgbColour(uint32_t packed) {
  return {SrgbChannel((packed >> 16) & 0xFFu), SrgbChannel((packed >> 8) & 0xFFu),
          SrgbChannel(packed & 0xFFu)};
}

void RampFromStops(ColorRamp& ramp, const ColorStop* stops, int32_t count, const Rgb& tint) {
  Reset(ramp, -3.0f, 146.14287f);
  if (!stops || count < 1) return;  // no stops: a black ramp
  std::vector<float>& table = ramp.table;
  // Each stop's colour decoded once.
  std::vector<Rgb> colours(static_cast<size_t>(count));
  for (int32_t j = 0; j < count; ++j)
    colours[j] = SrgbColour(static_cast<uint32_t>(stops[j].color));
  for (int32_t i = 0; i < kRampEntries; ++i) {
    const float c = static_cast<float>(i) / ramp.scale + ramp.offset;
    Rgb colour;
    if (count == 1) {
      colour = colours[0];
    } else {
      int32_t j = 0;
      while (!(j + 2 >= count || stops[j + 1].position >= c)) ++j;
      const float span = stops[j + 1].position - stops[j].position;
      // Two stops at one position make a hard step instead of a division by zero.
      const float t = span != 0.0f ? std::clamp((c - stops[j].position) / span, 0.0f, 1.0f)
                                   : (c >= stops[j + 1].position ? 1.0f : 0.0f);
      const Rgb& a = colours[j];
      const Rgb& b = colours[j + 1];
      for (int ch = 0; ch < 3; ++ch) colour[ch] = a[ch] + t * (b[ch] - a[ch]);
    }
    for (int ch = 0; ch < 3; ++ch) table[static_cast<size_t>(i) * 3 + ch] = colour[ch];
  }
  // Three passes of an 11-entry mean; the ends repeat.
  std::vector<float> previous(table.size());
  for (int pass = 0; pass < 3; ++pass) {
    previous = table;
    MeanOfEleven(previous.data(), table.data());
  }
  for (int32_t i = 0; i < kRampEntries; ++i) {
    for (int ch = 0; ch < 3; ++ch) table[static_cast<size_t>(i) * 3 + ch] *= tint[ch];
  }
}

void TwoSidedFalloffRamp(ColorRamp& ramp, float a, float b, const Rgb& colourNeg,
                         const Rgb& colourPos, float c) {
  Reset(ramp, -1.6f, 319.6875f);
  for (int32_t i = 0; i < kRampEntries; ++i) {
    const float x = static_cast<float>(i) / ramp.scale + ramp.offset;
    Rgb colour;
    if (x < 0.0f) {
      const float fall = std::exp(x / a);
      for (int ch = 0; ch < 3; ++ch) colour[ch] = fall * colourNeg[ch];
    } else {
      const float fall = std::exp((-1.0f / b) * x);
      for (int ch = 0; ch < 3; ++ch) colour[ch] = fall * colourPos[ch];
    }
    const float h = std::clamp(std::fabs(x) * (1.0f / c), 0.0f, 1.0f);
    const float s = (3.0f - 2.0f * h) * (h * h);
    for (int ch = 0; ch < 3; ++ch) ramp.table[static_cast<size_t>(i) * 3 + ch] = s * colour[ch];
  }
}

}  // namespace lustrovia
