// The strips the row shaders work in: a row's covered pixels taken sixteen at a time, each term
// of a strip kept in an array of its own, so that a step is a run of simple loops over the
// arrays, which the compiler turns into vector instructions with the roundings of the one-pixel
// expressions (the shaders' row files are built without floating-point traps and errno, which
// lets it do so with selects and square roots and changes no value). Lanes past a strip's pixels
// hold stale values that no step writes out. The glow passes, which read a few terms per pixel,
// take the row in blocks of sixteen neighbouring pixels instead (see the end of this header).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "render/core/clamp.h"
#include "render/core/color_ramp.h"
#include "render/core/float_lanes.h"
#include "render/core/vector_math.h"
#include "render/look/surface_terms.h"

namespace lustrovia {

// The pixels a strip holds at most: two vectors of eight floats.
inline constexpr int kStripLanes = 16;
using StripLanes = float[kStripLanes];
using StripRgbLanes = float[3][kStripLanes];

// The lanes of a strip (or block) that takes(i) takes among its first n, for a batch function
// (StdExpN, StdSinN) run over them alone: the others keep the values they hold.
struct TakenLanes {
  int index[kStripLanes];
  int count = 0;
  int n = 0;
};

template <class Takes>
TakenLanes LanesTaken(int n, Takes takes) {
  TakenLanes t;
  t.n = n;
  for (int i = 0; i < n; ++i)
    if (takes(i)) t.index[t.count++] = i;
  return t;
}

// out[i] = batch(in[i]) at the lanes t takes (in and out may be the same array): straight over
// the first n when it takes all of them, else through a gathered copy (zeroed first: the
// compiler cannot see that the batch reads only the lanes gathered); none when it takes none.
inline void OnTakenLanes(void (*batch)(const float*, float*, size_t), const TakenLanes& t,
                         const float* in, float* out) {
  if (t.count == t.n) {
    batch(in, out, static_cast<size_t>(t.n));
    return;
  }
  if (t.count == 0) return;
  float gathered[kStripLanes] = {};
  for (int k = 0; k < t.count; ++k) gathered[k] = in[t.index[k]];
  batch(gathered, gathered, static_cast<size_t>(t.count));
  for (int k = 0; k < t.count; ++k) out[t.index[k]] = gathered[k];
}

// The faces' steepness to the power 0.75, as a batch function for OnTakenLanes.
inline void SteepPowN(const float* in, float* out, size_t n) { StdPowN(in, 0.75f, out, n); }

// Shades the row in strips: st takes the row's covered pixels, sixteen at a time from the left
// (the last strip the rest), and shade(st) works them out. covered(x0, count) marks which of
// pixels x0 .. x0 + count - 1 (count at most 8) are covered, pixel x0 + i as bit i.
template <class Strip, class Covered, class Shade>
void ShadeInStrips(int32_t width, Strip& st, Covered covered, Shade shade) {
  st.n = 0;
  for (int32_t x0 = 0; x0 < width; x0 += kLanes) {
    const int32_t count = std::min<int32_t>(kLanes, width - x0);
    for (uint32_t bits = covered(x0, count) & ((1u << count) - 1u); bits != 0; bits &= bits - 1) {
      st.x[st.n++] = x0 + __builtin_ctz(bits);
      if (st.n == kStripLanes) {
        shade(st);
        st.n = 0;
      }
    }
  }
  if (st.n > 0) shade(st);
}

// Whether test(i) holds for any of the first n lanes.
template <class Test>
bool AnyLane(int n, Test test) {
  for (int i = 0; i < n; ++i)
    if (test(i)) return true;
  return false;
}

// ----- Steps both Styles' strips take alike ------------------------------------------------------
// A Strip holds at least the terms these name, as StripLanes (or StripRgbLanes) members: n and
// the bevel fraction; face and edge; the bevel normal (nx, ny), the outward direction (ex, ey)
// and a rim sample's terms.

// Whether a pixel has face and edge colours (on a hard bevel, not those at its outer rim), and
// whether it shows the edge (short of the face).
inline bool HasFaceAndEdge(float fraction, bool faceAlways) {
  return fraction > 0.45f || faceAlways;
}
inline bool ShowsEdge(float fraction) { return !(fraction >= 1.0f); }

// No face or edge colour where a pixel has neither; deep in the face, the edge is the face.
template <class Strip>
void KeepFaceAndEdge(Strip& st, bool faceAlways) {
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < kStripLanes; ++i) {
      const float f = st.fraction[i];
      const bool has = HasFaceAndEdge(f, faceAlways);
      st.edge[c][i] = has ? (ShowsEdge(f) ? st.edge[c][i] : st.face[c][i]) : 0.0f;
      st.face[c][i] = has ? st.face[c][i] : 0.0f;
    }
  }
}

// Lane i's reads of ramp at +d and -d, into above and below.
[[gnu::always_inline]] inline void ReadBothSides(const RampReader& ramp, float d, int i,
                                                 StripRgbLanes& above, StripRgbLanes& below) {
  const Rgb a = RampLookup(ramp, d);
  const Rgb b = RampLookup(ramp, -d);
  for (int c = 0; c < 3; ++c) {
    above[c][i] = a[c];
    below[c][i] = b[c];
  }
}

// A rim sample offset from the pixel by offset (in bevel fractions): its depth and tilted normal
// (vx, vy, radius), and at the pixels hasRim takes the reflection angle theta.
template <class Strip, class HasRim>
void RimTiltStrip(Strip& st, float offset, HasRim hasRim) {
  for (int i = 0; i < kStripLanes; ++i) {
    st.depth[i] = Clamp01(st.fraction[i] + offset);
    const RimTilt t = RimTiltAt(st.depth[i], st.ex[i], st.ey[i], st.nx[i], st.ny[i]);
    st.vx[i] = t.vx;
    st.vy[i] = t.vy;
    st.radius[i] = t.radius;
  }
  OnTakenLanes(&StdAsinN, LanesTaken(st.n, hasRim), st.radius, st.theta);
}

// At the pixels hasRim takes, a rim sample's exponentials (the studio's lobe, the highlight's
// core and the two hot spots) and sines (the shimmer's fast and slow waves), raised from the
// exponents and angles the lanes hold, and its reads: the studio at its line (env) and the rim
// band at +-rimDist (rimAbove, rimBelow).
template <class Strip, class HasRim>
void RimSampleCallsStrip(Strip& st, const RampReader& studio, const RampReader& band,
                         HasRim hasRim) {
  const TakenLanes rim = LanesTaken(st.n, hasRim);
  OnTakenLanes(&StdExpN, rim, st.lobe, st.lobe);
  OnTakenLanes(&StdSinN, rim, st.fast, st.fast);
  OnTakenLanes(&StdSinN, rim, st.slow, st.slow);
  OnTakenLanes(&StdExpN, rim, st.core, st.core);
  OnTakenLanes(&StdExpN, rim, st.hotA, st.hotA);
  OnTakenLanes(&StdExpN, rim, st.hotB, st.hotB);
  for (int k = 0; k < rim.count; ++k) {
    const int i = rim.index[k];
    const Rgb env = RampLookup(studio, st.line[i]);
    for (int c = 0; c < 3; ++c) st.env[c][i] = env[c];
    ReadBothSides(band, st.rimDist[i], i, st.rimAbove, st.rimBelow);
  }
}

// Lane i's rim band colour: its reads on the two sides mixed by the side weight, moved towards
// the luma by desat; into rimColour.
template <class Strip>
[[gnu::always_inline]] inline void RimColourAt(Strip& st, int i, float side, float desat) {
  const Rgb col = TowardsLuma({SideMix(st.rimAbove[0][i], st.rimBelow[0][i], side),
                               SideMix(st.rimAbove[1][i], st.rimBelow[1][i], side),
                               SideMix(st.rimAbove[2][i], st.rimBelow[2][i], side)},
                              desat);
  for (int c = 0; c < 3; ++c) st.rimColour[c][i] = col[c];
}

// Writes lane i's colour and the pixel's source alpha into the row's output; returns the
// pixel's column.
template <class Strip>
[[gnu::always_inline]] inline size_t WriteColourAndAlpha(const ShadeRowPlanes& pl, const Strip& st,
                                                         int i) {
  const size_t x = static_cast<size_t>(st.x[i]);
  float* o = pl.out + x * 4;
  o[0] = st.colour[0][i];
  o[1] = st.colour[1][i];
  o[2] = st.colour[2][i];
  o[3] = pl.src[x * 4 + 3];
  return x;
}

// Calls f(c, i) for every channel c and lane i: a loop over the lanes per channel.
template <class F>
[[gnu::always_inline]] inline void ForChannelLanes(F f) {
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < kStripLanes; ++i) f(c, i);
}

// The studio a rim sample sees: its read within the spot's lobe, the dark tint outside it.
template <class Strip>
void RimStudioStrip(Strip& st, const Rgb& dark) {
  for (int c = 0; c < 3; ++c) {
    const float d = dark[c];
    for (int i = 0; i < kStripLanes; ++i) st.env[c][i] = SideMix(st.env[c][i], d, st.lobe[i]);
  }
}

// The rim's light before its samples (none), and after them their mean where hasRim holds.
template <class Strip>
void ClearRim(Strip& st) {
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < kStripLanes; ++i) st.rim[c][i] = 0.0f;
}
template <class Strip, class HasRim>
void RimMeanStrip(Strip& st, HasRim hasRim) {
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < kStripLanes; ++i) st.rim[c][i] = hasRim(i) ? st.rim[c][i] * 0.2f : 0.0f;
  }
}

// ----- The glow passes' blocks -------------------------------------------------------------------
// A glow pass reads a few terms per pixel and most of a frame's pixels are passed over, so it
// takes the row in blocks of sixteen neighbouring pixels: a block's terms load straight from the
// row's planes, a block without a pixel to work is left after one test of its lanes, and each
// write goes to the pixels the pass takes only (a masked store), so no other pixel is written.

// Calls block(x0, n) for each block of the row: n pixels from x0, sixteen but in the last.
template <class Block>
void InBlocks(int32_t width, Block block) {
  for (int32_t x0 = 0; x0 < width; x0 += kStripLanes)
    block(x0, width - x0 < kStripLanes ? static_cast<int>(width - x0) : kStripLanes);
}

// Lane i takes from[i x Stride] for the block's n pixels; the lanes past n keep stale values.
// A whole block loads in one loop of known length, which the compiler turns into vector loads.
template <size_t Stride, class T, class Lane>
[[gnu::always_inline]] inline void LoadLanes(const T* __restrict from, int n,
                                             Lane* __restrict lanes) {
  if (n == kStripLanes) {
    for (int i = 0; i < kStripLanes; ++i) lanes[i] = from[static_cast<size_t>(i) * Stride];
  } else {
    for (int i = 0; i < n; ++i) lanes[i] = from[static_cast<size_t>(i) * Stride];
  }
}

// Writes lane i to to[i] for the block's n pixels that takes(i) holds for, and nothing else.
// A block whose every lane is taken (all, which the caller works out once for the block's
// stores) is written with plain vector stores; others are masked stores, which are slow on
// some processors and hold up a later read of the same pixels.
template <class Takes>
[[gnu::always_inline]] inline void StoreLanes(float* __restrict to, const float* __restrict lanes,
                                              int n, bool all, Takes takes) {
  if (all) {
    for (int i = 0; i < kStripLanes; ++i) to[i] = lanes[i];
  } else if (n == kStripLanes) {
    for (int i = 0; i < kStripLanes; ++i)
      if (takes(i)) to[i] = lanes[i];
  } else {
    for (int i = 0; i < n; ++i)
      if (takes(i)) to[i] = lanes[i];
  }
}

// How many of the sixteen lanes test(i) holds for, counted all together (lanes past a short
// block's pixels may answer too).
template <class Test>
int CountLanes(Test test) {
  int count = 0;
  for (int i = 0; i < kStripLanes; ++i) count += test(i) ? 1 : 0;
  return count;
}

// Whether test(i) holds for any lane (a short block may then be worked for nothing: nothing is
// written past its pixels), and whether it holds for all of a whole block's.
template <class Test>
bool AnyOfLanes(Test test) {
  return CountLanes(test) != 0;
}
template <class Test>
bool AllOfLanes(int n, Test test) {
  return n == kStripLanes && CountLanes(test) == kStripLanes;
}

// One block of a Style's glow pass: the pixels' source alpha, alpha ramp, thin-stroke mark and
// shaded colour, the red glow plane's value before the pass (Prism Metal's bevel glow), and what
// the pass works out from them.
struct GlowBlock {
  int32_t x0 = 0;
  int n = 0;  // the pixels in the block
  StripLanes a{}, ramp{}, bloom{}, place{}, edgeOffset{}, opacity{};
  int32_t entry[kStripLanes] = {};
  uint8_t thin[kStripLanes] = {};
  StripRgbLanes colour{}, glow{};
};

// Loads the block's source alpha from row pl; true when covered(i) takes any of its lanes.
template <class Covered>
bool LoadGlowAlpha(const ShadeRowPlanes& pl, int32_t x0, int n, GlowBlock& b, Covered covered) {
  b.x0 = x0;
  b.n = n;
  LoadLanes<4>(pl.src + static_cast<size_t>(x0) * 4 + 3, n, b.a);
  return AnyOfLanes(covered);
}

// Loads the rest of the block's terms (the pixels of row y start at rowStart in the maps).
inline void LoadGlowTerms(const ShadeRowPlanes& pl, size_t rowStart, GlowBlock& b) {
  const size_t p0 = rowStart + static_cast<size_t>(b.x0);
  LoadLanes<1>(pl.alphaRamp + p0, b.n, b.ramp);
  LoadLanes<1>(pl.thin + p0, b.n, b.thin);
  for (int c = 0; c < 3; ++c)
    LoadLanes<4>(pl.out + static_cast<size_t>(b.x0) * 4 + static_cast<size_t>(c), b.n, b.colour[c]);
}

// Each lane's opacity factor of thin structures from the maps alone, as the shader's bevel depth
// gives it: the glow passes work it out after the shading, once the shader's other maps are gone.
// The edge offset is BevelDepthAt's, its steps in loops of their own: the ramp limited to [0, 1],
// its place in the edge table, the table's read there.
inline void ThinOpacityBlock(const ShadeRowPlanes& pl, const ShapeScalars& sc, GlowBlock& b) {
  for (int i = 0; i < kStripLanes; ++i) b.ramp[i] = Clamp01(b.ramp[i]);
  for (int i = 0; i < kStripLanes; ++i) {
    const EdgeTablePlace p = EdgeTablePlaceOf(pl.edgeEntries, b.ramp[i]);
    b.entry[i] = p.entry;
    b.place[i] = p.x;
  }
  for (int i = 0; i < kStripLanes; ++i)
    b.edgeOffset[i] = EdgeOffsetAtPlace(pl.edgeOffsets, {b.entry[i], b.place[i]});
  for (int i = 0; i < kStripLanes; ++i)
    b.opacity[i] =
        ThinStructureOpacity(b.thin[i], sc.edgeSigma, b.edgeOffset[i], b.a[i], sc.alphaScale);
}

// Writes the opacity factor and the glow of the pixels covered(i) takes into row pl.
template <class Covered>
void WriteGlowBlock(const ShadeRowPlanes& pl, const GlowBlock& b, Covered covered) {
  const bool all = AllOfLanes(b.n, covered);
  StoreLanes(pl.opacity + b.x0, b.opacity, b.n, all, covered);
  StoreLanes(pl.glowR + b.x0, b.glow[0], b.n, all, covered);
  StoreLanes(pl.glowG + b.x0, b.glow[1], b.n, all, covered);
  StoreLanes(pl.glowB + b.x0, b.glow[2], b.n, all, covered);
}

}  // namespace lustrovia
