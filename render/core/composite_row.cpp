/*
 * Lays a row of shape pixels over a glow and writes four-channel pixels whose colour is already
 * multiplied by their alpha. The shape's share comes from the source alpha times the opacity, and
 * the glow fills what that leaves. The arithmetic stands twice, as a plain loop and in vector
 * lanes, and the build picks which one CompositeRow runs, so a change to a constant or to the
 * order of operations belongs in both. The vector form takes whole vectors straight from the row
 * and sends the leftover pixels through padded copies into the same lane code.
 */
#include "render/core/composite_row.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "render/core/bloom_composite.h"

#if LUSTROVIA_VECTOR_MATH
#include "render/core/vector_math_lanes.h"
#endif

namespace lustrovia {

// A pixel's inputs are read before its outputs are written, so the shape's colours may lie in the
// output row itself.
void CompositeRowScalar(const CompositeRowPixels& p) {
  for (int32_t x = 0; x < p.width; ++x) {
    float* o = p.out + static_cast<size_t>(x) * 4;
    const float* in = p.ShapeColour() + static_cast<size_t>(x) * 4;
    const float g[3] = {p.red[x], p.green[x], p.blue[x]};
    const float lum = 0.2126f * g[0] + 0.7152f * g[1] + 0.0722f * g[2];
    const float alphaIn = p.source[static_cast<size_t>(x) * 4 + 3];
    const float a = alphaIn * p.opacity[x];

    float shape[3] = {0.0f, 0.0f, 0.0f};
    if (alphaIn > 0.0f) {
      for (int c = 0; c < 3; ++c) {
        // The glow also lights the shape: 12 % of its luminance plus a little of its tint, so a
        // grey glow of 0.5 adds about 0.06 to each channel. The product with a comes after the
        // encoding, which needs the colour unmultiplied.
        shape[c] = ShoulderEncode(in[c] + 0.12f * lum + 0.072f * (g[c] - lum)) * a;
      }
    }

    // The glow, desaturated to 60 % chroma, with an alpha of its own below 0.9.
    float glowAlpha = 0.0f;
    float glow[3] = {0.0f, 0.0f, 0.0f};
    const float desaturated[3] = {0.6f * (g[0] - lum) + lum, 0.6f * (g[1] - lum) + lum,
                                  0.6f * (g[2] - lum) + lum};
    // A sum above the threshold means some channel is positive, so m below is positive and safe to
    // divide by.
    if (desaturated[0] + desaturated[1] + desaturated[2] > 1e-5f) {
      float encoded[3];
      for (int c = 0; c < 3; ++c) encoded[c] = ShoulderEncode(desaturated[c]);
      const float m = std::max(encoded[0], std::max(encoded[1], encoded[2]));
      glowAlpha = (1.0f - std::exp(-m / 0.9f)) * 0.9f;
      // Dividing by m scales the brightest channel to exactly the glow's alpha, up to rounding.
      // With m = 0.9 the alpha is (1 - 1/e) * 0.9, about 0.57, and so is that channel.
      for (int c = 0; c < 3; ++c) glow[c] = (glowAlpha / m) * encoded[c];
    }

    const float d = 1.0f - a;
    const float alphaOut = a + d * glowAlpha;
    // Source-over on multiplied colours: a = 0.5 and glowAlpha = 0.4 give alphaOut = 0.7. The
    // minimum keeps colour from exceeding alpha.
    for (int c = 0; c < 3; ++c) o[c] = std::min(shape[c] + d * glow[c], alphaOut);
    o[3] = alphaOut;
  }
}

#if LUSTROVIA_VECTOR_MATH

namespace {

namespace hn = hwy::HWY_NAMESPACE;
using lanes::FloatLanes;
using lanes::FloatVec;

// ShoulderEncode lane by lane: the shoulder above 0.6, negatives to 0, then the sRGB transfer.
// A vector with no lane above the knee (or none above the linear toe) skips that branch's
// exponential (or power), whose lanes would all be discarded.
FloatVec ShoulderEncodeLanes(FloatLanes d, FloatVec x) {
  const FloatVec knee = hn::Set(d, 0.6f);
  const auto high = hn::Gt(x, knee);
  FloatVec v = lanes::StdMax(x, hn::Zero(d));
  if (!hn::AllFalse(d, high)) {
    const FloatVec falloff = lanes::Exp(d, hn::Mul(hn::Set(d, -2.5f), hn::Sub(x, knee)));
    // The curve meets the straight part at 0.6 with slope 0.4 * 2.5 = 1, so no edge shows, and
    // levels off towards 1; an input of 1 gives about 0.85.
    const FloatVec shoulder =
        hn::Add(knee, hn::Mul(hn::Set(d, 0.4f), hn::Sub(hn::Set(d, 1.0f), falloff)));
    v = hn::IfThenElse(high, shoulder, v);
  }
  const FloatVec linear = hn::Mul(hn::Set(d, 12.92f), v);
  const auto curved = hn::Gt(v, hn::Set(d, 0.0031308f));
  if (hn::AllFalse(d, curved)) return linear;
  const FloatVec power =
      hn::Sub(hn::Mul(hn::Set(d, 1.055f), lanes::Pow(d, v, 0.41666666f)), hn::Set(d, 0.055f));
  return hn::IfThenElse(curved, power, linear);
}

// One vector per channel: the same lane of all three belongs to one pixel.
struct LanesRgb {
  FloatVec c[3];
};

// The glow's alpha and colour (0 where the desaturated glow sums to 1e-5 or less).
struct GlowLanes {
  FloatVec alpha;
  LanesRgb colour;
};

GlowLanes GlowOf(FloatLanes d, const LanesRgb& g, FloatVec lum) {
  FloatVec desaturated[3], encoded[3];
  for (int c = 0; c < 3; ++c)
    desaturated[c] = hn::Add(hn::Mul(hn::Set(d, 0.6f), hn::Sub(g.c[c], lum)), lum);
  const auto glows =
      hn::Gt(hn::Add(hn::Add(desaturated[0], desaturated[1]), desaturated[2]), hn::Set(d, 1e-5f));
  const FloatVec zero = hn::Zero(d);
  if (hn::AllFalse(d, glows)) return GlowLanes{zero, {zero, zero, zero}};
  for (int c = 0; c < 3; ++c) encoded[c] = ShoulderEncodeLanes(d, desaturated[c]);
  const FloatVec m = lanes::StdMax(encoded[0], lanes::StdMax(encoded[1], encoded[2]));
  const FloatVec ninety = hn::Set(d, 0.9f);
  const FloatVec alpha = hn::IfThenElseZero(
      glows,
      hn::Mul(hn::Sub(hn::Set(d, 1.0f), lanes::Exp(d, hn::Div(hn::Neg(m), ninety))), ninety));
  GlowLanes glow{alpha, {}};
  // A lane without glow may have m = 0 and divide 0 by 0 here; the mask replaces that result with
  // 0.
  for (int c = 0; c < 3; ++c)
    glow.colour.c[c] = hn::IfThenElseZero(glows, hn::Mul(hn::Div(alpha, m), encoded[c]));
  return glow;
}

// Pixels x .. x + lanes - 1 of the row, all inside it.
void CompositeLanes(FloatLanes d, const CompositeRowPixels& p, int32_t x) {
  float* out = p.out + static_cast<size_t>(x) * 4;
  LanesRgb o, g;
  FloatVec alphaIn, unused[3];
  // All loads come before the one store at the end, which is what lets the output overlap the
  // colours read here.
  hn::LoadInterleaved4(d, p.ShapeColour() + static_cast<size_t>(x) * 4, o.c[0], o.c[1], o.c[2],
                       unused[0]);
  hn::LoadInterleaved4(d, p.source + static_cast<size_t>(x) * 4, unused[0], unused[1], unused[2],
                       alphaIn);
  g.c[0] = hn::LoadU(d, p.red + x);
  g.c[1] = hn::LoadU(d, p.green + x);
  g.c[2] = hn::LoadU(d, p.blue + x);
  const FloatVec lum =
      hn::Add(hn::Add(hn::Mul(hn::Set(d, 0.2126f), g.c[0]), hn::Mul(hn::Set(d, 0.7152f), g.c[1])),
              hn::Mul(hn::Set(d, 0.0722f), g.c[2]));
  const FloatVec a = hn::Mul(alphaIn, hn::LoadU(d, p.opacity + x));
  const auto inside = hn::Gt(alphaIn, hn::Zero(d));

  const GlowLanes glow = GlowOf(d, g, lum);
  const FloatVec rest = hn::Sub(hn::Set(d, 1.0f), a);
  const FloatVec alphaOut = hn::Add(a, hn::Mul(rest, glow.alpha));
  // Where the whole vector lies outside the shape, the three encodings are skipped and the glow
  // stands alone.
  const bool anyInside = !hn::AllFalse(d, inside);
  for (int c = 0; c < 3; ++c) {
    FloatVec shape = hn::Zero(d);
    if (anyInside) {
      const FloatVec lit = hn::Add(hn::Add(o.c[c], hn::Mul(hn::Set(d, 0.12f), lum)),
                                   hn::Mul(hn::Set(d, 0.072f), hn::Sub(g.c[c], lum)));
      shape = hn::IfThenElseZero(inside, hn::Mul(ShoulderEncodeLanes(d, lit), a));
    }
    o.c[c] = lanes::StdMin(hn::Add(shape, hn::Mul(rest, glow.colour.c[c])), alphaOut);
  }
  hn::StoreInterleaved4(o.c[0], o.c[1], o.c[2], alphaOut, d, out);
}

// The last pixels of a row narrower than a vector, through zero-padded copies.
void CompositeTail(FloatLanes d, const CompositeRowPixels& p, int32_t x) {
  // Sized for the widest vector the target can have, since the lane count may be known only at run
  // time.
  constexpr size_t kMax = HWY_MAX_BYTES / sizeof(float);
  HWY_ALIGN float out[4 * kMax] = {}, source[4 * kMax] = {};
  HWY_ALIGN float opacity[kMax] = {}, red[kMax] = {}, green[kMax] = {}, blue[kMax] = {};
  const size_t n = static_cast<size_t>(p.width - x);
  std::copy_n(p.ShapeColour() + static_cast<size_t>(x) * 4, 4 * n, out);
  std::copy_n(p.source + static_cast<size_t>(x) * 4, 4 * n, source);
  std::copy_n(p.opacity + x, n, opacity);
  std::copy_n(p.red + x, n, red);
  std::copy_n(p.green + x, n, green);
  std::copy_n(p.blue + x, n, blue);
  // The padding lanes have zero alpha and zero glow, so they come out as 0 and are not copied
  // back. CompositeLanes is bounded by the lane count, not by the width, hence the 0.
  CompositeLanes(d, CompositeRowPixels{out, source, opacity, red, green, blue, 0}, 0);
  std::copy_n(out, 4 * n, p.out + static_cast<size_t>(x) * 4);
}

}  // namespace

void CompositeRowVector(const CompositeRowPixels& p) {
  const FloatLanes d;
  const int32_t step = static_cast<int32_t>(hn::Lanes(d));
  int32_t x = 0;
  // With 4 lanes and a width of 10, vectors start at 0 and 4, and the tail takes the 2 pixels from
  // 8. A row narrower than one vector is all tail.
  for (; x + step <= p.width; x += step) CompositeLanes(d, p, x);
  if (x < p.width) CompositeTail(d, p, x);
}

void CompositeRow(const CompositeRowPixels& row) { CompositeRowVector(row); }

#else

void CompositeRow(const CompositeRowPixels& row) { CompositeRowScalar(row); }

#endif

}  // namespace lustrovia
