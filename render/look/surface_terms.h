// The surface terms both Styles compute alike, and the brushed grain the 3D look's walls share
// with them: the bevel geometry under a pixel, the five rim reflections' directions, the
// spectral band read, the warm and cool side tints, the thin-structure opacity, the light above
// white that feeds the glow, and the grain's cells and hashes. Each is one inline function, so a
// shader's row loop keeps them in its own code. Where a Style uses a term with other values,
// the values are parameters; Chrome's are listed in render/chrome/chrome_look.h. What a Style
// adds up in an order of its own (the rim's sum, the grain's mix, the glow's weight) stays in
// its shader, since another order would round differently.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "render/core/clamp.h"
#include "render/core/color_ramp.h"
#include "render/core/float_image.h"
#include "render/core/style_context.h"
#include "render/look/light_bands.h"
#include "render/look/shape_maps.h"

namespace lustrovia {

// ----- Small shapes ---------------------------------------------------------------------------

// Smoothstep of a value already in [0, 1].
inline float Smoothstep(float q) { return (3.0f - 2.0f * q) * (q * q); }

inline float Luma(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }
inline float Luma(const Rgb& c) { return Luma(c[0], c[1], c[2]); }

// Moves a colour towards its luma by amount (0 keeps it, 1 makes it grey).
inline Rgb TowardsLuma(const Rgb& c, float amount) {
  const float l = Luma(c);
  return {c[0] + (l - c[0]) * amount, c[1] + (l - c[1]) * amount, c[2] + (l - c[2]) * amount};
}

// ----- Frame constants both Styles derive alike
// ------------------------------------------------------

// The floor of the alpha ramp's gradient length, below which the outward direction is not
// normalised further.
inline float GradientFloorOf(float edgeSigma) { return 0.03f / std::max(edgeSigma, 0.5f); }
// The strength of the travelling pulse wave along x, from the Pulse control.
inline float PulseGainOf(float pulse) { return Clamp01(pulse) * 0.3f; }
// The spectral spread the bump field drives, from the fringe and the Variation control.
inline float DispersionGainOf(float fringe, float variation) {
  return fringe * 0.0054f * Clamp01(variation);
}
// How frost dims the main band on the face.
inline float FaceBandGainOf(float frostHigh, float frostMid) {
  return (1.0f - frostHigh * 0.35f) / (frostMid * frostMid * 3.36f + 1.0f);
}
// The least share of the face and edge colours over the rim: a soft bevel lets them show out to
// the outer edge.
inline float FaceFloorOf(float sharpness) { return (1.0f - sharpness) * 0.7f; }

// ----- One row's planes -------------------------------------------------------------------------

// What a shader's row job reads and writes, as pointers taken once per row: row y of the source
// and of the outputs (null for an output plane not yet made), and the shape maps' planes whole
// (indexed by y x width + x).
struct ShadeRowPlanes {
  const float* src;
  float* out;
  float* glowR;
  float* glowG;
  float* glowB;
  float* opacity;
  const float* bevelHeight;
  const float* alphaRamp;
  const float* rowThickness;
  const float* bevelSlope;
  const float* filled;
  const uint8_t* thin;
  const float* edgeOffsets;
  int32_t edgeEntries;
};

// Row y of a plane, or null when the plane has no values yet.
inline float* RowOrNull(FloatPlane& plane, int32_t y) {
  return plane.size() != 0 ? plane.Row(y) : nullptr;
}

inline ShadeRowPlanes ShadeRowPlanesAt(const StyleContext& ctx, const ShapeMaps& maps,
                                       FloatImage& out, GlowPlanes& glow, ShapeOpacity& opacity,
                                       int32_t y) {
  return {ctx.source->Row(y),
          out.Row(y),
          RowOrNull(glow.red, y),
          RowOrNull(glow.green, y),
          RowOrNull(glow.blue, y),
          RowOrNull(opacity.plane, y),
          maps.bevelHeight.data(),
          maps.alphaRamp.data(),
          maps.rowThickness.data(),
          maps.bevelSlope.data(),
          ctx.filledDistance->data(),
          maps.thinStrokeMask.data(),
          maps.edgeOffsets.data(),
          static_cast<int32_t>(maps.edgeOffsets.size())};
}

// ----- The bevel under a pixel ----------------------------------------------------------------

// The four neighbours of pixel p = (x, y) in a w x h plane, clamped to the plane at its borders.
struct Neighbours {
  size_t left, right, up, down;
};

inline Neighbours NeighboursOf(size_t p, int32_t x, int32_t y, int32_t w, int32_t h) {
  return {x > 0 ? p - 1 : p, x + 1 < w ? p + 1 : p, y > 0 ? p - static_cast<size_t>(w) : p,
          y + 1 < h ? p + static_cast<size_t>(w) : p};
}

// The bevel's surface normal from the height plane: hx is the height step across the pixel.
struct BevelNormal {
  float hx, nx, ny;
};

inline BevelNormal BevelNormalAt(const float* height, const Neighbours& n) {
  const float hx = height[n.right] - height[n.left];
  return {hx, -0.5f * hx, -0.5f * (height[n.down] - height[n.up])};
}

// How deep a pixel lies in the bevel: its edge offset in pixels (read from the edge table at the
// alpha ramp's value) and that offset as a fraction of the bevel width, 1 on the face.
struct BevelDepth {
  float edgeOffset, fraction;
};

inline BevelDepth BevelDepthAt(const float* edgeOffsets, int32_t entries, float alphaRamp,
                               float bevelWidth) {
  const float offset = EdgeOffsetAt(edgeOffsets, entries, Clamp01(alphaRamp));
  return {offset, Clamp01(offset / bevelWidth)};
}

// The side light softened by a shoulder below one: 0.6 + (side - 0.6) x shoulderTwenty.
inline float ShoulderSideLight(float side, float shoulderTwenty) {
  return shoulderTwenty >= 1.0f ? side : 0.6f + (side - 0.6f) * shoulderTwenty;
}

// How steep the bevel is across the pixel, lit by its side light.
inline float Steepness(float hx, float side) { return hx * hx * side * 5.5363317f; }

// The fall-off of the band's narrowing away from the shape's outer edge, from the squared
// distance to the outer background, at the rate FillFalloffRate gives for the stroke size.
inline float FillFalloffRate(float strokeSize) { return -0.8333333f / strokeSize; }
// The fall-off's exponent, apart so that a row of pixels can work the exponentials out together.
inline float FillFalloffExponent(float filledDistance, float rate) {
  return std::max(std::sqrt(std::min(filledDistance, 1e10f)) - 0.5f, 0.0f) * rate;
}
inline float FillFalloff(float filledDistance, float rate) {
  return std::exp(FillFalloffExponent(filledDistance, rate));
}

// The band's narrowing on a steep bevel where the band centre lies above the pixel's line:
// 1 / (steep x gain x falloff + 1). Metal's gain is 1.9, Chrome's kChromeBandNarrowing.
inline float BandNarrowing(float steep, float gain, float falloff) {
  return 1.0f / (steep * gain * falloff + 1.0f);
}

// ----- Warm and cool sides of the band ---------------------------------------------------------

inline constexpr Rgb kWarmSideTint{1.08f, 1.0f, 0.91f};
inline constexpr Rgb kCoolSideTint{0.93f, 1.0f, 1.12f};

// Channel c of the tint for a side weight s (0 warm, 1 cool), applied by mix: ((cool - warm) s +
// warm - 1) mix + 1.
inline float SideTintChannel(int c, float s, float mix) {
  return ((kCoolSideTint[c] - kWarmSideTint[c]) * s + kWarmSideTint[c] - 1.0f) * mix + 1.0f;
}
inline Rgb SideTint(float s, float mix) {
  return {SideTintChannel(0, s, mix), SideTintChannel(1, s, mix), SideTintChannel(2, s, mix)};
}

// ----- Ramps read on both sides of the band line ------------------------------------------------

// Two reads on either side of the band line mixed by the side weight v: above v + below (1 - v).
inline float SideMix(float above, float below, float v) { return above * v + below * (1.0f - v); }

// A ramp read at +d and -d, mixed by the side weight v: ramp(d) v + ramp(-d) (1 - v).
[[gnu::always_inline]] inline Rgb SideMixedRead(const RampReader& ramp, float d, float v) {
  const Rgb above = RampLookup(ramp, d);
  const Rgb below = RampLookup(ramp, -d);
  Rgb m;
  for (int c = 0; c < 3; ++c) m[c] = SideMix(above[c], below[c], v);
  return m;
}

// The spectral band's colour before its gain: each channel read on both sides of the line as
// SideMixedRead does, red at +spread, green at 0 and blue at -spread, so the band fans out.
// Channel c's reads above (at d) and below (at -d) the line.
[[gnu::always_inline]] inline float SpectralAbove(const RampReader& ramp, float d, float spread,
                                                  int c) {
  return RampLookup(ramp, c == 0 ? d + spread : (c == 1 ? d : d - spread), c);
}
[[gnu::always_inline]] inline float SpectralBelow(const RampReader& ramp, float d, float spread,
                                                  int c) {
  return RampLookup(ramp, c == 0 ? -d + spread : (c == 1 ? -d : -d - spread), c);
}
[[gnu::always_inline]] inline Rgb SpectralRead(const RampReader& ramp, float d, float spread,
                                               float v) {
  Rgb m;
  for (int c = 0; c < 3; ++c)
    m[c] = SideMix(SpectralAbove(ramp, d, spread, c), SpectralBelow(ramp, d, spread, c), v);
  return m;
}

// ----- The rim: five reflections sampled across the bevel --------------------------------------

inline constexpr int kRimSamples = 5;
// The colour weights of the rim's highlight on the light colour.
inline constexpr Rgb kRimLightWeights{0.46f, 0.48f, 0.58f};

// Where sample s sits from the pixel, in bevel fractions: (0.2 s - 0.4) / bevelWidth.
inline float RimSampleOffset(int s, float bevelWidth) {
  return (0.2f * static_cast<float>(s) - 0.4f) / bevelWidth;
}

// One rim sample's reflection: the surface tilted outwards by (1 - depth) x 0.985 along the
// outward direction (ex, ey) on top of the bevel normal, its reflected direction bent towards
// the studio, where it meets the studio, the spot around straight-out and the Fresnel gain.
struct RimSample {
  float depth;    // the sample's bevel fraction, 0 at the outer edge
  float radius;   // length of the tilted normal, at most 0.985
  float rawH;     // horizontal reflection before bending
  float bentH;    // and after
  float bentV;    // vertical reflection after bending
  float line;     // band coordinate of what the sample reflects
  float lobe;     // the studio's bright spot around the straight-out reflection
  float fresnel;  // 0.82 straight out, rising to 1 at grazing angles
};

// Soft-limits a bent reflection component: |v| v / (|v| + 0.7).
inline float BendReflection(float v) { return std::fabs(v) * v / (std::fabs(v) + 0.7f); }

// The tilted normal of a sample (vx, vy), limited to the length radius <= 0.985.
struct RimTilt {
  float vx, vy, radius;
};

inline RimTilt RimTiltAt(float depth, float ex, float ey, float nx, float ny) {
  constexpr float kLimit = 0.985f;
  const float tilt = (1.0f - depth) * kLimit;
  float vy = tilt * ey + ny;
  float vx = tilt * ex + nx;
  float r = std::sqrt(vy * vy + vx * vx);
  if (r > kLimit) {
    const float f = kLimit / r;
    vy *= f;
    vx *= f;
    r = kLimit;
  }
  return {vx, vy, r};
}

// The sample from its tilt and the reflection angle theta = asin(radius); lobe holds the
// exponent of the studio's spot, which RimSampleAt raises e to (a row of pixels may raise them
// all together).
inline RimSample RimSampleFromTilt(float depth, const RimTilt& t, float theta, float bandLine) {
  const float r = t.radius;
  const float inv = r > 0.00001f ? 1.0f / r : 0.0f;
  RimSample s;
  s.depth = depth;
  s.radius = r;
  s.bentV = BendReflection(2.0f * theta * t.vy * inv);
  s.rawH = 2.0f * theta * t.vx * inv;
  s.bentH = BendReflection(s.rawH);
  s.line = 0.45f * s.bentV + bandLine;
  s.lobe = -1.5625f * (s.bentH * s.bentH) - 0.46875003f * (s.bentV * s.bentV);
  const float fr = 1.0f - std::sqrt(std::max(1.0f - r * r, 0.0f));
  const float fr2 = fr * fr;
  s.fresnel = 0.18f * (fr2 * fr2 * fr) + 0.82f;
  return s;
}

inline RimSample RimSampleAt(float depth, float ex, float ey, float nx, float ny, float bandLine) {
  const RimTilt t = RimTiltAt(depth, ex, ey, nx, ny);
  RimSample s = RimSampleFromTilt(depth, t, std::asin(t.radius), bandLine);
  s.lobe = std::exp(s.lobe);
  return s;
}

// The travelling shimmer along the rim at coordinate u: two sines of the animation phases,
// clamped and eased; 0.1 in its troughs, 1 at its crests.
// The two sines' angles, and the shimmer from the two sines.
inline float RimFastWave(float u, float phase2) { return 37.0f * u + phase2 + 2.1f; }
inline float RimSlowWave(float u, float phase1) { return 23.0f * u + phase1 + 0.6f; }
inline float RimShimmerOfWaves(float fastSine, float slowSine) {
  const float wv = fastSine * 0.4130435f + 1.0869566f + slowSine * 0.6739131f - 0.69565225f;
  const float z = Clamp01(wv);
  return (2.6999998f - 1.8f * z) * (z * z) + 0.1f;
}
inline float RimShimmer(float u, float phase1, float phase2) {
  return RimShimmerOfWaves(std::sin(RimFastWave(u, phase2)), std::sin(RimSlowWave(u, phase1)));
}

// Where rim sample s lies along the shimmer: 0.09 times its horizontal reflection (bent or not)
// plus the band-relative offset along the line.
inline float RimShimmerCoord(const RimSample& s, bool bent, float offset) {
  return 0.09f * (bent ? s.bentH : s.rawH) + offset;
}
inline float RimShimmerAt(const RimSample& s, bool bent, float offset, float phase1, float phase2) {
  return RimShimmer(RimShimmerCoord(s, bent, offset), phase1, phase2);
}

// The shimmer lifted towards 1 by lift (the band's brightness at the rim): the troughs fill in.
inline float LiftedShimmer(float shimmer, float lift) { return (1.0f - shimmer) * lift + shimmer; }

// ----- Opacity and glow --------------------------------------------------------------------------

// The opacity factor of a thin structure the blurred ramp cannot carry: 1 on marked thin
// strokes and for bevels blurred by less than 2; otherwise the coverage the edge offset implies,
// relative to the pixel's scaled alpha.
inline float ThinStructureOpacity(uint8_t thinStroke, float edgeSigma, float edgeOffset,
                                  float alpha, float alphaScale) {
  if (thinStroke != 0 || !(edgeSigma >= 2.0f)) return 1.0f;
  const float coverage = Clamp01(edgeSigma * 0.16f + edgeOffset + 1.25f);
  const float scaled = alpha * alphaScale;
  return coverage >= scaled ? 1.0f : coverage / scaled;
}

// The light above white a colour channel gives the glow, at most 16.
inline float LightAboveWhite(float c) { return std::min(std::max(c - 1.0f, 0.0f), 16.0f); }

// ----- Brushed grain, fixed to the layer ---------------------------------------------------------

// The grain's hash constants: each row of cells draws its streak stretch and shift from the
// first two seeds, and each streak its two ends from the last two, across rows by the stride.
inline constexpr uint32_t kGrainStretchSeed = 2956290215u;
inline constexpr uint32_t kGrainShiftSeed = 3736995333u;
inline constexpr uint32_t kGrainRowStride = 2004795789u;
inline constexpr uint32_t kGrainStreakStartSeed = 668265263u;
inline constexpr uint32_t kGrainStreakEndSeed = 1043026656u;
// A 24-bit hash to [0, 1) for the streak ends: the Styles scale by 5.960465e-8, the walls by
// 2^-24 exactly (the two floats are one step apart).
inline constexpr float kStreakUnitStyles = 5.960465e-8f;
inline constexpr float kStreakUnitWalls = 5.9604645e-8f;

// The grain's amount from the Grain control, and its cell size in pixels from the length that
// sizes the shape (metal's text line, Chrome's extent).
inline float GrainAmountOf(float grain) { return std::max(grain, 0.0f) * 0.0028f; }
inline float GrainCellOf(float length, float resolutionScale) {
  return std::max(length / resolutionScale * 0.0022222223f, 1.0f) * resolutionScale;
}

// The grain cell of a layer position: floor(position / cell), kept inside the integer range.
inline int32_t GrainCellIndex(float v) {
  const float f = std::floor(v);
  if (!(f > -2147483648.0f)) return INT32_MIN;
  if (!(f < 2147483648.0f)) return INT32_MAX;
  return static_cast<int32_t>(f);
}
inline int32_t GrainCellAt(float position, float cell) { return GrainCellIndex(position / cell); }

// A row of grain cells: its index and how its streaks are stretched and shifted along x.
struct GrainRow {
  uint32_t cellY;
  float stretch;
  float shift;
};

inline GrainRow GrainRowAt(int32_t cellY) {
  const uint32_t gy = static_cast<uint32_t>(cellY);
  return {gy, static_cast<float>(Hash24(gy * kHashP5 + kGrainStretchSeed)) * 1.3113023e-6f + 8.0f,
          static_cast<float>(Hash24(gy * kHashP5 + kGrainShiftSeed)) * 2.205372e-6f};
}

// The streak a cell lies in: its two ends (hashes scaled by unit) and how far along it the cell
// sits.
struct GrainStreak {
  float start, end, fraction;
};

inline GrainStreak GrainStreakAt(const GrainRow& row, int32_t cellX, float unit) {
  const float sx = static_cast<float>(cellX) / row.stretch + row.shift;
  const float nf = std::floor(sx);
  const uint32_t n = static_cast<uint32_t>(GrainCellIndex(nf));
  const uint32_t seed = row.cellY * kGrainRowStride + n * kHashP5;
  return {static_cast<float>(Hash24(seed + kGrainStreakStartSeed)) * unit,
          static_cast<float>(Hash24(seed + kGrainStreakEndSeed)) * unit, sx - nf};
}

// The streak's value at the cell on a Style's surface: the ends eased into each other.
inline float StyleGrainStreak(const GrainRow& row, int32_t cellX) {
  const GrainStreak s = GrainStreakAt(row, cellX, kStreakUnitStyles);
  return s.start + (s.end - s.start) * Smoothstep(s.fraction);
}

// The per-cell speckle's 24-bit hash.
inline uint32_t GrainSpeckleHash(const GrainRow& row, int32_t cellX) {
  return Hash24(static_cast<uint32_t>(cellX) * kHashP5 + row.cellY * kHashP4);
}
// The speckle on a Style's surface, in [0, 1.5).
inline float StyleGrainSpeckle(const GrainRow& row, int32_t cellX) {
  return static_cast<float>(GrainSpeckleHash(row, cellX)) * 8.940698e-8f;
}

}  // namespace lustrovia
