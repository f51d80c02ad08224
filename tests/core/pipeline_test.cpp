#include "render/frame/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "core_test_support.h"
#include "render/core/bloom_composite.h"

namespace lustrovia {
namespace {

using coretest::SerialRunner;

// What the test renderer saw of the pipeline.
struct Seen {
  int calls = 0;
  StyleContext context;
  FloatImage source;
  FloatPlane insideDistance;
  FloatPlane filledDistance;
  const float* outData = nullptr;
  int32_t outWidth = 0, outHeight = 0;
};
Seen seen;

// Paints the shape a flat linear grey 0.6, puts red glow under it and halves the opacity of the
// left half of the image.
void GreyRenderer(const RenderSettings&, const StyleContext& context, FloatImage& out,
                  GlowPlanes& glow, ShapeOpacity& opacity, const RowRunner& runner) {
  seen.calls++;
  seen.source = *context.source;  // before the colour channels are cleared
  SizeStylePlanes(out, glow, opacity, context.width, context.height, runner);
  seen.context = context;
  seen.insideDistance = *context.insideDistance;
  seen.filledDistance = *context.filledDistance;
  seen.outData = out.data();
  seen.outWidth = out.width;
  seen.outHeight = out.height;
  for (int32_t y = 0; y < context.height; ++y) {
    for (int32_t x = 0; x < context.width; ++x) {
      if (context.source->Alpha(x, y) > 0.0f) {
        float* p = out.At(x, y);
        p[0] = p[1] = p[2] = 0.6f;
        glow.red.At(x, y) = 1.0f;
      }
      if (x < context.width / 2) opacity.plane.At(x, y) = 0.5f;
    }
  }
}

RenderSettings PlainSettings(int32_t shapeSource = 0) {
  RenderSettings settings;
  settings.ShapeSource = shapeSource;
  settings.Bloom = 0.0f;
  return settings;
}

FloatImage Render(const RenderSettings& settings, const FloatImage& source,
                  const OutputMargins& margins = {}, StyleRenderFunc renderer = &GreyRenderer) {
  seen = Seen{};
  FloatImage output(source.width + margins.left + margins.right,
                    source.height + margins.top + margins.bottom);
  RenderPipelineWith(renderer, settings, FrameGeometry{}, source, source.width, source.height,
                     output, SerialRunner(), margins);
  return output;
}

// A 16 x 16 opaque block at (4, 4) in a 24 x 24 layer, each pixel grey at value(x, y).
template <class Value>
FloatImage GreyBlock(Value value) {
  FloatImage image(24, 24);
  for (int32_t y = 4; y < 20; ++y)
    for (int32_t x = 4; x < 20; ++x) {
      const float v = value(x, y);
      float* p = image.At(x, y);
      p[0] = p[1] = p[2] = v;
      p[3] = 1.0f;
    }
  return image;
}

// White text-like bars on a light shape with dark strokes, in premultiplied form.
FloatImage Stripes(float light, float dark, int darkEvery) {
  return GreyBlock([=](int32_t x, int32_t) { return (x % darkEvery == 0) ? dark : light; });
}

TEST(Pipeline, ShapeSourceWeighting) {
  struct Case {
    const char* name;
    int32_t mode;
    FloatImage source;
    bool weighted;
  };
  const Case cases[] = {
      {"Auto on white text", 2, Stripes(1.0f, 1.0f, 5), false},
      {"Auto on a light shape with dark strokes", 2, Stripes(0.9f, 0.05f, 5), true},
      {"Alpha x Luminance on a black shape", 1, Stripes(0.0f, 0.0f, 5), false},
      {"Alpha x Luminance on a lighter and darker shape", 1, Stripes(0.8f, 0.4f, 3), true},
      {"Alpha ignores luminance", 0, Stripes(0.9f, 0.05f, 5), false},
  };
  for (const Case& c : cases) {
    Render(PlainSettings(c.mode), c.source);
    ASSERT_EQ(seen.calls, 1) << c.name;
    if (!c.weighted) {
      EXPECT_EQ(seen.source.pixels, c.source.pixels) << c.name;
      continue;
    }
    // Alpha follows luminance relative to the brightest pixel; straight colour is kept.
    const float* darkPixel = seen.source.At(c.mode == 2 ? 5 : 6, 10);
    const float* lightPixel = seen.source.At(7, 10);
    EXPECT_FLOAT_EQ(lightPixel[3], 1.0f) << c.name;
    const float darkLum = c.source.At(c.mode == 2 ? 5 : 6, 10)[0];
    EXPECT_NEAR(darkPixel[3], darkLum / c.source.At(7, 10)[0], 1e-5f) << c.name;
    EXPECT_NEAR(darkPixel[0] / darkPixel[3], darkLum, 1e-5f) << c.name;
  }
}

// A damaged float layer: a colour that is not a number leaves the weighted shape with nothing
// of it (all channels 0), so no NaN reaches the renderer's maps.
TEST(Pipeline, WeightingDropsAPixelWhoseColourIsNotANumber) {
  FloatImage source = Stripes(0.8f, 0.4f, 3);
  source.At(10, 10)[1] = std::numeric_limits<float>::quiet_NaN();
  Render(PlainSettings(1), source);
  ASSERT_EQ(seen.calls, 1);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(seen.source.At(10, 10)[c], 0.0f) << "channel " << c;
  EXPECT_FLOAT_EQ(seen.source.At(7, 10)[3], 1.0f);
}

// A 16 x 16 opaque grey block (256 opaque pixels) of luminance `light` in which the first
// `darkCount` pixels of its top row have luminance `dark`.
FloatImage DottedBlock(float light, float dark, int32_t darkCount) {
  return GreyBlock(
      [=](int32_t x, int32_t y) { return (y == 4 && x - 4 < darkCount) ? dark : light; });
}

TEST(Pipeline, ShapeSourceThresholds) {
  // Auto weights only a shape brighter than 0.2 with more than 1 % of its opaque pixels dark
  // (256 / 100 = 2 in whole pixels); Alpha x Luminance needs only a brightest pixel above 0.05.
  struct Case {
    const char* name;
    int32_t mode;
    float light, dark;
    int32_t darkCount;
    bool weighted;
  };
  const Case cases[] = {
      {"Auto, 2 of 256 dark", 2, 0.9f, 0.05f, 2, false},
      {"Auto, 3 of 256 dark", 2, 0.9f, 0.05f, 3, true},
      {"Auto, dark at 16 % of the brightest", 2, 0.9f, 0.144f, 40, false},
      {"Auto, dark at 14 % of the brightest", 2, 0.9f, 0.126f, 40, true},
      {"Auto on a dim shape", 2, 0.18f, 0.01f, 40, false},
      {"Alpha x Luminance on a dim shape", 1, 0.18f, 0.01f, 40, true},
      {"Alpha x Luminance, brightest 0.05", 1, 0.05f, 0.01f, 40, false},
  };
  for (const Case& c : cases) {
    const FloatImage source = DottedBlock(c.light, c.dark, c.darkCount);
    Render(PlainSettings(c.mode), source);
    ASSERT_EQ(seen.calls, 1) << c.name;
    if (!c.weighted) {
      EXPECT_EQ(seen.source.pixels, source.pixels) << c.name;
      continue;
    }
    EXPECT_FLOAT_EQ(seen.source.Alpha(10, 10), 1.0f) << c.name;  // the brightest keeps alpha 1
    EXPECT_NEAR(seen.source.Alpha(4, 4), c.dark / c.light, 1e-5f) << c.name;
  }
}

// The box, the covered rows and the largest alpha read eight pixels at a time must be what a
// pixel-by-pixel scan gives, whatever the width (whole blocks of eight or a part block at the
// row's end) and wherever the covered pixels lie: the first or last column, one pixel, none,
// alpha of exactly 0.02 (not covered), just above it, or not a number (not covered, and never
// the largest), on one thread and on fifteen.
TEST(Pipeline, TheShapeScanMatchesAPixelByPixelScan) {
  const float kAlphas[] = {
      0.0f, 0.02f, 0.0200001f, 0.3f, 0.7f, 1.0f, std::numeric_limits<float>::quiet_NaN()};
  struct Case {
    int32_t width, height;
    uint32_t coverEvery;  // about one pixel in this many gets an alpha from kAlphas
  };
  const Case cases[] = {{1, 5, 2}, {7, 3, 3}, {8, 4, 5}, {9, 6, 40}, {31, 9, 90}, {64, 3, 1000}};
  coretest::Lcg next{5u};
  for (const Case& c : cases) {
    for (int trial = 0; trial < 8; ++trial) {
      FloatImage image(c.width, c.height);
      for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x)
          if (next() % c.coverEvery == 0) image.At(x, y)[3] = kAlphas[next() % std::size(kAlphas)];
      ShapeBounds expected{c.width, -1, c.height, -1};
      std::vector<uint8_t> covered(static_cast<size_t>(c.height), 0);
      float maxAlpha = 0.0f;
      for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
          maxAlpha = std::max(maxAlpha, image.At(x, y)[3]);
          if (!(image.At(x, y)[3] > 0.02f)) continue;
          expected = {std::min(expected.minCol, x), std::max(expected.maxCol, x),
                      std::min(expected.minRow, y), std::max(expected.maxRow, y)};
          covered[static_cast<size_t>(y)] = 1;
        }
      }
      ShapeBounds box;
      const bool found = ShapeBox(image, c.width, c.height, box, SerialRunner());
      EXPECT_EQ(found, expected.maxCol >= 0) << c.width << " x " << c.height << " #" << trial;
      EXPECT_EQ(box.minCol, expected.minCol) << c.width << " x " << c.height << " #" << trial;
      EXPECT_EQ(box.maxCol, expected.maxCol) << c.width << " x " << c.height << " #" << trial;
      EXPECT_EQ(box.minRow, expected.minRow) << c.width << " x " << c.height << " #" << trial;
      EXPECT_EQ(box.maxRow, expected.maxRow) << c.width << " x " << c.height << " #" << trial;
      for (const RowRunner& runner : {SerialRunner(), coretest::ThreadedRunner()}) {
        FloatImage scanned = image;
        const ShapeScan scan = WeightAndScanShape(0, scanned, c.width, c.height, runner);
        EXPECT_EQ(scan.coveredRows, covered) << c.width << " x " << c.height << " #" << trial;
        // Only a shape's largest alpha is read: without a covered pixel the shape is empty.
        if (found) {
          EXPECT_EQ(scan.maxAlpha, maxAlpha) << c.width << " x " << c.height << " #" << trial;
        }
        EXPECT_EQ(scan.box.minCol, expected.minCol) << c.width << " x " << c.height;
        EXPECT_EQ(scan.box.maxRow, expected.maxRow) << c.width << " x " << c.height;
      }
    }
  }
}

TEST(Pipeline, EmptyShapeGivesAnAllZeroOutput) {
  FloatImage faint(16, 16);
  for (size_t i = 3; i < faint.pixels.size(); i += 4) faint.pixels[i] = 0.02f;
  const FloatImage output = Render(PlainSettings(), faint, {1, 2, 3, 4});
  EXPECT_EQ(seen.calls, 0);
  for (float v : output.pixels) ASSERT_EQ(v, 0.0f);
}

TEST(Pipeline, RingHasDifferentInsideAndFilledDistancesDiscEqualOnes) {
  Render(PlainSettings(), coretest::Disc(32, 10.0f));
  EXPECT_EQ(seen.insideDistance.values, seen.filledDistance.values);

  Render(PlainSettings(), coretest::Ring(32, 5.0f, 12.0f));
  const int32_t c = 16;
  // Next to the hole the shape is close to its edge; with the hole filled it is deep inside.
  EXPECT_LE(seen.insideDistance.At(c + 6, c), 4.0f);
  EXPECT_GE(seen.filledDistance.At(c + 6, c), 25.0f);
  EXPECT_GE(seen.filledDistance.At(c, c), 100.0f);  // the hole's centre counts as shape
  EXPECT_EQ(seen.insideDistance.At(c, c), 0.0f);
  EXPECT_EQ(seen.filledDistance.At(0, 0), 0.0f);
}

// A renderer done with the inside distance empties it; the filled distance it still reads stays
// whole, also when (without holes) the two are one plane.
void ReleasingRenderer(const RenderSettings& settings, const StyleContext& context, FloatImage& out,
                       GlowPlanes& glow, ShapeOpacity& opacity, const RowRunner& runner) {
  ReleaseInsideDistance(context);
  GreyRenderer(settings, context, out, glow, opacity, runner);
}

TEST(Pipeline, ARendererReleasesTheInsideDistanceButNeverTheFilledOne) {
  struct Case {
    const char* name;
    FloatImage source;
    bool insideKept;
  };
  const Case cases[] = {{"disc: one plane for both", coretest::Disc(32, 10.0f), true},
                        {"ring: a plane each", coretest::Ring(32, 5.0f, 12.0f), false}};
  for (const Case& c : cases) {
    const FloatImage kept = Render(PlainSettings(), c.source);
    const FloatPlane filled = seen.filledDistance;
    const FloatImage released = Render(PlainSettings(), c.source, {}, &ReleasingRenderer);
    EXPECT_EQ(seen.insideDistance.Holds(32, 32), c.insideKept) << c.name;
    EXPECT_EQ(seen.filledDistance.values, filled.values) << c.name;
    EXPECT_EQ(released.pixels, kept.pixels) << c.name;
  }
}

// Random mazes of opaque pixels (seeded): the filled distance is 0 exactly on the open pixels a
// plain 4-connected flood from the border reaches, and holes are found whenever it leaves one.
TEST(Pipeline, OuterBackgroundMatchesAPlainFloodFill) {
  coretest::Lcg next{12345u};
  for (int trial = 0; trial < 12; ++trial) {
    const int32_t w = 9 + static_cast<int32_t>(next() % 40),
                  h = 7 + static_cast<int32_t>(next() % 30);
    FloatImage image(w, h);
    const uint32_t density = 35 + next() % 30;  // percent of opaque pixels
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (next() % 100 < density) image.At(x, y)[3] = image.At(x, y)[0] = 1.0f;
    image.At(w / 2, h / 2)[3] = 1.0f;  // never an empty shape
    std::vector<uint8_t> outer(static_cast<size_t>(w) * h, 0);
    std::vector<std::pair<int32_t, int32_t>> queue;
    auto visit = [&](int32_t x, int32_t y) {
      if (x < 0 || y < 0 || x >= w || y >= h) return;
      const size_t i = static_cast<size_t>(y) * w + x;
      if (outer[i] || !(image.Alpha(x, y) < 0.5f)) return;
      outer[i] = 1;
      queue.push_back({x, y});
    };
    for (int32_t x = 0; x < w; ++x) visit(x, 0), visit(x, h - 1);
    for (int32_t y = 0; y < h; ++y) visit(0, y), visit(w - 1, y);
    for (size_t q = 0; q < queue.size(); ++q) {
      const auto [x, y] = queue[q];
      visit(x - 1, y), visit(x + 1, y), visit(x, y - 1), visit(x, y + 1);
    }
    bool holes = false;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const bool open = image.Alpha(x, y) < 0.5f;
        const bool reached = outer[static_cast<size_t>(y) * w + x] != 0;
        holes |= open && !reached;
      }
    Render(PlainSettings(), image);
    ASSERT_EQ(seen.calls, 1) << trial;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        ASSERT_EQ(seen.filledDistance.At(x, y) == 0.0f, outer[static_cast<size_t>(y) * w + x] != 0)
            << "trial " << trial << " at " << x << ", " << y;
    EXPECT_EQ(holes, seen.insideDistance.values != seen.filledDistance.values) << trial;
  }
}

TEST(Pipeline, ShapeFrameHandedToTheRenderer) {
  const FloatImage bar = coretest::ShapeImage(
      30, 20, [](float x, float y) { return x > 5 && x < 25 && y > 8 && y < 15; });
  FloatImage output(30, 20);
  seen = Seen{};
  FrameGeometry geometry;
  geometry.time = 2.5;
  geometry.resolutionScale = 0.0f;  // unknown scale reads as full resolution
  geometry.originX = 100.0f;
  geometry.originY = -7.0f;
  RenderPipelineWith(&GreyRenderer, PlainSettings(), geometry, bar, 30, 20, output, SerialRunner(),
                     {});
  const StyleContext& c = seen.context;
  EXPECT_EQ(c.width, 30);
  EXPECT_EQ(c.height, 20);
  EXPECT_EQ(c.shapeWidth, 20.0f);  // columns 5 .. 24
  EXPECT_EQ(c.shapeHeight, 7.0f);  // rows 8 .. 14
  EXPECT_EQ(c.centreX, 15.0f);
  EXPECT_EQ(c.centreY, 11.5f);
  EXPECT_EQ(c.resolutionScale, 1.0f);
  EXPECT_EQ(c.extent, 8.0f);
  EXPECT_EQ(c.strokeSize, 4.0f);  // half of 7 rows, to the first transparent row
  EXPECT_EQ(c.originX, 100.0f);
  EXPECT_EQ(c.originY, -7.0f);
  EXPECT_EQ(c.time, 2.5);
  EXPECT_EQ(c.extrusion, nullptr);
}

// The renderer shades into the shape image itself: readying its planes clears the colour the
// shape brought (a disc of colour (0.3, 0.5, 0.7)) and keeps the shape's alpha, the one the
// composite later reads.
TEST(Pipeline, TheRendererShadesIntoTheShapeImage) {
  static bool shapeIsOut;
  static FloatImage readied;
  const StyleRenderFunc probe = [](const RenderSettings&, const StyleContext& context,
                                   FloatImage& out, GlowPlanes& glow, ShapeOpacity& opacity,
                                   const RowRunner& runner) {
    shapeIsOut = context.source == &out;
    SizeStylePlanes(out, glow, opacity, context.width, context.height, runner);
    readied = out;
  };
  const FloatImage disc = coretest::Disc(20, 6.0f, 0.3f, 0.5f, 0.7f);
  Render(PlainSettings(), disc, {}, probe);
  EXPECT_TRUE(shapeIsOut);
  ASSERT_TRUE(readied.Holds(20, 20));
  ASSERT_GT(disc.Alpha(10, 10), 0.0f);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const float* p = readied.At(x, y);
      ASSERT_EQ(p[0] + p[1] + p[2], 0.0f) << x << ", " << y;
      ASSERT_EQ(p[3], disc.Alpha(x, y)) << x << ", " << y;
    }
}

TEST(Pipeline, ZeroMarginsWriteStraightIntoTheOutput) {
  const FloatImage disc = coretest::Disc(20, 6.0f);
  FloatImage output(20, 20);
  for (float& v : output.pixels) v = 5.0f;  // stale content is cleared
  seen = Seen{};
  RenderPipelineWith(&GreyRenderer, PlainSettings(), FrameGeometry{}, disc, 20, 20, output,
                     SerialRunner(), {});
  EXPECT_EQ(seen.outData, output.data());
  EXPECT_EQ(output.At(0, 0)[3], 0.0f);
  // Bloom 0: only the shape, its alpha times the renderer's opacity, colour 0.6 encoded.
  EXPECT_NEAR(output.At(14, 10)[3], 1.0f, 1e-6f);
  EXPECT_NEAR(output.At(14, 10)[0], 0.7977f, 1e-4f);
  EXPECT_NEAR(output.At(6, 10)[3], 0.5f, 1e-6f);
  EXPECT_NEAR(output.At(6, 10)[1], 0.7977f * 0.5f, 1e-4f);
}

TEST(Pipeline, MarginsPlaceTheResultInsideALargerOutput) {
  const FloatImage disc = coretest::Disc(20, 6.0f);
  const FloatImage plain = Render(PlainSettings(), disc);
  const OutputMargins margins{3, 1, 5, 2};
  const FloatImage framed = Render(PlainSettings(), disc, margins);
  EXPECT_NE(seen.outData, framed.data());
  EXPECT_EQ(seen.outWidth, 20);
  EXPECT_EQ(seen.outHeight, 20);
  ASSERT_EQ(framed.width, 28);
  ASSERT_EQ(framed.height, 23);
  for (int32_t y = 0; y < framed.height; ++y)
    for (int32_t x = 0; x < framed.width; ++x)
      for (int c = 0; c < 4; ++c) {
        const bool inside = x >= 3 && x < 23 && y >= 1 && y < 21;
        const float expected = inside ? plain.At(x - 3, y - 1)[c] : 0.0f;
        ASSERT_EQ(framed.At(x, y)[c], expected) << x << "," << y;
      }
}

TEST(Pipeline, WithoutARendererTheShapeIsUnshaded) {
  const FloatImage disc = coretest::Disc(20, 6.0f, 0.3f, 0.9f, 0.1f);
  const FloatImage output = Render(PlainSettings(), disc, {}, nullptr);
  EXPECT_EQ(output.At(10, 10)[3], 1.0f);
  EXPECT_EQ(output.At(10, 10)[0], 0.0f);
  EXPECT_EQ(output.At(0, 0)[3], 0.0f);
}

TEST(Pipeline, BadSizesNeverTouchMemoryOutOfBounds) {
  const FloatImage disc = coretest::Disc(12, 4.0f);
  FloatImage output(3, 3);
  for (float& v : output.pixels) v = 7.0f;
  RenderPipelineWith(&GreyRenderer, PlainSettings(), FrameGeometry{}, disc, 0, 12, output,
                     SerialRunner(), {});
  EXPECT_EQ(output.At(0, 0)[0], 7.0f);  // W < 1: untouched
  // A source that is not W x H renders nothing into a correctly sized output.
  RenderPipelineWith(&GreyRenderer, PlainSettings(), FrameGeometry{}, disc, 14, 12, output,
                     SerialRunner(), {});
  ASSERT_EQ(output.width, 14);
  ASSERT_EQ(output.height, 12);
  for (float v : output.pixels) ASSERT_EQ(v, 0.0f);
  // Negative margins count as none.
  RenderPipelineWith(&GreyRenderer, PlainSettings(), FrameGeometry{}, disc, 12, 12, output,
                     SerialRunner(), {-4, 0, -1, 0});
  EXPECT_EQ(output.width, 12);
  EXPECT_EQ(output.At(6, 6)[3], 1.0f);
}

TEST(Pipeline, SameOnOneAndFifteenThreads) {
  RenderSettings settings = PlainSettings(2);
  settings.Bloom = 1.0f;
  settings.BloomSize = 40.0f;
  const FloatImage ring = coretest::Ring(60, 6.0f, 16.0f);
  coretest::ExpectSameOnOneAndFifteenThreads(
      [&](const RowRunner& runner) {
        FloatImage output(64, 61);
        RenderPipelineWith(&GreyRenderer, settings, FrameGeometry{}, ring, 60, 60, output, runner,
                           {1, 0, 3, 1});
        return output.pixels;
      },
      "pipeline");
}

}  // namespace
}  // namespace lustrovia
