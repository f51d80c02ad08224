#include "render/core/distance_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "core_test_support.h"

namespace lustrovia {
namespace {

using coretest::SerialRunner;

// The definition itself: the minimum over every pixel of value + squared distance.
FloatPlane BruteForce(const FloatPlane& input) {
  FloatPlane out(input.width, input.height);
  for (int32_t y = 0; y < input.height; ++y) {
    for (int32_t x = 0; x < input.width; ++x) {
      double best = std::numeric_limits<double>::infinity();
      for (int32_t qy = 0; qy < input.height; ++qy) {
        for (int32_t qx = 0; qx < input.width; ++qx) {
          const double dx = x - qx, dy = y - qy;
          best = std::min(best, static_cast<double>(input.At(qx, qy)) + dx * dx + dy * dy);
        }
      }
      out.At(x, y) = static_cast<float>(best);
    }
  }
  return out;
}

TEST(SquaredDistanceTransform, MatchesBruteForceOnRandomPlanes) {
  std::mt19937 random(1234);
  struct Case {
    int32_t width, height;
    float seedShare;
    bool offsets;
  };
  const Case cases[] = {{1, 1, 1.0f, false},   {1, 9, 0.3f, false},   {9, 1, 0.3f, false},
                        {17, 5, 0.05f, false}, {23, 19, 0.02f, true}, {33, 18, 0.1f, true},
                        {16, 16, 0.5f, true}};
  for (const Case& c : cases) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    FloatPlane plane(c.width, c.height, kNoSeed);
    for (float& v : plane.values) {
      if (unit(random) < c.seedShare) v = c.offsets ? std::floor(unit(random) * 40.0f) : 0.0f;
    }
    const FloatPlane expected = BruteForce(plane);
    SquaredDistanceTransform(plane, c.width, c.height, SerialRunner());
    for (size_t i = 0; i < plane.size(); ++i) {
      ASSERT_EQ(plane.values[i], expected.values[i]) << c.width << "x" << c.height << " at " << i;
    }
  }
}

TEST(SquaredDistanceTransform, SingleSeedAndNoSeed) {
  FloatPlane plane(5, 5, kNoSeed);
  plane.At(2, 2) = 0.0f;
  SquaredDistanceTransform(plane, 5, 5, SerialRunner());
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x)
      EXPECT_EQ(plane.At(x, y), static_cast<float>((x - 2) * (x - 2) + (y - 2) * (y - 2)));

  FloatPlane empty(7, 4, kNoSeed);
  SquaredDistanceTransform(empty, 7, 4, SerialRunner());
  for (float v : empty.values) EXPECT_GE(v, kNoSeed);
}

TEST(SquaredDistanceTransform, ImpossibleSizesAndExtremeValuesStayInBounds) {
  // One seed, which any transform that ran would spread to its neighbours.
  FloatPlane plane(4, 4, 3.0f);
  plane.At(0, 0) = 0.0f;
  SquaredDistanceTransform(plane, 0, 4, SerialRunner());
  SquaredDistanceTransform(plane, 4, -1, SerialRunner());
  SquaredDistanceTransform(plane, 5, 4, SerialRunner());  // larger than the plane
  SquaredDistanceTransform(plane, 2, 8, SerialRunner());  // as many values, the wrong width
  for (size_t i = 0; i < plane.values.size(); ++i)
    EXPECT_EQ(plane.values[i], i == 0 ? 0.0f : 3.0f) << i;

  // A huge value next to a seed pushes a boundary below the envelope's lower end.
  const float line[3] = {3e38f, 0.0f, 3e38f};
  float result[3];
  int32_t v[3];
  double z[4];
  DistanceTransformLine(line, 3, result, v, z);
  EXPECT_EQ(result[0], 1.0f);
  EXPECT_EQ(result[1], 0.0f);
  EXPECT_EQ(result[2], 1.0f);
}

TEST(SquaredDistanceTransform, SameOnOneAndFifteenThreads) {
  // Wider and taller than several 16-line jobs, with odd remainders.
  const FloatImage ring = coretest::Ring(53, 8.0f, 20.0f);
  coretest::ExpectSameOnOneAndFifteenThreads(
      [&](const RowRunner& runner) {
        FloatPlane plane(53, 53);
        for (int32_t i = 0; i < 53 * 53; ++i)
          plane.values[i] = ring.pixels[i * 4 + 3] < 0.5f ? 0.0f : kNoSeed;
        SquaredDistanceTransform(plane, 53, 53, runner);
        return plane.values;
      },
      "distance transform");
}

TEST(SquaredDistanceTransforms, EachPlaneAsOnItsOwnAndAWrongSizeUntouched) {
  // Two planes of different seeds (a ring's inside and its outside) at once on fifteen threads,
  // with a plane of another size among them, against each alone on one thread.
  const FloatImage ring = coretest::Ring(53, 8.0f, 20.0f);
  FloatPlane inside(53, 53), outside(53, 53), other(7, 7, 5.0f);
  for (int32_t i = 0; i < 53 * 53; ++i) {
    const bool in = ring.pixels[i * 4 + 3] >= 0.5f;
    inside.values[i] = in ? kNoSeed : 0.0f;
    outside.values[i] = in ? 0.0f : kNoSeed;
  }
  FloatPlane insideAlone = inside, outsideAlone = outside;
  SquaredDistanceTransform(insideAlone, 53, 53, SerialRunner());
  SquaredDistanceTransform(outsideAlone, 53, 53, SerialRunner());
  FloatPlane* const planes[3] = {&inside, &other, &outside};
  SquaredDistanceTransforms(planes, 3, 53, 53, coretest::ThreadedRunner());
  EXPECT_EQ(inside.values, insideAlone.values);
  EXPECT_EQ(outside.values, outsideAlone.values);
  EXPECT_EQ(other.values, FloatPlane(7, 7, 5.0f).values);
}

FloatPlane InsideDistance(const FloatImage& shape) {
  FloatPlane plane(shape.width, shape.height);
  for (size_t i = 0; i < plane.size(); ++i)
    plane.values[i] = shape.pixels[i * 4 + 3] < 0.5f ? 0.0f : kNoSeed;
  SquaredDistanceTransform(plane, shape.width, shape.height, SerialRunner());
  return plane;
}

TEST(StrokeSize, FollowsTheShapesHalfWidth) {
  struct Case {
    const char* name;
    FloatImage shape;
    float expected, tolerance;
  };
  const Case cases[] = {
      {"disc of radius 10", coretest::Disc(32, 10.0f), 10.0f, 0.6f},
      {"bar 7 pixels thick",
       coretest::ShapeImage(48, 20, [](float, float y) { return y > 6 && y < 13; }), 4.0f, 0.0f},
      {"hair-thin line",
       coretest::ShapeImage(20, 20, [](float x, float) { return x > 9 && x < 10; }), 1.0f, 0.0f},
      {"no shape", FloatImage(8, 8), 1.0f, 0.0f},
      // A short bar 7 rows thick above a long bar 3 rows thick: both middle rows are plateaus
      // (equal neighbours left and right), and they are the ridge. The long bar's many e = 4
      // pixels hold the median, so S = 2, not the thick bar's peak of 4.
      {"plateaus of two bars",
       coretest::ShapeImage(64, 24,
                            [](float x, float y) {
                              return (x > 4 && x < 20 && y > 3 && y < 10) ||
                                     (x > 4 && x < 60 && y > 14 && y < 17);
                            }),
       2.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const FloatPlane inside = InsideDistance(c.shape);
    EXPECT_NEAR(StrokeSize(inside, c.shape, c.shape.width, c.shape.height), c.expected, c.tolerance)
        << c.name;
  }
}

// The stroke size from rows scanned eight columns at a time is the one a pixel-by-pixel scan
// of the peak and the ridge gives, bit for bit, at widths of whole and part blocks of inner
// columns and with the shape at the rows' ends: a few bars of random thickness (so that the
// ridge holds several distances in counts that a lost or extra pixel tips) with pixels of alpha
// exactly 0.5 (inside) and not a number (outside) strewn over them, on one thread and on fifteen.
TEST(StrokeSize, MatchesAPixelByPixelScanOfTheRidge) {
  const float kAlphas[] = {0.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()};
  coretest::Lcg next{99u};
  for (int32_t width : {3, 4, 9, 10, 11, 17, 26, 40}) {
    for (int trial = 0; trial < 12; ++trial) {
      const int32_t height = 3 + static_cast<int32_t>(next() % 24);
      FloatImage shape(width, height);
      for (int bar = 0; bar < 3; ++bar) {
        const int32_t x0 = static_cast<int32_t>(next() % width),
                      y0 = static_cast<int32_t>(next() % height);
        const int32_t x1 = std::min(width, x0 + 1 + static_cast<int32_t>(next() % width));
        const int32_t y1 = std::min(height, y0 + 1 + static_cast<int32_t>(next() % 9));
        for (int32_t y = y0; y < y1; ++y)
          for (int32_t x = x0; x < x1; ++x) shape.At(x, y)[3] = 1.0f;
      }
      for (int32_t k = 0; k < width * height / 20; ++k)
        shape.At(static_cast<int32_t>(next() % width), static_cast<int32_t>(next() % height))[3] =
            kAlphas[next() % std::size(kAlphas)];
      const FloatPlane d = InsideDistance(shape);
      float peak = 0.0f;
      std::vector<float> ridge;
      for (int32_t y = 1; y < height - 1; ++y)
        for (int32_t x = 1; x < width - 1; ++x) {
          if (!(shape.At(x, y)[3] >= 0.5f)) continue;
          const float e = d.At(x, y);
          peak = std::max(peak, e);
          if (e >= 1.0f && e >= d.At(x - 1, y) && e >= d.At(x + 1, y) && e >= d.At(x, y - 1) &&
              e >= d.At(x, y + 1))
            ridge.push_back(e);
        }
      float expected = std::sqrt(peak);
      if (!ridge.empty()) {
        std::sort(ridge.begin(), ridge.end());
        expected = std::sqrt(ridge[ridge.size() / 2]);
      }
      expected = std::max(expected, 1.0f);
      const RowRunner threads = coretest::ThreadedRunner();
      EXPECT_EQ(StrokeSize(d, shape, width, height), expected) << width << " x " << height;
      EXPECT_EQ(StrokeSize(d, shape, width, height, &threads), expected)
          << width << " x " << height;
    }
  }
}

TEST(StrokeSize, MismatchedSizesReadNothing) {
  const FloatImage disc = coretest::Disc(16, 6.0f);
  const FloatPlane inside = InsideDistance(disc);
  EXPECT_EQ(StrokeSize(inside, disc, 40, 40), 1.0f);
  EXPECT_EQ(StrokeSize(inside, FloatImage(), 16, 16), 1.0f);
}

}  // namespace
}  // namespace lustrovia
