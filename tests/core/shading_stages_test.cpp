/*
 * Tests the three row stages that turn squared distances and alpha into a bevel height, the slope
 * across that height and a ramp over alpha. Hand-worked numbers on small planes come first, then a
 * bit-for-bit comparison with one-pixel expressions, mismatched sizes, and a threaded run. Where
 * stages are chained, the height plane has to be filled before the slope reads it. Several output
 * planes start at a marker value, so a pixel that should have been left alone, or should have been
 * written, shows up.
 */
#include "render/core/shading_stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "core_test_support.h"
#include "render/core/distance_transform.h"

namespace lustrovia {
namespace {

using coretest::SerialRunner;

TEST(BevelHeight, RampsUpThenEasesIntoAPlateau) {
  struct Case {
    const char* name;
    float d, expected;
  };
  const Case cases[] = {{"outside ramp", 0.0f, -1.0f},
                        {"at the bevel line", 2.0f, 0.0f},
                        {"inside the shoulder", 3.5f, 0.4375f},
                        {"at the plateau", 5.0f, 0.5f},
                        {"on the plateau", 9.0f, 0.5f}};
  for (const Case& c : cases)
    EXPECT_NEAR(BevelHeightAt(c.d, 2.0f, 0.5f, 3.0f), c.expected, 1e-6f) << c.name;
}

TEST(BevelHeight, SignedDistanceFromTheTwoPlanes) {
  // Inside distances 0, 1, 16 and outside distances 0, 1, 9 on a 3 x 2 plane.
  FloatPlane inside(3, 2), outside(3, 2), out(3, 2, -7.0f);
  // A positive inside value decides alone: sqrt(16) - 0.5 = 3.5. Where it is 0 the outside plane
  // is used: 0.5 - sqrt(9) = -2.5. The fifth pixel is 0 in both planes and gets 0.5, the same
  // distance as an inside value of 1.
  inside.values = {16.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  outside.values = {0.0f, 0.0f, 1.0f, 9.0f, 0.0f, 4.0f};
  BevelHeightRows(inside, outside, 0.0f, 1.0f, 100.0f, out, SerialRunner());
  // With a wide shoulder and e = 0 the height follows the ease-out near d = 0; outside it is d.
  const float expected[6] = {BevelHeightAt(3.5f, 0.0f, 1.0f, 100.0f),
                             BevelHeightAt(0.5f, 0.0f, 1.0f, 100.0f),
                             -0.5f,
                             -2.5f,
                             BevelHeightAt(0.5f, 0.0f, 1.0f, 100.0f),
                             -1.5f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(out.values[i], expected[i]) << i;
  EXPECT_GT(out.values[1], 0.0f);
  EXPECT_LT(out.values[1], 0.5f);
}

TEST(SlopeRows, CentralDifferenceAwayFromTheSides) {
  FloatPlane height(5, 2), out(5, 2, -1.0f);
  height.values = {0, 1, 4, 9, 16, 5, 5, 5, 2, 0};
  SlopeRows(height, 2.0f, out, SerialRunner());
  // Half the absolute difference of the left and right neighbours, over the divisor 2: |9 - 1| *
  // 0.5 / 2 = 2 in the first row, |0 - 5| * 0.5 / 2 = 1.25 in the second, where the heights fall.
  const float expected[10] = {-1, 1, 2, 3, -1, -1, 0, 0.75f, 1.25f, -1};
  for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(out.values[i], expected[i]) << i;

  // With two columns no pixel has a neighbour on both sides, so the whole plane keeps its fill.
  FloatPlane narrow(2, 3, 8.0f), untouched(2, 3, -2.0f);
  SlopeRows(narrow, 1.0f, untouched, SerialRunner());
  for (float v : untouched.values) EXPECT_EQ(v, -2.0f);
}

TEST(AlphaRamp, ClampsTwiceTheScaledAlphaLessAHalf) {
  struct Case {
    float alpha, factor, expected;
  };
  // The last number is 2 * alpha * factor - 0.5 held to 0..1: 2 * 0.25 * 2 - 0.5 = 0.5, while
  // alpha 1 with factor 1 gives 1.5 and is cut to 1.
  const Case cases[] = {{0.25f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.5f},  {0.75f, 1.0f, 1.0f},
                        {1.0f, 1.0f, 1.0f},  {0.25f, 2.0f, 0.5f}, {0.0f, 4.0f, 0.0f}};
  FloatImage image(6, 1);
  for (int i = 0; i < 6; ++i) image.At(i, 0)[3] = cases[i].alpha;
  FloatPlane out(6, 1);
  // Each pass ramps the whole row with one case's factor, so only pixel i, which holds that case's
  // alpha, is compared.
  for (int i = 0; i < 6; ++i) {
    AlphaRampRows(image, cases[i].factor, out, SerialRunner());
    EXPECT_FLOAT_EQ(out.values[i], cases[i].expected) << i;
  }
}

// Comparing bit patterns lets a NaN match an identical NaN and tells 0 from -0; == on floats does
// neither.
uint32_t Bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The rows are worked eight pixels at a time; every pixel must carry the bits of the one-pixel
// expressions, at widths of whole and part blocks, for values on both sides of every test in
// them (the threshold itself, past the shoulder, exactly at the clamps) and not a number. The
// slope, read from the bevel height, leaves the first and last pixel of a row as they were.
TEST(ShadingStages, RowsMatchTheOnePixelExpressions) {
  const float kNan = std::nanf("");
  // Squared distances: 4 gives 2 - 0.5 = 1.5, the threshold itself; 0.04 gives -0.3, a negative
  // distance on the inside; 30 gives about 4.98, past the shoulder's end at 1.5 + 2.5 = 4.
  const float kInside[] = {0.0f, 0.04f, 0.25f,  1.0f,    2.25f, 4.0f,
                           7.3f, 30.0f, 400.0f, kNoSeed, kNan};
  const float kOutside[] = {0.0f, 0.25f, 1.0f, 3.1f, 64.0f, kNoSeed, kNan};
  const float kAlpha[] = {0.0f, 0.25f, 0.3f, 0.5f, 0.75f, 0.76f, 1.0f, kNan};
  constexpr float kThreshold = 1.5f, kSlope = 0.8f, kShoulder = 2.5f, kFactor = 1.0f;
  constexpr float kDivisor = 0.3f, kUntouched = 7.0f;
  coretest::Lcg next{3u};
  for (const int32_t width : {1, 3, 7, 8, 10, 13, 40}) {
    FloatPlane inside(width, 2), outside(width, 2), bevel(width, 2), ramp(width, 2);
    FloatPlane slope(width, 2, kUntouched);
    FloatImage image(width, 2);
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        inside.At(x, y) = kInside[next() % std::size(kInside)];
        outside.At(x, y) = kOutside[next() % std::size(kOutside)];
        image.At(x, y)[3] = kAlpha[next() % std::size(kAlpha)];
      }
    }
    BevelHeightRows(inside, outside, kThreshold, kSlope, kShoulder, bevel, SerialRunner());
    AlphaRampRows(image, kFactor, ramp, SerialRunner());
    SlopeRows(bevel, kDivisor, slope, SerialRunner());
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const std::string where = std::to_string(width) + " wide, pixel " + std::to_string(x) +
                                  " of row " + std::to_string(y);
        const float in = inside.At(x, y);
        // A NaN inside value fails the test and falls to the outside branch, so the row code has
        // to choose the same way.
        const float d = in > 0.0f ? std::sqrt(in) - 0.5f : 0.5f - std::sqrt(outside.At(x, y));
        ASSERT_EQ(Bits(bevel.At(x, y)), Bits(BevelHeightAt(d, kThreshold, kSlope, kShoulder)))
            << "bevel, " << where;
        const float v = 2.0f * image.At(x, y)[3] * kFactor - 0.5f;
        // A NaN fails both comparisons and comes through as NaN; a min/max clamp could turn it
        // into 0 or 1.
        ASSERT_EQ(Bits(ramp.At(x, y)), Bits(v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v)))
            << "ramp, " << where;
        const bool border = x == 0 || x == width - 1 || width < 3;
        // The border test comes first, so x - 1 and x + 1 are read only within the row. Folding
        // the two steps into one factor could round to other bits.
        const float across =
            border ? kUntouched
                   : (std::fabs(bevel.At(x + 1, y) - bevel.At(x - 1, y)) * 0.5f) / kDivisor;
        ASSERT_EQ(Bits(slope.At(x, y)), Bits(across)) << "slope, " << where;
      }
    }
  }
}

TEST(ShadingStages, MismatchedPlanesAreNotWritten) {
  FloatPlane small(4, 4), big(5, 4), out(5, 4, 3.0f);
  BevelHeightRows(small, big, 1.0f, 1.0f, 1.0f, out, SerialRunner());
  SlopeRows(small, 1.0f, out, SerialRunner());
  AlphaRampRows(FloatImage(4, 4), 1.0f, out, SerialRunner());
  for (float v : out.values) EXPECT_EQ(v, 3.0f);
}

TEST(ShadingStages, SameOnOneAndFifteenThreads) {
  const FloatImage ring = coretest::Ring(40, 6.0f, 16.0f);
  FloatPlane inside(40, 40), outside(40, 40);
  // Each plane is 0 at its seeds and kNoSeed elsewhere. After the transform, inside holds the
  // squared distance of covered pixels to the nearest uncovered one, and outside the reverse,
  // which is the form BevelHeightRows reads.
  for (size_t i = 0; i < inside.size(); ++i) {
    const bool in = ring.pixels[i * 4 + 3] >= 0.5f;
    inside.values[i] = in ? kNoSeed : 0.0f;
    outside.values[i] = in ? 0.0f : kNoSeed;
  }
  SquaredDistanceTransform(inside, 40, 40, SerialRunner());
  SquaredDistanceTransform(outside, 40, 40, SerialRunner());
  coretest::ExpectSameOnOneAndFifteenThreads(
      [&](const RowRunner& runner) {
        // Fresh planes on each call keep one run's results out of the next; the three are joined
        // so that one comparison covers every stage.
        FloatPlane height(40, 40), slope(40, 40), ramp(40, 40);
        BevelHeightRows(inside, outside, 1.5f, 0.7f, 4.0f, height, runner);
        SlopeRows(height, 1.3f, slope, runner);
        AlphaRampRows(ring, 0.8f, ramp, runner);
        std::vector<float> all(height.values.begin(), height.values.end());
        all.insert(all.end(), slope.values.begin(), slope.values.end());
        all.insert(all.end(), ramp.values.begin(), ramp.values.end());
        return all;
      },
      "shading stages");
}

}  // namespace
}  // namespace lustrovia
