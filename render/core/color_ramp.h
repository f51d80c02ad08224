// Sampled colour tables read with linear interpolation, their builders, and the decoding of
// packed sRGB colours into linear light.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lustrovia {

using Rgb = std::array<float, 3>;

// Entry i (3 floats, linear R, G, B) stands for the input value offset + i / scale.
struct ColorRamp {
  std::vector<float> table;
  float offset = 0;
  float scale = 1;
  int32_t count = 0;
};

// A colour stop: position and packed sRGB colour 0xRRGGBB. Lists are sorted by position.
struct ColorStop {
  float position;
  int32_t color;
};

// A ramp made ready for many reads: the entries the table can actually serve are counted once,
// so that a read is the position, the two clamps and the interpolation. It points into the
// ramp's table and lasts as long as the ramp is left as it is.
struct RampReader {
  // Not explicit: a ramp is read through a reader made on the spot where none is kept.
  RampReader(const ColorRamp& ramp)
      : table(ramp.table.data()), offset(ramp.offset), scale(ramp.scale) {
    const size_t stored = ramp.table.size() / 3;
    const size_t count = std::min<size_t>(ramp.count > 0 ? ramp.count : 0, stored);
    empty = count < 1;
    if (!empty) {
      top = static_cast<float>(static_cast<int32_t>(count) - 1);
      last = (count - 1) * 3;
    }
  }
  const float* table;
  float offset, scale;
  float top = 0.0f;  // the last entry's index as a float: from there on the last entry holds
  size_t last = 0;   // where the last entry starts in the table
  bool empty = true;
};

// One channel (0, 1, 2) of the ramp at x; below the first entry (or NaN) gives entry 0, at or
// beyond the last entry gives the last. An empty ramp reads as 0.
inline float RampLookup(const RampReader& ramp, float x, int channel) {
  if (ramp.empty || channel < 0 || channel > 2) return 0.0f;
  const float* table = ramp.table;
  const float u = (x - ramp.offset) * ramp.scale;
  if (!(u > 0.0f)) return table[channel];
  if (u >= ramp.top) return table[ramp.last + static_cast<size_t>(channel)];
  const int32_t i = static_cast<int32_t>(u);
  const float f = u - static_cast<float>(i);
  const float* a = table + static_cast<size_t>(i) * 3 + channel;
  return a[0] + f * (a[3] - a[0]);
}

inline Rgb RampLookup(const RampReader& ramp, float x) {
  if (ramp.empty) return {0.0f, 0.0f, 0.0f};
  const float* table = ramp.table;
  const float u = (x - ramp.offset) * ramp.scale;
  if (!(u > 0.0f)) return {table[0], table[1], table[2]};
  if (u >= ramp.top) {
    const float* e = table + ramp.last;
    return {e[0], e[1], e[2]};
  }
  const int32_t i = static_cast<int32_t>(u);
  const float f = u - static_cast<float>(i);
  const float* a = table + static_cast<size_t>(i) * 3;
  const float* b = a + 3;
  return {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])};
}

// 1024 entries over [-3, 4]: the stops decoded and interpolated, smoothed three times with an
// 11-entry mean, then tinted.
void RampFromStops(ColorRamp& ramp, const ColorStop* stops, int32_t count, const Rgb& tint);

// 1024 entries over [-1.6, 1.6]: zero at 0, rising over |x| < c, then decaying exponentially
// with length a towards colourNeg (x < 0) and length b towards colourPos (x >= 0).
void TwoSidedFalloffRamp(ColorRamp& ramp, float a, float b, const Rgb& colourNeg,
                         const Rgb& colourPos, float c);

// Linear-light RGB of a packed sRGB colour 0xRRGGBB.
Rgb SrgbColour(uint32_t packed);

// Linear-light value of one 8-bit sRGB channel.
float SrgbChannel(uint32_t v);

}  // namespace lustrovia
