#include "render/look/shape_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "render/core/clamp.h"
#include "render/core/gaussian_blur.h"
#include "support/frame_fixture.h"
#include "support/seeded_random.h"

namespace lustrovia {
namespace {

TEST(ShapeScalars, BevelWidthBounds) {
  struct Case {
    const char* name;
    float bevelPercent, lineSpan, strokeSize, resolutionScale, expected;
  };
  const Case kCases[] = {
      {"percent of the line span", 10.0f, 50.0f, 20.0f, 1.0f, 5.0f},
      {"zero width keeps 1.1 pixels", 0.0f, 50.0f, 20.0f, 1.0f, 1.1f},
      {"negative width keeps 1.1 pixels", -5.0f, 50.0f, 20.0f, 1.0f, 1.1f},
      {"lower bound follows the resolution", 0.0f, 50.0f, 20.0f, 0.5f, 0.55f},
      {"thin strokes cap the bevel", 50.0f, 50.0f, 2.0f, 1.0f, 1.7f},
      {"the cap wins when the bounds cross", 0.0f, 50.0f, 1.0f, 1.0f, 0.85f},
  };
  const FloatImage empty;
  for (const Case& c : kCases) {
    RenderSettings settings = MetalDefaults();
    settings.BevelWidth = c.bevelPercent;
    const ShapeScalars s =
        ComputeShapeScalars(settings, c.lineSpan, c.strokeSize, c.resolutionScale, empty);
    EXPECT_NEAR(s.bevelWidth, c.expected, 1e-5f) << c.name;
    EXPECT_NEAR(s.edgeSigma, 0.54f * c.expected, 1e-5f) << c.name;
  }
}

TEST(ShapeScalars, ShoulderAndAlphaScale) {
  struct Case {
    const char* name;
    float shoulder, maxAlpha;
    float width, slope, twenty, alphaScale;
  };
  // lineSpan 100: the shoulder width is (min(shoulder, 1) + 1) x 8.5 pixels.
  const Case kCases[] = {
      {"no shoulder", 0.0f, 1.0f, 8.5f, 0.0f, 0.0f, 1.0f},
      {"half", 0.5f, 0.5f, 12.75f, 0.1063f, 10.0f, 2.0f},
      {"past full keeps the width", 1.5f, 0.25f, 17.0f, 0.3189f, 30.0f, 4.0f},
      {"clamped above", 3.0f, 0.0f, 17.0f, 0.3189f, 30.0f, 1.0f},
      {"clamped below, faint image", -1.0f, 0.00005f, 8.5f, 0.0f, 0.0f, 1.0f},
  };
  for (const Case& c : kCases) {
    RenderSettings settings = MetalDefaults();
    settings.Shoulder = c.shoulder;
    FloatImage image(2, 1);
    image.At(1, 0)[3] = c.maxAlpha;
    const ShapeScalars s = ComputeShapeScalars(settings, 100.0f, 50.0f, 1.0f, image);
    EXPECT_NEAR(s.shoulderWidth, c.width, 1e-4f) << c.name;
    EXPECT_NEAR(s.shoulderSlope, c.slope, 1e-5f) << c.name;
    EXPECT_NEAR(s.shoulderTwenty, c.twenty, 1e-5f) << c.name;
    EXPECT_FLOAT_EQ(s.maxAlpha, c.maxAlpha) << c.name;
    EXPECT_FLOAT_EQ(s.alphaScale, c.alphaScale) << c.name;
  }
}

TEST(EdgeOffset, ReadsTheTableLinearly) {
  std::vector<float> table;
  EdgeOffsetTable(table, 2.0f);
  const int32_t n = static_cast<int32_t>(table.size());
  EXPECT_FLOAT_EQ(EdgeOffsetAt(table.data(), n, 0.0f), table[0]);
  EXPECT_FLOAT_EQ(EdgeOffsetAt(table.data(), n, 1.0f), table[4095]);
  const float between = EdgeOffsetAt(table.data(), n, 100.5f / 4095.0f);
  EXPECT_NEAR(between, 0.5f * (table[100] + table[101]), 1e-4f);
  // Coverage outside the table's range reads its ends; one that is not a number reads as 0.
  struct Case {
    const char* name;
    float coverage;
    float expected;
  };
  const Case kCases[] = {
      {"not a number", std::numeric_limits<float>::quiet_NaN(), table[0]},
      {"below 0", -3.0f, table[0]},
      {"minus infinity", -std::numeric_limits<float>::infinity(), table[0]},
      {"above 1", 2.5f, table[4095]},
      {"infinity", std::numeric_limits<float>::infinity(), table[4095]},
  };
  for (const Case& c : kCases)
    EXPECT_FLOAT_EQ(EdgeOffsetAt(table.data(), n, c.coverage), c.expected) << c.name;
}

// A 32-bit layer can carry colours that are not numbers; weighting alpha by luminance turns them
// into an alpha that is not a number, and the blurred ramp spreads it along its rows and columns.
// The candidates read the edge offsets of such a ramp without leaving the table.
TEST(ThinStrokeMask, ARampThatIsNotANumberStaysInsideTheTable) {
  const float edgeSigma = 1.0f;
  std::vector<float> table;
  EdgeOffsetTable(table, edgeSigma);
  FloatImage source(12, 6);
  testing::PaintBar(source, 1, 2, 11, 3, 0.1f);  // a 10-pixel faint line
  const FloatPlane ramp(12, 6, std::numeric_limits<float>::quiet_NaN());
  const std::vector<uint8_t> mask = ThinStrokeMask(source, ramp, table, edgeSigma);
  // Read as coverage 0, every pixel of the line is a candidate, so the long line is masked.
  EXPECT_EQ(mask[2 * 12 + 5], 1);
}

// A faint hair line never survives the blur, so all of it is a candidate; whether it is masked
// depends only on its length.
TEST(ThinStrokeMask, LongHairLinesAreMaskedWithAMargin) {
  const float edgeSigma = 1.0f;  // components longer than 6.5 pixels count
  FloatImage source(40, 20);
  testing::PaintBar(source, 5, 5, 25, 6, 0.1f);     // 20 pixels long
  testing::PaintBar(source, 30, 12, 35, 13, 0.1f);  // 5 pixels long
  testing::PaintBar(source, 5, 15, 6, 19, 0.1f);    // 4 pixels tall
  const FloatPlane ramp(40, 20, 0.0f);
  std::vector<float> table;
  EdgeOffsetTable(table, edgeSigma);
  const std::vector<uint8_t> mask = ThinStrokeMask(source, ramp, table, edgeSigma);
  auto at = [&](int x, int y) { return mask[static_cast<size_t>(y) * 40 + x]; };

  struct Case {
    const char* name;
    int x, y;
    uint8_t expected;
  };
  const Case kCases[] = {
      {"on the long line", 15, 5, 1},           {"two rows above it", 15, 3, 1},
      {"three rows above it", 15, 2, 0},        {"two columns past its end", 26, 7, 1},
      {"three columns past its end", 27, 5, 0}, {"on the short line", 32, 12, 0},
      {"on the short upright", 5, 17, 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(at(c.x, c.y), c.expected) << c.name;
}

// With a ramp of 0 every pixel with alpha is a candidate, so on random blots the mask must be
// that of a plain pixel-by-pixel flood fill: 4-connected regions, their box's longer side
// against the reach, and a 5 x 5 square around every pixel of a long region.
TEST(ThinStrokeMask, RandomBlotsMatchAPixelFloodFill) {
  const float edgeSigma = 1.0f;
  const int32_t longest = 6;  // extents above 6.5 pixels count
  std::vector<float> table;
  EdgeOffsetTable(table, edgeSigma);
  const int32_t w = 53, h = 41;
  const FloatPlane ramp(w, h, 0.0f);
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    testsupport::Lcg next{seed};
    FloatImage source(w, h);
    // Short strokes in both directions, some joining into longer shapes.
    for (int k = 0; k < 60; ++k) {
      const int32_t x = static_cast<int32_t>(next() % w), y = static_cast<int32_t>(next() % h);
      const int32_t length = 1 + static_cast<int32_t>(next() % 5);
      const bool across = next() % 2;
      for (int32_t i = 0; i < length; ++i) {
        const int32_t px = across ? std::min(x + i, w - 1) : x,
                      py = across ? y : std::min(y + i, h - 1);
        source.At(px, py)[3] = 0.5f;
      }
    }
    std::vector<uint8_t> expected(static_cast<size_t>(w) * h, 0), seen(expected.size(), 0);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        if (seen[y * w + x] || !(source.At(x, y)[3] > 0.0f)) continue;
        std::vector<std::pair<int32_t, int32_t>> region{{x, y}}, stack{{x, y}};
        seen[y * w + x] = 1;
        int32_t x0 = x, x1 = x, y0 = y, y1 = y;
        while (!stack.empty()) {
          const auto [px, py] = stack.back();
          stack.pop_back();
          const std::pair<int32_t, int32_t> steps[4] = {
              {px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
          for (const auto& [qx, qy] : steps) {
            if (qx < 0 || qy < 0 || qx >= w || qy >= h || seen[qy * w + qx]) continue;
            if (!(source.At(qx, qy)[3] > 0.0f)) continue;
            seen[qy * w + qx] = 1;
            stack.push_back({qx, qy});
            region.push_back({qx, qy});
            x0 = std::min(x0, qx), x1 = std::max(x1, qx), y0 = std::min(y0, qy),
            y1 = std::max(y1, qy);
          }
        }
        if (std::max(x1 - x0, y1 - y0) <= longest) continue;
        for (const auto& [px, py] : region)
          for (int32_t qy = std::max(py - 2, 0); qy <= std::min(py + 2, h - 1); ++qy)
            for (int32_t qx = std::max(px - 2, 0); qx <= std::min(px + 2, w - 1); ++qx)
              expected[qy * w + qx] = 1;
      }
    }
    EXPECT_EQ(ThinStrokeMask(source, ramp, table, edgeSigma), expected) << "seed " << seed;
  }
}

TEST(ThinStrokeMask, TransparentAndSolidPixelsAreNeverCandidates) {
  const float edgeSigma = 1.0f;
  std::vector<float> table;
  EdgeOffsetTable(table, edgeSigma);
  // A long line of alpha 0 with a ramp of 0: not a candidate, so no mask.
  FloatImage clear(30, 10);
  const FloatPlane zeroRamp(30, 10, 0.0f);
  for (uint8_t m : ThinStrokeMask(clear, zeroRamp, table, edgeSigma)) EXPECT_EQ(m, 0);
  // A long solid bar whose ramp is full: its offsets are inside the edge.
  FloatImage solid(30, 10);
  testing::PaintBar(solid, 2, 2, 28, 8);
  const FloatPlane fullRamp(30, 10, 1.0f);
  for (uint8_t m : ThinStrokeMask(solid, fullRamp, table, edgeSigma)) EXPECT_EQ(m, 0);
}

TEST(RowThickness, SmoothstepOfTheShorterRun) {
  // One row, a run of 21 filled pixels between gaps; strokeSize 10 puts v = 0.5 at run 11.
  FloatPlane filled(25, 1, 0.0f);
  for (int x = 2; x < 23; ++x) filled.At(x, 0) = 1.0f;
  FloatPlane thickness(25, 1);
  RowThicknessRows(filled, 10.0f, thickness);
  EXPECT_EQ(thickness.At(0, 0), 0.0f) << "outside the run";
  EXPECT_EQ(thickness.At(24, 0), 0.0f) << "outside the run";
  EXPECT_NEAR(thickness.At(12, 0), 0.5f, 1e-6f) << "middle of the run";
  EXPECT_FLOAT_EQ(thickness.At(5, 0), thickness.At(19, 0)) << "symmetric";
  for (int x = 3; x <= 12; ++x) EXPECT_GT(thickness.At(x, 0), thickness.At(x - 1, 0)) << x;
  // A run of at least 2.2 strokes is fully thick in its middle.
  RowThicknessRows(filled, 4.0f, thickness);
  EXPECT_FLOAT_EQ(thickness.At(12, 0), 1.0f);
}

TEST(RowThickness, EightAtATimeGivesTheOnePixelBits) {
  // Rows of random runs at widths of whole and part blocks of eight, against the one-pixel
  // expression of each pixel's shorter run: the bits must agree, tails included. The first row
  // is filled all the way (its runs cross every block), the second has a lone gap every 23
  // pixels (gaps on several lanes of a block, with long runs on both sides, so each run decides
  // the shorter one somewhere), and the last has gaps that are not numbers.
  struct Case {
    int32_t width;
    float strokeSize;
  };
  const Case cases[] = {{1, 1.0f}, {7, 3.3f}, {8, 10.0f}, {13, 0.7f}, {64, 2.5f}, {101, 47.0f}};
  testsupport::Lcg next{11u};
  for (const Case& c : cases) {
    FloatPlane filled(c.width, 3, 0.0f);
    for (float& v : filled.values) v = next() % 5 != 0 ? 1.0f : 0.0f;
    for (int32_t x = 0; x < c.width; ++x) {
      filled.At(x, 0) = 1.0f;
      filled.At(x, 1) = x % 23 == 0 ? 0.0f : 1.0f;
      if (filled.At(x, 2) == 0.0f && next() % 2) filled.At(x, 2) = NAN;
    }
    FloatPlane thickness(c.width, 3);
    RowThicknessRows(filled, c.strokeSize, thickness);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        int32_t left = 0, right = 0;
        while (x - left >= 0 && filled.At(x - left, y) > 0.0f) ++left;
        while (x + right < c.width && filled.At(x + right, y) > 0.0f) ++right;
        const float shorter = static_cast<float>(std::min(left, right));
        const float v = Clamp(shorter / c.strokeSize * 0.45454544f, 0.0f, 1.0f);
        ASSERT_EQ(thickness.At(x, y), (3.0f - 2.0f * v) * (v * v))
            << c.width << " wide, pixel " << x << ", row " << y;
      }
    }
  }
}

TEST(RemapSlope, EasesSlopesIntoTheShoulderRange) {
  struct Case {
    float s, twenty, expected, tolerance;
  };
  const Case kCases[] = {
      // At shoulderTwenty 1 the remap is clamp(s, 0.05, 0.4).
      {0.0f, 1.0f, 0.05f, 2e-5f},
      {0.1f, 1.0f, 0.1f, 2e-5f},
      {0.25f, 1.0f, 0.25f, 2e-5f},
      {0.35f, 1.0f, 0.35f, 2e-5f},
      {0.9f, 1.0f, 0.4f, 2e-5f},
      // A very small shoulder sends every slope close to 0.4.
      {0.0f, 1e-6f, 0.4f, 1e-3f},
      {0.2f, 1e-6f, 0.4f, 1e-3f},
  };
  for (const Case& c : kCases)
    EXPECT_NEAR(RemapSlope(c.s, c.twenty), c.expected, c.tolerance) << c.s << " at " << c.twenty;
}

TEST(ThinThicknessMean, AveragesOpaqueThinPixels) {
  struct Pixel {
    float alpha, raw, thickness;
  };
  struct Case {
    const char* name;
    std::vector<Pixel> pixels;
    float expected;
  };
  const Case kCases[] = {
      {"none thin", {{1.0f, 0.06f, 0.3f}, {1.0f, 0.5f, 0.4f}}, 0.0f},
      {"raw zero excluded", {{1.0f, 0.0f, 0.3f}, {1.0f, 0.03f, 0.5f}}, 0.5f},
      {"faint pixels excluded", {{1.0f, 0.01f, 0.2f}, {0.49f, 0.01f, 0.9f}}, 0.2f},
      {"half of the peak counts", {{1.0f, 0.01f, 0.2f}, {0.5f, 0.02f, 0.4f}}, 0.3f},
      {"empty", {}, 0.0f},
  };
  for (const Case& c : kCases) {
    const int32_t n = static_cast<int32_t>(c.pixels.size());
    FloatImage source(n, 1);
    FloatPlane raw(n, 1), thickness(n, 1);
    float maxAlpha = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
      source.At(i, 0)[3] = c.pixels[i].alpha;
      raw.At(i, 0) = c.pixels[i].raw;
      thickness.At(i, 0) = c.pixels[i].thickness;
      maxAlpha = std::max(maxAlpha, c.pixels[i].alpha);
    }
    EXPECT_NEAR(ThinThicknessMean(source, maxAlpha, thickness, raw), c.expected, 1e-6f) << c.name;
  }
}

ShapeMaps MapsFor(const testing::CapturedFrame& frame, float shoulder) {
  RenderSettings settings = MetalDefaults();
  settings.Shoulder = shoulder;
  const StyleContext& c = frame.context;
  const ShapeScalars s = ComputeShapeScalars(settings, std::min(7.3f * c.strokeSize, c.extent),
                                             c.strokeSize, c.resolutionScale, *c.source);
  return BuildShapeMaps(c, s, testing::SerialRunner());
}

TEST(ShapeMaps, ThinMeanPicksTheSamePixelsAsThePixelByPixelTest) {
  // The maps pick thin pixels eight at a time while making the row thickness; the mean must be
  // the one ThinThicknessMean gives from each pixel's own test, at widths of whole and part
  // blocks of eight.
  for (const int32_t size : {29, 40, 45}) {
    FloatImage image(size, size);
    testing::PaintRing(image, size / 2, size / 2, 3, size / 2 - 4);
    const testing::CapturedFrame frame = testing::CaptureFrame(image);
    ASSERT_TRUE(frame.captured) << size;
    const StyleContext& c = frame.context;
    const ShapeScalars s =
        ComputeShapeScalars(MetalDefaults(), std::min(7.3f * c.strokeSize, c.extent), c.strokeSize,
                            c.resolutionScale, *c.source);
    const ShapeMaps maps = BuildShapeMaps(c, s, testing::SerialRunner());
    FloatPlane raw(size, size);
    RowThicknessRows(frame.filledDistance, c.strokeSize, raw);
    const float expected = ThinThicknessMean(*c.source, s.maxAlpha, maps.rowThickness, raw);
    EXPECT_GT(expected, 0.0f) << size;
    EXPECT_EQ(maps.thinThicknessMean, expected) << size;
  }
}

TEST(ShapeMaps, NoShoulderMeansAFlatSurface) {
  FloatImage image(40, 40);
  testing::PaintDisc(image, 20, 20, 12);
  const testing::CapturedFrame frame = testing::CaptureFrame(image);
  ASSERT_TRUE(frame.captured);
  const ShapeMaps maps = MapsFor(frame, 0.0f);
  for (float v : maps.bevelHeight.values) EXPECT_EQ(v, 0.0f);
  for (float v : maps.bevelSlope.values) EXPECT_EQ(v, 0.0f);
  // With a shoulder the surface rises towards the middle and has a slope.
  const ShapeMaps shaped = MapsFor(frame, 0.52f);
  EXPECT_GT(shaped.bevelHeight.At(20, 20), shaped.bevelHeight.At(9, 20));
  float steepest = 0.0f;
  for (float v : shaped.bevelSlope.values) steepest = std::max(steepest, v);
  EXPECT_GT(steepest, 0.05f);
}

TEST(ShapeMaps, RingThicknessSpansTheHoleWhileTheBevelFollowsTheOutline) {
  FloatImage ring(48, 48);
  testing::PaintRing(ring, 24, 24, 8, 18);
  FloatImage disc(48, 48);
  testing::PaintDisc(disc, 24, 24, 18);
  const testing::CapturedFrame ringFrame = testing::CaptureFrame(ring);
  const testing::CapturedFrame discFrame = testing::CaptureFrame(disc);
  const ShapeMaps ringMaps = MapsFor(ringFrame, 0.52f);
  const ShapeMaps discMaps = MapsFor(discFrame, 0.52f);
  // The hole's centre is measured as part of the filled shape: the run across it spans the
  // whole ring, far thicker than a run inside the ring's body.
  FloatPlane raw(48, 48);
  RowThicknessRows(ringFrame.filledDistance, ringFrame.context.strokeSize, raw);
  EXPECT_FLOAT_EQ(raw.At(24, 24), 1.0f);
  EXPECT_LT(raw.At(24 + 13, 24), 0.9f);
  // ...but the surface there lies below the outline, and the ring's body is higher.
  EXPECT_LT(ringMaps.bevelHeight.At(24, 24), ringMaps.bevelHeight.At(24 + 13, 24));
  EXPECT_GT(discMaps.bevelHeight.At(24, 24), ringMaps.bevelHeight.At(24, 24));
  // The outside distance is 0 on the shape and grows into the hole.
  EXPECT_EQ(ringMaps.outsideDistance.At(24 + 13, 24), 0.0f);
  EXPECT_GT(ringMaps.outsideDistance.At(24, 24), 25.0f);
}

// The 3D walls' alpha ramp, made again after the bloom, is the maps' ramp bit for bit: for an
// edge sigma that blurs a little, one that blurs far, and one too small to blur, on one thread and
// on fifteen (where the maps blur it in strips, in a sequence with their other planes).
TEST(ShapeMaps, AlphaRampAloneIsTheMapsRamp) {
  FloatImage image(40, 150);
  testing::PaintTextBlocks(image, 2, 6, 12);
  const testing::CapturedFrame frame = testing::CaptureFrame(image);
  const StyleContext& c = frame.context;
  const ShapeScalars base =
      ComputeShapeScalars(MetalDefaults(), std::min(7.3f * c.strokeSize, c.extent), c.strokeSize,
                          c.resolutionScale, *c.source);
  const float kSigmas[] = {base.edgeSigma, 4.5f, 0.2f};
  const RowRunner runners[] = {testing::SerialRunner(), testing::ThreadPoolSuite<15>::Runner()};
  for (const float sigma : kSigmas) {
    ShapeScalars s = base;
    s.edgeSigma = sigma;
    for (const RowRunner& runner : runners) {
      const ShapeMaps maps = BuildShapeMaps(c, s, runner);
      const FloatPlane ramp = AlphaRamp(*c.source, s.alphaScale, s.edgeSigma, runner);
      EXPECT_EQ(ramp.width, c.width) << sigma;
      EXPECT_EQ(ramp.height, c.height) << sigma;
      EXPECT_EQ(ramp.values, maps.alphaRamp.values) << sigma;
    }
  }
}

TEST(ShapeMaps, SameResultOnOneAndManyThreads) {
  FloatImage image(37, 29);
  testing::PaintTextBlocks(image, 3, 2, 10);
  const testing::CapturedFrame frame = testing::CaptureFrame(image);
  RenderSettings settings = MetalDefaults();
  const StyleContext& c = frame.context;
  const ShapeScalars s = ComputeShapeScalars(settings, std::min(7.3f * c.strokeSize, c.extent),
                                             c.strokeSize, c.resolutionScale, *c.source);
  const ShapeMaps one = BuildShapeMaps(c, s, testing::SerialRunner());
  const ShapeMaps many = BuildShapeMaps(c, s, testing::ThreadPoolSuite<15>::Runner());
  EXPECT_EQ(one.alphaRamp.values, many.alphaRamp.values);
  EXPECT_EQ(one.bevelHeight.values, many.bevelHeight.values);
  EXPECT_EQ(one.rowThickness.values, many.rowThickness.values);
  EXPECT_EQ(one.bevelSlope.values, many.bevelSlope.values);
  EXPECT_EQ(one.outsideDistance.values, many.outsideDistance.values);
  EXPECT_EQ(one.thinStrokeMask, many.thinStrokeMask);
  EXPECT_EQ(one.thinThicknessMean, many.thinThicknessMean);
  const RowRunner threads = testing::ThreadPoolSuite<15>::Runner();
  const ShapeScalars threaded =
      ComputeShapeScalars(settings, std::min(7.3f * c.strokeSize, c.extent), c.strokeSize,
                          c.resolutionScale, *c.source, &threads);
  EXPECT_EQ(threaded.maxAlpha, s.maxAlpha);
  EXPECT_GT(s.maxAlpha, 0.0f);
}

}  // namespace
}  // namespace lustrovia
