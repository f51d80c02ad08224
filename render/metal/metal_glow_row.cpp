// Prism Metal's glow pass and band glow, a block of sixteen neighbouring pixels at a time
// (render/look/row_strips.h): the band glow's exponentials stay one standard call per pixel, in
// loops of their own over the pixels the glow reaches.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "render/core/clamp.h"
#include "render/look/row_strips.h"
#include "render/look/surface_terms.h"
#include "render/metal/metal_shader.h"

namespace lustrovia {
namespace {

// The band glow's squared reach across the line: beyond it exp(-f^2) is at most exp(-4.7) =
// 0.0091, under the 0.01 the glow starts at by far more than exp's rounding, so those pixels
// are passed over without working the exponential out.
constexpr float kBandGlowReach = 4.7f;

// What the band glow reads for one row.
struct BandGlowRowTerms {
  const float* src;
  const float* distance;
  const float* filled;
  const float* bandOffset;
  const float* colP;
  float* glow[3];
  int32_t width;
  float rowPos;       // the row's place across its text line
  float reach;        // the fall-off length away from the shape
  float fullAt;       // the distance from the border where the glow reaches full strength
  int32_t rowBorder;  // the row's distance from the top or bottom border
  float alphaScale, glowGain;
  Rgb tint;
};

BandGlowRowTerms BandGlowRowAt(const BandGlowInputs& in, int32_t y) {
  const StyleContext& ctx = *in.context;
  return {ctx.source->Row(y),
          in.signedDistance->Row(y),
          ctx.filledDistance->Row(y),
          in.light->bandOffset.data(),
          in.columns->colP.data(),
          {in.glow->red.Row(y), in.glow->green.Row(y), in.glow->blue.Row(y)},
          ctx.width,
          (static_cast<float>(y) + 0.5f - in.lines->rowTop[y]) * in.lines->rowInvHeight[y],
          in.lineSpan * 0.06f,
          ctx.resolutionScale * 12.0f + 4.0f,
          std::min(ctx.height - y - 1, y),
          in.alphaScale,
          in.glowGain,
          in.light->lightTint};
}

// One block of the band glow: the pixels' scaled alpha and place across the band, the band's
// Gaussian there, the fall-off away from the shape and what the pixel gains.
struct BandGlowBlock {
  int32_t x0 = 0;
  int n = 0;
  StripLanes an{}, f{}, g{}, distance{}, filled{}, colP{}, falloff{}, m{}, amount{}, sum{};
};

// Step 1: the scaled alpha and the place across the band; true when the glow reaches a pixel.
template <class Reaches>
bool BandPlaceBlock(const BandGlowRowTerms& r, int32_t x0, int n, BandGlowBlock& b,
                    Reaches reaches) {
  b.x0 = x0;
  b.n = n;
  LoadLanes<4>(r.src + static_cast<size_t>(x0) * 4 + 3, n, b.an);
  LoadLanes<1>(r.bandOffset + x0, n, b.f);
  for (int i = 0; i < kStripLanes; ++i) {
    b.an[i] = b.an[i] * r.alphaScale;
    b.f[i] = (r.rowPos - b.f[i] - 0.075f) / 0.16f;
  }
  return AnyOfLanes(reaches);
}

// Step 2: the band's Gaussian where the glow reaches, and the other terms' reads.
template <class Reaches>
void BandGaussBlock(const BandGlowRowTerms& r, BandGlowBlock& b, Reaches reaches) {
  const TakenLanes reached = LanesTaken(b.n, reaches);
  for (int k = 0; k < reached.count; ++k) {
    const int i = reached.index[k];
    b.g[i] = -(b.f[i] * b.f[i]);
  }
  OnTakenLanes(&StdExpN, reached, b.g, b.g);
  LoadLanes<1>(r.distance + b.x0, b.n, b.distance);
  LoadLanes<1>(r.filled + b.x0, b.n, b.filled);
  LoadLanes<1>(r.colP + b.x0, b.n, b.colP);
}

// Step 3: the fall-off away from the shape, where the glow shows.
template <class Glows>
void BandFalloffBlock(const BandGlowRowTerms& r, BandGlowBlock& b, Glows glows) {
  for (int i = 0; i < kStripLanes; ++i)
    b.falloff[i] = -std::sqrt(std::min(OutsideOfSigned(b.distance[i]), 1e10f)) / r.reach;
  OnTakenLanes(&StdExpN, LanesTaken(b.n, glows), b.falloff, b.m);
}

// Step 4: what each pixel gains, faded towards the buffer border and halved inside holes.
void BandAmountBlock(const BandGlowRowTerms& r, BandGlowBlock& b) {
  for (int i = 0; i < kStripLanes; ++i) {
    const int32_t x = b.x0 + i;
    const int32_t border = std::min(r.rowBorder, std::min(r.width - x - 1, x));
    const float u = Clamp01(static_cast<float>(border) / r.fullAt);
    const float hole = b.filled[i] <= 0.0f ? 1.0f : 0.5f;
    b.amount[i] =
        b.colP[i] * ((1.0f - b.an[i]) * r.glowGain) * (b.g[i] * Smoothstep(u) * b.m[i] * hole);
  }
}

// Step 5: the gain in the light's tint added to the glow where it shows.
template <class Glows>
void AddBandGlowBlock(const BandGlowRowTerms& r, BandGlowBlock& b, Glows glows) {
  const int count = CountLanes(glows);
  if (count == 0) return;
  const bool all = b.n == kStripLanes && count == kStripLanes;
  for (int c = 0; c < 3; ++c) {
    float* plane = r.glow[c] + b.x0;
    LoadLanes<1>(plane, b.n, b.sum);
    for (int i = 0; i < kStripLanes; ++i) b.sum[i] += b.amount[i] * r.tint[c];
    StoreLanes(plane, b.sum, b.n, all, glows);
  }
}

}  // namespace

void MetalGlowRow(const MetalShadeInputs& in, int32_t y) {
  const StyleContext& ctx = *in.context;
  const ShapeScalars& sc = *in.scalars;
  const ShadeRowPlanes pl = ShadeRowPlanesAt(ctx, *in.maps, *in.out, *in.glow, *in.opacity, y);
  const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(ctx.width);
  const Rgb& tint = in.light->lightTint;
  GlowBlock b;
  const auto covered = [&b](int i) { return b.a[i] > 0.0f; };
  InBlocks(ctx.width, [&](int32_t x0, int n) {
    if (!LoadGlowAlpha(pl, x0, n, b, covered)) return;
    LoadGlowTerms(pl, rowStart, b);
    LoadLanes<1>(pl.glowR + x0, n, b.bloom);
    ThinOpacityBlock(pl, sc, b);
    ForChannelLanes([&](int c, int i) {
      const float weight = b.a[i] * sc.alphaScale * b.opacity[i];
      b.glow[c][i] = (LightAboveWhite(b.colour[c][i]) + b.bloom[i] * tint[c]) * weight;
    });
    WriteGlowBlock(pl, b, covered);
  });
}

void BandGlowRow(const BandGlowInputs& in, int32_t y) {
  const BandGlowRowTerms r = BandGlowRowAt(in, y);
  BandGlowBlock b;
  // The glow passes over opaque pixels and those beyond its reach across the band, and shows
  // only from 0.01 of the band's Gaussian up.
  const auto reaches = [&b](int i) {
    return !(b.an[i] >= 1.0f) & !(b.f[i] * b.f[i] > kBandGlowReach);
  };
  const auto glows = [&](int i) { return reaches(i) & !(b.g[i] < 0.01f); };
  InBlocks(r.width, [&](int32_t x0, int n) {
    if (!BandPlaceBlock(r, x0, n, b, reaches)) return;
    BandGaussBlock(r, b, reaches);
    BandFalloffBlock(r, b, glows);
    BandAmountBlock(r, b);
    AddBandGlowBlock(r, b, glows);
  });
}

}  // namespace lustrovia
