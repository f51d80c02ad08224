// Sampled colour tables read with linear interpolation, their builders, and the decoding of
// packed sRGB colours into linear light.
#pragma once

#include <array>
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

// One channel (0, 1, 2) of the ramp at x; below the first entry (or NaN) gives entry 0, at or
// beyond the last entry gives the last. An empty ramp reads as 0.
float RampLookup(const ColorRamp& ramp, float x, int channel);
Rgb RampLookup(const ColorRamp& ramp, float x);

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
