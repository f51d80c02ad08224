// The distance transform copies a line whose samples are all one value instead of running the
// envelope over it, and reads a line of seeds and unseeded samples only by its nearest seeds.
// The plane must come out bit for bit as the plain line transform gives it, column by column
// and then row by row, whatever the values are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core_test_support.h"
#include "render/core/distance_transform.h"

namespace lustrovia {
namespace {

// Columns, then rows, each through DistanceTransformLine, but that a line whose samples all
// compare equal to a finite value is copied: the envelope gives the same values, except that
// a line of zeros of either sign comes out +0, where a copy keeps each zero's sign.
std::vector<float> PlainTransform(std::vector<float> v, int32_t w, int32_t h) {
  std::vector<float> line(static_cast<size_t>(std::max(w, h)));
  std::vector<float> result(line.size());
  std::vector<int32_t> apexes(line.size());
  std::vector<double> bounds(line.size() + 1);
  const auto transform = [&](int32_t n, float* out) {
    const bool constant =
        std::fabs(line[0]) <= kNoSeed &&
        std::all_of(line.begin(), line.begin() + n, [&](float f) { return f == line[0]; });
    if (constant) {
      std::copy(line.begin(), line.begin() + n, out);
    } else {
      DistanceTransformLine(line.data(), n, out, apexes.data(), bounds.data());
    }
  };
  for (int32_t x = 0; x < w; ++x) {
    for (int32_t y = 0; y < h; ++y) line[y] = v[static_cast<size_t>(y) * w + x];
    transform(h, result.data());
    for (int32_t y = 0; y < h; ++y) v[static_cast<size_t>(y) * w + x] = result[y];
  }
  for (int32_t y = 0; y < h; ++y) {
    float* row = v.data() + static_cast<size_t>(y) * w;
    std::copy(row, row + w, line.data());
    transform(w, row);
  }
  return v;
}

TEST(DistanceConstantLines, PlaneMatchesThePlainLineTransform) {
  // The constant fills a margin around a block of mixed values, so that whole columns and rows
  // are constant and the others are not.
  const float kConstants[] = {0.0f, kNoSeed, 7.25f, 3.3e-7f, 123456.79f, 2e12f, 1e30f};
  constexpr int32_t kW = 41, kH = 23;
  for (const float c : kConstants) {
    std::vector<float> plane(static_cast<size_t>(kW) * kH, c);
    for (int32_t y = 6; y < 15; ++y)
      for (int32_t x = 9; x < 30; ++x)
        plane[static_cast<size_t>(y) * kW + x] = (x * 7 + y * 3) % 5 == 0 ? 0.0f : kNoSeed;
    const std::vector<float> expected = PlainTransform(plane, kW, kH);
    for (const RowRunner& runner : {coretest::SerialRunner(), coretest::ThreadedRunner()}) {
      FloatPlane p(kW, kH);
      p.values.assign(plane.begin(), plane.end());
      SquaredDistanceTransform(p, kW, kH, runner);
      ASSERT_EQ(0, std::memcmp(p.data(), expected.data(), expected.size() * sizeof(float)))
          << "constant " << c;
    }
  }
}

TEST(DistanceConstantLines, SeedMasksMatchThePlainLineTransform) {
  // Random masks from sparse to dense seeds, with seeds on the borders and away from them,
  // lines of one seed, and rows mixing seeds with columns that had none. Every third mask has
  // seeds of -0 among those of +0, every fourth a column of seeds only, and every fifth one
  // sample in its last row that is neither a seed nor unseeded, so that its column is found not
  // to be a line of seeds only at the end.
  coretest::Lcg next{99u};
  for (int trial = 0; trial < 36; ++trial) {
    const int32_t w = 1 + static_cast<int32_t>(next() % 90);
    const int32_t h = 1 + static_cast<int32_t>(next() % 70);
    const uint32_t density = trial % 3 == 0 ? 1 : 1 + next() % 70;
    const auto seed = [&] { return trial % 3 == 2 && next() % 2 ? -0.0f : 0.0f; };
    std::vector<float> plane(static_cast<size_t>(w) * h, kNoSeed);
    for (float& v : plane)
      if (next() % 1000 < density * 10) v = seed();
    if (trial % 4 == 1) plane[next() % plane.size()] = 0.0f;  // at least one seed
    if (trial % 4 == 3) {
      const int32_t x = static_cast<int32_t>(next() % w);
      for (int32_t y = 0; y < h; ++y) plane[static_cast<size_t>(y) * w + x] = seed();
    }
    if (trial % 5 == 4) plane[static_cast<size_t>(h - 1) * w + next() % w] = 3.5f;
    const std::vector<float> expected = PlainTransform(plane, w, h);
    for (const RowRunner& runner : {coretest::SerialRunner(), coretest::ThreadedRunner()}) {
      FloatPlane p(w, h);
      p.values.assign(plane.begin(), plane.end());
      SquaredDistanceTransform(p, w, h, runner);
      ASSERT_EQ(0, std::memcmp(p.data(), expected.data(), expected.size() * sizeof(float)))
          << "trial " << trial << " (" << w << " x " << h << ")";
    }
  }
}

TEST(DistanceConstantLines, AConstantPlaneIsUnchanged) {
  for (const float c : {0.0f, kNoSeed, 42.5f}) {
    FloatPlane p(19, 7, c);
    SquaredDistanceTransform(p, 19, 7, coretest::SerialRunner());
    for (float v : p.values) ASSERT_EQ(v, c);
    EXPECT_EQ(
        0, std::memcmp(p.data(), PlainTransform({p.values.begin(), p.values.end()}, 19, 7).data(),
                       p.size() * sizeof(float)));
  }
}

}  // namespace
}  // namespace lustrovia
