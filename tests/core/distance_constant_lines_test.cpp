// The distance transform copies a line whose samples are all one value instead of running the
// envelope over it. The plane must come out bit for bit as the plain line transform gives it,
// column by column and then row by row, whatever that value is.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core_test_support.h"
#include "render/core/distance_transform.h"

namespace lustrovia {
namespace {

// Columns, then rows, each through DistanceTransformLine.
std::vector<float> PlainTransform(std::vector<float> v, int32_t w, int32_t h) {
  std::vector<float> line(static_cast<size_t>(std::max(w, h)));
  std::vector<float> result(line.size());
  std::vector<int32_t> apexes(line.size());
  std::vector<double> bounds(line.size() + 1);
  for (int32_t x = 0; x < w; ++x) {
    for (int32_t y = 0; y < h; ++y) line[y] = v[static_cast<size_t>(y) * w + x];
    DistanceTransformLine(line.data(), h, result.data(), apexes.data(), bounds.data());
    for (int32_t y = 0; y < h; ++y) v[static_cast<size_t>(y) * w + x] = result[y];
  }
  for (int32_t y = 0; y < h; ++y) {
    float* row = v.data() + static_cast<size_t>(y) * w;
    std::copy(row, row + w, line.data());
    DistanceTransformLine(line.data(), w, row, apexes.data(), bounds.data());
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
