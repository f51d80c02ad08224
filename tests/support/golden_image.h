// Golden images shared by the style, 3D and module tests: a frame as the host would store it
// (straight colour at 16 bits), and its comparison with a stored 16-bit PNG, premultiplied,
// under the tolerance the calling test states beside the comparison.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "render/core/float_image.h"
#include "support/png16.h"
#include "support/premultiplied.h"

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

// The tolerance of a golden float frame (a frame rendered in this process, stored as straight
// 16-bit colour). The Linux build renders it bit for bit as it stored it, so it must match
// exactly. The Windows build's float frames differ from Linux's by at most 3e-5 premultiplied
// (its C runtime's sin, exp and pow round differently in the last bit); with the rounding of the
// stored straight colour to 16 bits (at most 1.5e-5 premultiplied per value) that stays below
// 1e-4. A build with the scalar reference maths is within 5e-6 of the stored frame, which moves
// a stored straight value by one step at most: colour and alpha one step each, 2 / 65535
// premultiplied.
inline constexpr Tolerance kFloatFrameTolerance{
    kWindowsBuild ? 1e-4 : (kScalarMathsBuild ? 2.0 / 65535.0 : 0.0),
    "exact on Linux; one stored step of colour and alpha with the scalar reference maths; on "
    "Windows the float maths' last-bit noise"};

// A stored image back to premultiplied channel units. `hostMax` is the full scale of the values
// it was made from: 65535 for a float frame rounded to 16 bits, 255 or 32768 for a host world of
// 8 or 16 bits stored scaled to 65535 (which this undoes exactly).
inline PremultipliedFrame FromStored16(const Rgba16Image& image, double hostMax = 65535.0) {
  return Premultiply(image.width, image.height, [&](int32_t x, int32_t y, double* rgba) {
    const uint16_t* s = &image.samples[(static_cast<size_t>(y) * image.width + x) * 4];
    for (int c = 0; c < 4; ++c) rgba[c] = std::round(s[c] * hostMax / 65535.0) / hostMax;
  });
}

// The stored golden at `path` against `actual`, both read back to premultiplied values.
inline void ExpectMatchesGolden(const Rgba16Image& actual, const std::string& path,
                                const std::string& name, const Tolerance& tolerance,
                                double hostMax = 65535.0) {
  Rgba16Image expected;
  ASSERT_TRUE(ReadPng16(path, expected)) << name << ": cannot read " << path;
  ASSERT_EQ(expected.width, actual.width) << name;
  ASSERT_EQ(expected.height, actual.height) << name;
  const Difference d = ComparePremultiplied(FromStored16(expected, hostMax),
                                            FromStored16(actual, hostMax), tolerance);
  EXPECT_TRUE(d.within()) << name << ": " << Describe(d, tolerance) << " (" << tolerance.noise
                          << ")";
}

}  // namespace lustrovia::testing
