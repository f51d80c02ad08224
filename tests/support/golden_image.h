// Golden images shared by the style and 3D tests: a rendered FloatImage as the host would store
// it (straight, display-encoded colour at 16 bits) and the comparison with a stored 16-bit PNG
// under one stated tolerance.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "render/core/float_image.h"
#include "support/png16.h"

namespace lustrovia::testing {

// The golden file `name`.png in the golden/ folder beside the test source `testFile`.
inline std::string GoldenPath(const std::string& testFile, const std::string& name) {
  return testFile.substr(0, testFile.find_last_of('/')) + "/golden/" + name + ".png";
}

// Premultiplied output to straight colour and alpha, each rounded to 16 bits.
inline Rgba16Image ToStraight16(const FloatImage& output) {
  Rgba16Image image;
  image.width = output.width;
  image.height = output.height;
  image.samples.resize(static_cast<size_t>(output.width) * output.height * 4);
  for (size_t i = 0; i < image.samples.size() / 4; ++i) {
    const float* p = output.data() + i * 4;
    const float a = p[3];
    for (int c = 0; c < 4; ++c) {
      const float v = c == 3 ? a : (a > 0.0f ? p[c] / a : 0.0f);
      image.samples[i * 4 + c] =
          static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
    }
  }
  return image;
}

// Tolerance: 2 / 255 of full scale per channel (transcendental functions may round differently
// between compilers and maths libraries); at most 0.5 % of the samples may exceed it, and none by
// more than 16 / 255. Raise it only with a comment saying why.
inline void ExpectMatchesGolden(const Rgba16Image& actual, const std::string& path,
                                const std::string& name) {
  Rgba16Image expected;
  ASSERT_TRUE(ReadPng16(path, expected)) << name << ": cannot read " << path;
  ASSERT_EQ(expected.width, actual.width) << name;
  ASSERT_EQ(expected.height, actual.height) << name;
  const int kTolerance = 2 * 257, kHardLimit = 16 * 257;
  size_t over = 0;
  int worst = 0;
  for (size_t i = 0; i < actual.samples.size(); ++i) {
    const int d = std::abs(int{actual.samples[i]} - int{expected.samples[i]});
    worst = std::max(worst, d);
    if (d > kTolerance) ++over;
  }
  EXPECT_LE(over, actual.samples.size() / 200) << name;
  EXPECT_LE(worst, kHardLimit) << name;
}

}  // namespace lustrovia::testing
