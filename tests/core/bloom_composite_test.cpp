#include "render/core/bloom_composite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/core/gaussian_blur.h"

#include "core_test_support.h"

namespace lustrovia {
namespace {

using coretest::SerialRunner;

GlowPlanes Glow(int32_t width, int32_t height, float r, float g, float b) {
  return GlowPlanes{FloatPlane(width, height, r), FloatPlane(width, height, g),
                    FloatPlane(width, height, b)};
}

// A glow source: one bright square in the middle of the plane.
GlowPlanes SquareGlow(int32_t size, int32_t from, int32_t to) {
  GlowPlanes glow = Glow(size, size, 0, 0, 0);
  for (int32_t y = from; y <= to; ++y)
    for (int32_t x = from; x <= to; ++x) {
      glow.red.At(x, y) = 2.0f;
      glow.green.At(x, y) = 1.0f;
      glow.blue.At(x, y) = 0.5f;
    }
  return glow;
}

RenderSettings BloomSettings(float bloom, float size) {
  RenderSettings settings;
  settings.Bloom = bloom;
  settings.BloomSize = size;
  return settings;
}

TEST(ShoulderEncode, KeepsMidtonesAndRollsOffHighlights) {
  EXPECT_NEAR(ShoulderEncode(0.6f), 0.7977f, 1e-4f);
  EXPECT_EQ(ShoulderEncode(-2.0f), 0.0f);
  EXPECT_NEAR(ShoulderEncode(0.001f), 0.01292f, 1e-7f);  // the linear toe
  const float high = ShoulderEncode(10.0f);
  EXPECT_LT(high, 1.0f);
  EXPECT_GT(high, 0.999f);
  // The shoulder is continuous at 0.6 and rises monotonically.
  EXPECT_NEAR(ShoulderEncode(0.6001f), ShoulderEncode(0.6f), 1e-4f);
  float previous = 0.0f;
  for (float x = 0.0f; x < 5.0f; x += 0.01f) {
    const float e = ShoulderEncode(x);
    ASSERT_GE(e, previous) << x;
    previous = e;
  }
}

TEST(BloomGlow, NoBloomOrSmallStrokesClearTheGlow) {
  struct Case {
    const char* name;
    float bloom, size, stroke;
  };
  const Case cases[] = {{"Bloom 0", 0.0f, 40.0f, 10.0f},
                        {"negative Bloom", -1.0f, 40.0f, 10.0f},
                        {"stroke of 2 at size 40", 1.0f, 40.0f, 2.0f},
                        {"size 0", 1.0f, 0.0f, 10.0f}};
  for (const Case& c : cases) {
    GlowPlanes glow = SquareGlow(24, 8, 15);
    BloomGlow(glow, 24, 24, BloomSettings(c.bloom, c.size), c.stroke, {8, 15, 8, 15},
              SerialRunner());
    for (const FloatPlane* p : {&glow.red, &glow.green, &glow.blue})
      for (float v : p->values) ASSERT_EQ(v, 0.0f) << c.name;
  }
}

TEST(BloomGlow, ShapeAtTheBorderScalesWithoutBlurring) {
  // The box reaches within 4 pixels of the border: the blurs are limited to nothing.
  GlowPlanes glow = SquareGlow(24, 3, 20);
  BloomGlow(glow, 24, 24, BloomSettings(1.5f, 40.0f), 10.0f, {3, 20, 3, 20}, SerialRunner());
  EXPECT_NEAR(glow.red.At(10, 10), 1.04f * 1.5f * 2.0f, 1e-5f);
  EXPECT_NEAR(glow.blue.At(3, 3), 1.04f * 1.5f * 0.5f, 1e-5f);
  EXPECT_EQ(glow.green.At(2, 10), 0.0f);
}

TEST(BloomGlow, SpreadsLightIntoTheMargin) {
  GlowPlanes glow = SquareGlow(64, 28, 35);
  BloomGlow(glow, 64, 64, BloomSettings(1.0f, 40.0f), 10.0f, {28, 35, 28, 35}, SerialRunner());
  EXPECT_GT(glow.red.At(22, 31), 0.0f);  // outside the square, inside the margin
  EXPECT_LT(glow.red.At(31, 31), 1.04f * 2.0f);
  EXPECT_GT(glow.red.At(31, 31), glow.red.At(22, 31));
  // The channels keep their ratio: each plane gets the same blurs.
  EXPECT_NEAR(glow.green.At(22, 31) * 2.0f, glow.red.At(22, 31), 1e-5f);
}

// The light one bright pixel spreads, worked out by hand. Each of the bloom's three blurs is
// three box means whose radii BoxRadiiFor gives, so along the pixel's row its share at distance
// d is w x h(d) x h(0), h the three boxes convolved. The widest blur alone reaches beyond the
// middle one, the middle one beyond the narrow one: ring by ring, the bloom gives away each
// width and weight, and a wrong one is named.
// The spread of a blur of one unit along a line, at distances 0, 1, 2, ...: its three boxes
// convolved.
std::vector<double> Spread(float sigma) {
  const BoxRadii radii = BoxRadiiFor(sigma);
  std::vector<double> h{1.0};
  for (int32_t r : radii.r) {
    std::vector<double> next(h.size() + 2 * static_cast<size_t>(r), 0.0);
    for (size_t i = 0; i < h.size(); ++i)
      for (int32_t k = 0; k <= 2 * r; ++k) next[i + k] += h[i] / (2 * r + 1);
    h = std::move(next);
  }
  return std::vector<double>(h.begin() + static_cast<long>(h.size() / 2), h.end());
}

TEST(BloomGlow, OneBrightPixelShowsEachWidthAndWeight) {
  constexpr float kBloom = 1.5f, kSize = 40.0f, kStroke = 120.0f;  // t = 40 x 0.00625 x 120 = 30
  constexpr float t = kSize * 0.00625f * kStroke;
  constexpr int32_t kSide = 461, kCentre = 230;  // far enough from the border for every blur
  constexpr float kLight = 1000.0f;
  struct Term {
    const char* name;
    float sigma;
    double weight;
  };
  const Term terms[3] = {{"narrow blur (0.2 t, weight 0.4)", 0.2f * t, 0.4},
                         {"middle blur (0.6 t, weight 0.34)", 0.6f * t, 0.34},
                         {"widest blur ((0.54 Bloom + 1.26) t, weight 0.3)",
                          (0.54f * kBloom + 1.26f) * t, 0.3}};
  GlowPlanes glow = Glow(kSide, kSide, 0, 0, 0);
  glow.red.At(kCentre, kCentre) = kLight;
  BloomGlow(glow, kSide, kSide, BloomSettings(kBloom, kSize), kStroke,
            {kCentre, kCentre, kCentre, kCentre}, SerialRunner());

  // The bloom along the row, per unit of light and of intensity.
  std::vector<double> left(kCentre + 1);
  for (int32_t d = 0; d <= kCentre; ++d)
    left[d] = glow.red.At(kCentre + d, kCentre) / (static_cast<double>(kLight) * kBloom);
  // From the widest term inwards: in the ring only this term and the wider ones reach, what is
  // left after the wider terms is this term's spread times its weight. The ring starts 4 pixels
  // past where the next narrower term ends, so that a narrower term a little too wide does not
  // reach into it; the first term that fails is the one named.
  for (int k = 2; k >= 0; --k) {
    SCOPED_TRACE(terms[k].name);
    const std::vector<double> h = Spread(terms[k].sigma);
    const size_t inner = k > 0 ? Spread(terms[k - 1].sigma).size() + 4 : 0;
    ASSERT_LT(inner + 2, h.size()) << "the fixture's blurs must nest";
    // Only where this term is at least 1 % of its peak: far above the float sums' noise.
    double lo = 1e9, hi = -1e9;
    for (size_t d = inner; d < h.size() && d < left.size(); ++d) {
      if (h[d] < 0.01 * h[0]) continue;
      const double ratio = left[d] / (h[d] * h[0]);
      lo = std::min(lo, ratio), hi = std::max(hi, ratio);
    }
    ASSERT_LE(lo, hi) << "no ring to measure";
    // The float sums keep the ratio within about 1e-5; a width a few per cent off changes a
    // box radius and bends the ratio across the ring by far more.
    ASSERT_LT(hi - lo, 1e-4) << "its width: the spread does not follow the boxes of sigma "
                             << terms[k].sigma << " (ratio " << lo << " to " << hi << ")";
    ASSERT_NEAR(0.5 * (lo + hi), terms[k].weight, 1e-4) << "its weight";
    // Take this term out for the next, narrower one.
    for (size_t d = 0; d < h.size() && d < left.size(); ++d) left[d] -= terms[k].weight * h[d] * h[0];
  }
}

struct Pixel {
  float r, g, b, a;
};

// Composite of one pixel: shape colour (straight, linear), source alpha, opacity and glow.
Pixel CompositeOne(const float colour[3], float alpha, float opacity, const float glow[3]) {
  FloatImage out(1, 1), source(1, 1);
  for (int c = 0; c < 3; ++c) out.At(0, 0)[c] = colour[c];
  out.At(0, 0)[3] = 0.123f;  // ignored
  source.At(0, 0)[3] = alpha;
  ShapeOpacity shapeOpacity{FloatPlane(1, 1, opacity)};
  const GlowPlanes planes = Glow(1, 1, glow[0], glow[1], glow[2]);
  CompositeShapeOverGlow(out, source, shapeOpacity, planes, 1, 1, SerialRunner());
  const float* p = out.At(0, 0);
  return {p[0], p[1], p[2], p[3]};
}

TEST(Composite, ShapeOverGlow) {
  const float none[3] = {0, 0, 0};
  const float grey[3] = {0.6f, 0.6f, 0.6f};
  const float glow[3] = {0.8f, 0.4f, 0.2f};

  // Without glow the shape alone: encoded colour times alpha.
  const Pixel plain = CompositeOne(grey, 0.5f, 1.0f, none);
  EXPECT_NEAR(plain.a, 0.5f, 1e-7f);
  EXPECT_NEAR(plain.r, 0.7977f * 0.5f, 1e-4f);

  // Opacity scales the shape's alpha.
  EXPECT_NEAR(CompositeOne(grey, 0.5f, 0.5f, none).a, 0.25f, 1e-7f);

  // A fully opaque pixel hides the glow behind it; the glow only adds its small tint.
  const Pixel opaque = CompositeOne(none, 1.0f, 1.0f, glow);
  EXPECT_EQ(opaque.a, 1.0f);
  EXPECT_GT(opaque.r, opaque.b);
  EXPECT_LT(opaque.r, ShoulderEncode(0.2f));

  // Outside the shape the glow alone, premultiplied, with alpha below 0.9.
  const Pixel outside = CompositeOne(grey, 0.0f, 1.0f, glow);
  EXPECT_GT(outside.a, 0.0f);
  EXPECT_LT(outside.a, 0.9f);
  EXPECT_GT(outside.r, outside.g);
  EXPECT_GT(outside.g, outside.b);
  EXPECT_NEAR(std::max(outside.r, std::max(outside.g, outside.b)), outside.a, 1e-6f);

  // No shape and no glow: nothing at all.
  const Pixel empty = CompositeOne(grey, 0.0f, 1.0f, none);
  EXPECT_EQ(empty.a, 0.0f);
  EXPECT_EQ(empty.r, 0.0f);
}

TEST(Composite, ColourNeverExceedsAlpha) {
  for (float alpha : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f}) {
    for (float bright : {0.0f, 0.5f, 3.0f, 50.0f}) {
      for (float glowLevel : {0.0f, 0.01f, 1.0f, 40.0f}) {
        const float colour[3] = {bright, bright * 0.5f, 0.0f};
        const float glow[3] = {glowLevel, glowLevel * 2.0f, glowLevel * 0.1f};
        const Pixel p = CompositeOne(colour, alpha, 1.0f, glow);
        ASSERT_LE(p.a, 1.0f);
        for (float c : {p.r, p.g, p.b}) {
          ASSERT_LE(c, p.a) << alpha << " " << bright << " " << glowLevel;
          ASSERT_GE(c, 0.0f);
        }
      }
    }
  }
}

TEST(BloomAndComposite, SameOnOneAndFifteenThreads) {
  const FloatImage disc = coretest::Disc(70, 12.0f);
  coretest::ExpectSameOnOneAndFifteenThreads(
      [&](const RowRunner& runner) {
        GlowPlanes glow = SquareGlow(70, 25, 44);
        BloomGlow(glow, 70, 70, BloomSettings(1.2f, 40.0f), 12.0f, {23, 46, 23, 46}, runner);
        FloatImage out(70, 70);
        for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = (i % 7) * 0.2f;
        const ShapeOpacity opacity{FloatPlane(70, 70, 0.8f)};
        CompositeShapeOverGlow(out, disc, opacity, glow, 70, 70, runner);
        std::vector<float> all(out.pixels.begin(), out.pixels.end());
        all.insert(all.end(), glow.red.values.begin(), glow.red.values.end());
        return all;
      },
      "bloom and composite");
}

}  // namespace
}  // namespace lustrovia
