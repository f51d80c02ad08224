/*
 * Checks the blur made of box passes, its horizontal-only form, the radii chosen for a sigma and
 * the edge offset table. Patterned planes go through the blur in place and are compared with
 * DirectBox, which sums every window afresh. Because the blur overwrites its argument, the tests
 * keep a copy of the input or rebuild it. The radii are first checked on their own, then steer the
 * reference passes.
 */
#include "render/core/gaussian_blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core_test_support.h"

namespace lustrovia {
namespace {

using coretest::SerialRunner;

// A small plane with distinct values everywhere.
FloatPlane Pattern(int32_t width, int32_t height) {
  FloatPlane plane(width, height);
  // Steps of 7 and 13 modulo 17 make the rows and columns differ, so a swapped axis or a shifted
  // window changes the sums. At (3, 3) the value is 60 % 17 + 5 = 14.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      plane.At(x, y) = static_cast<float>((x * 7 + y * 13) % 17) + (x == y ? 5.0f : 0.0f);
  return plane;
}

// Window mean of one box pass, zero outside the plane, summed directly.
FloatPlane DirectBox(const FloatPlane& in, int32_t r, bool horizontal) {
  FloatPlane out(in.width, in.height);
  for (int32_t y = 0; y < in.height; ++y) {
    for (int32_t x = 0; x < in.width; ++x) {
      double sum = 0.0;
      for (int32_t k = -r; k <= r; ++k) {
        const int32_t sx = horizontal ? x + k : x, sy = horizontal ? y : y + k;
        // Samples outside add nothing, yet the divisor below stays 2r + 1. With r = 1 on a plane
        // of ones, column 0 becomes 2/3.
        if (sx >= 0 && sx < in.width && sy >= 0 && sy < in.height) sum += in.At(sx, sy);
      }
      out.At(x, y) = static_cast<float>(sum / (2 * r + 1));
    }
  }
  return out;
}

TEST(BoxRadii, FollowTheStandardDeviation) {
  struct Case {
    float sigma;
    int32_t r0, r1, r2;
  };
  // Sigma 2 gives radii 1, 1, 2, so widths 3, 3, 5 and variance (8 + 8 + 24) / 12 = 3.33, a
  // deviation of 1.83.
  const Case cases[] = {{1.0f, 0, 0, 1}, {2.0f, 1, 1, 2}, {0.3f, 0, 0, 0}, {0.577f, 0, 0, 0}};
  for (const Case& c : cases) {
    const BoxRadii radii = BoxRadiiFor(c.sigma);
    EXPECT_EQ(radii.r[0], c.r0) << c.sigma;
    EXPECT_EQ(radii.r[1], c.r1) << c.sigma;
    EXPECT_EQ(radii.r[2], c.r2) << c.sigma;
  }
  // Three boxes have the variance of the Gaussian they stand for, to within one box step.
  for (float sigma : {2.0f, 5.0f, 10.0f, 40.0f}) {
    const BoxRadii radii = BoxRadiiFor(sigma);
    double variance = 0.0;
    // A box of width w has variance (w * w - 1) / 12, and the variances of successive passes add
    // up.
    for (int32_t r : radii.r) variance += ((2.0 * r + 1) * (2.0 * r + 1) - 1.0) / 12.0;
    EXPECT_NEAR(std::sqrt(variance), sigma, 0.6) << sigma;
    EXPECT_LE(radii.r[0], radii.r[2]) << sigma;
  }
}

TEST(GaussianBlur, NarrowSigmasLeaveThePlaneUnchanged) {
  // NaN and negative sigmas must count as no blur too; exact equality holds only if no value is
  // rewritten with rounding.
  for (float sigma : {0.0f, 0.29f, 0.3f, 0.5f, 0.577f, NAN, -3.0f}) {
    FloatPlane plane = Pattern(11, 7);
    const FloatPlane before = plane;
    GaussianBlur(plane, 11, 7, sigma, SerialRunner());
    EXPECT_EQ(plane.values, before.values) << sigma;
    HorizontalGaussianBlur(plane, 11, 7, sigma, SerialRunner());
    EXPECT_EQ(plane.values, before.values) << sigma;
  }
}

TEST(GaussianBlur, SigmaOneIsOneBoxOfRadiusOneEachWay) {
  const FloatPlane input = Pattern(13, 9);
  // Sigma 1 has radii 0, 0, 1, and a box of radius 0 is the identity, so one pass each way
  // remains.
  const FloatPlane expected = DirectBox(DirectBox(input, 1, true), 1, false);
  FloatPlane plane = input;
  GaussianBlur(plane, 13, 9, 1.0f, SerialRunner());
  for (size_t i = 0; i < plane.size(); ++i)
    EXPECT_NEAR(plane.values[i], expected.values[i], 1e-4f) << i;

  // One horizontal pass: the result still ends in the caller's plane, columns unmixed.
  const FloatPlane across = DirectBox(input, 1, true);
  plane = input;
  HorizontalGaussianBlur(plane, 13, 9, 1.0f, SerialRunner());
  for (size_t i = 0; i < plane.size(); ++i)
    EXPECT_NEAR(plane.values[i], across.values[i], 1e-4f) << i;
}

TEST(GaussianBlur, ThreePassesMatchDirectWindowSums) {
  const FloatPlane input = Pattern(37, 70);  // more than one 64-column block of rows
  const BoxRadii radii = BoxRadiiFor(2.0f);
  FloatPlane expected = input;
  FloatPlane expectedRows = input;
  for (int32_t r : radii.r) {
    if (r <= 0) continue;
    // Each pass reads the cropped result of the one before, so whatever spreads past the border is
    // lost and cannot return in a later pass.
    expected = DirectBox(DirectBox(expected, r, true), r, false);
    expectedRows = DirectBox(expectedRows, r, true);
  }
  FloatPlane plane = input;
  GaussianBlur(plane, 37, 70, 2.0f, SerialRunner());
  FloatPlane rows = input;
  HorizontalGaussianBlur(rows, 37, 70, 2.0f, SerialRunner());
  for (size_t i = 0; i < plane.size(); ++i) {
    ASSERT_NEAR(plane.values[i], expected.values[i], 1e-4f) << i;
    ASSERT_NEAR(rows.values[i], expectedRows.values[i], 1e-4f) << i;
  }
}

TEST(GaussianBlur, ConstantPlaneStaysInsideAndDarkensAtTheBorder) {
  for (float sigma : {0.7f, 1.0f, 2.5f}) {
    FloatPlane plane(40, 30, 1.0f);
    GaussianBlur(plane, 40, 30, sigma, SerialRunner());
    EXPECT_NEAR(plane.At(20, 15), 1.0f, 1e-6f) << sigma;
    // Zeros beyond the border: at most (r + 1) / (2r + 1) = 2/3 of the value survives at the
    // edge, and the corner gets the edge factor once per direction.
    const float edge = plane.At(0, 15);
    EXPECT_LE(edge, 2.0f / 3.0f + 1e-6f) << sigma;
    EXPECT_GT(edge, 0.0f) << sigma;
    EXPECT_NEAR(plane.At(20, 0), edge, 1e-6f) << sigma;
    // The two directions multiply: at sigma 1 the edge keeps 2/3 and the corner 4/9.
    EXPECT_NEAR(plane.At(0, 0), edge * edge, 1e-6f) << sigma;
  }
}

TEST(GaussianBlur, MismatchedSizesDoNothing) {
  FloatPlane plane = Pattern(6, 6);
  const FloatPlane before = plane;
  GaussianBlur(plane, 7, 6, 2.0f, SerialRunner());
  GaussianBlur(plane, 0, 6, 2.0f, SerialRunner());
  GaussianBlur(plane, 4, 9, 2.0f, SerialRunner());  // as many values, read with the wrong width
  HorizontalGaussianBlur(plane, 6, 9, 2.0f, SerialRunner());
  // 9 x 4 also makes 36 values, so comparing the value count alone would let this call through.
  HorizontalGaussianBlur(plane, 9, 4, 2.0f, SerialRunner());
  EXPECT_EQ(plane.values, before.values);
}

TEST(GaussianBlur, SameOnOneAndFifteenThreads) {
  for (float sigma : {1.0f, 3.0f, 12.0f}) {
    coretest::ExpectSameOnOneAndFifteenThreads(
        [&](const RowRunner& runner) {
          // Built afresh in each run, since the blur works in place; 150 columns split into 64 +
          // 64 + 22.
          FloatPlane plane = Pattern(150, 41);  // three vertical blocks, the last one partial
          GaussianBlur(plane, 150, 41, sigma, runner);
          return plane.values;
        },
        "GaussianBlur");
    coretest::ExpectSameOnOneAndFifteenThreads(
        [&](const RowRunner& runner) {
          FloatPlane plane = Pattern(150, 41);
          HorizontalGaussianBlur(plane, 150, 41, sigma, runner);
          return plane.values;
        },
        "HorizontalGaussianBlur");
  }
}

TEST(EdgeOffsetTable, WithoutBlurIsAStraightStep) {
  std::vector<float> table;
  EdgeOffsetTable(table, 0.1f);
  ASSERT_EQ(table.size(), 4096u);
  // Entry 0 lies 2 below the -0.5 that the straight step would give, so the loop starts at 1.
  EXPECT_FLOAT_EQ(table[0], -2.5f);
  for (int k : {1, 100, 2048, 4000}) EXPECT_NEAR(table[k], k / 4095.0f - 0.5f, 1e-6f) << k;
  EXPECT_FLOAT_EQ(table[4095], 0.5f);
}

TEST(EdgeOffsetTable, SigmaTwoIsAntisymmetric) {
  // Starts with the wrong size and stale values, which the call must replace.
  std::vector<float> table(3, 9.0f);
  EdgeOffsetTable(table, 2.0f);
  ASSERT_EQ(table.size(), 4096u);
  EXPECT_FLOAT_EQ(table[0], -6.5f);
  EXPECT_FLOAT_EQ(table[4095], 4.5f);
  EXPECT_NEAR(table[100], -3.467f, 5e-4f);
  EXPECT_NEAR(table[3995], 3.467f, 5e-4f);
  // Entry 0 is left out with its mirror 4095: -6.5 against 4.5 breaks the symmetry by 2.
  for (int k = 1; k < 4095; ++k) ASSERT_NEAR(table[k], -table[4095 - k], 1e-3f) << k;
  for (int k = 1; k < 4096; ++k) ASSERT_GE(table[k], table[k - 1]) << k;
}

}  // namespace
}  // namespace lustrovia
