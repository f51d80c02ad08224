// The box passes take rows four at a time and columns 64 at a time with four sums abreast; a
// lone row (a plane one row high) and a lone column (a plane one column wide) go the plain way.
// Every row and column of a wide plane must come out bit for bit as it does on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core_test_support.h"
#include "render/core/gaussian_blur.h"

namespace lustrovia {
namespace {

using coretest::SerialRunner;
using coretest::ThreadedRunner;

// Deterministic values of mixed magnitude, so that rounding differs between orders of summing.
std::vector<float> Pattern(int32_t width, int32_t height) {
  std::vector<float> v(static_cast<size_t>(width) * height);
  uint32_t h = 2166136261u;
  for (float& x : v) {
    h = (h ^ 0x9e3779b9u) * 16777619u;
    x = static_cast<float>(h >> 8) * (1.0f / 16777216.0f) * ((h & 7) == 0 ? 1000.0f : 1.0f);
  }
  return v;
}

struct Case {
  const char* name;
  int32_t width, height, radius;
};

const Case kCases[] = {
    {"odd sizes, small radius", 131, 37, 1},    {"radius beyond the image", 67, 19, 90},
    {"two full blocks and a tail", 150, 23, 5}, {"a job of rows and a short one", 70, 7, 3},
    {"exactly one block wide", 64, 64, 12},     {"radius zero", 65, 9, 0},
};

TEST(BoxPassPaths, RowsInAJobMatchALoneRow) {
  for (const Case& c : kCases) {
    const std::vector<float> in = Pattern(c.width, c.height);
    for (const RowRunner& runner : {SerialRunner(), ThreadedRunner()}) {
      std::vector<float> wide(in.size());
      BoxPassAlongRows(in.data(), wide.data(), c.width, c.height, c.radius, runner);
      for (int32_t y = 0; y < c.height; ++y) {
        std::vector<float> alone(static_cast<size_t>(c.width));
        BoxPassAlongRows(in.data() + static_cast<size_t>(y) * c.width, alone.data(), c.width, 1,
                         c.radius, SerialRunner());
        ASSERT_EQ(0, std::memcmp(alone.data(), wide.data() + static_cast<size_t>(y) * c.width,
                                 alone.size() * sizeof(float)))
            << c.name << ", row " << y;
      }
    }
  }
}

TEST(BoxPassPaths, ColumnsInABlockMatchALoneColumn) {
  for (const Case& c : kCases) {
    const std::vector<float> in = Pattern(c.width, c.height);
    for (const RowRunner& runner : {SerialRunner(), ThreadedRunner()}) {
      std::vector<float> wide(in.size());
      BoxPassDownColumns(in.data(), wide.data(), c.width, c.height, c.radius, runner);
      for (int32_t x = 0; x < c.width; ++x) {
        std::vector<float> column(static_cast<size_t>(c.height));
        std::vector<float> alone(column.size());
        for (int32_t y = 0; y < c.height; ++y) column[y] = in[static_cast<size_t>(y) * c.width + x];
        BoxPassDownColumns(column.data(), alone.data(), 1, c.height, c.radius, SerialRunner());
        for (int32_t y = 0; y < c.height; ++y) {
          ASSERT_EQ(
              0, std::memcmp(&alone[y], &wide[static_cast<size_t>(y) * c.width + x], sizeof(float)))
              << c.name << ", column " << x << ", row " << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace lustrovia

namespace lustrovia {
namespace {

// On the calling thread alone each box pass runs fused through a ring of rows; with host
// threads it runs as row jobs, then column-block jobs. Both must give the same bytes, also
// when blurring from one buffer into another.
TEST(BoxPassPaths, FusedPassOnTheCallingThreadMatchesTheJobs) {
  struct BlurCase {
    const char* name;
    int32_t width, height;
    float sigma;
  };
  const BlurCase kBlurs[] = {
      {"small sigma, odd sizes", 131, 37, 1.0f}, {"ring almost the plane", 67, 19, 3.0f},
      {"wide and short", 301, 9, 1.2f},          {"ring longer than the plane", 50, 12, 9.0f},
      {"tall and narrow", 5, 90, 4.0f},          {"one column", 1, 40, 2.0f},
  };
  for (const BlurCase& c : kBlurs) {
    const std::vector<float> in = Pattern(c.width, c.height);
    FloatPlane alone(c.width, c.height), jobs(c.width, c.height);
    alone.values.assign(in.begin(), in.end());
    jobs.values.assign(in.begin(), in.end());
    GaussianBlur(alone, c.width, c.height, c.sigma, SerialRunner());
    GaussianBlur(jobs, c.width, c.height, c.sigma, ThreadedRunner());
    ASSERT_EQ(0, std::memcmp(alone.data(), jobs.data(), in.size() * sizeof(float))) << c.name;

    std::vector<float> to(in.size()), scratch(in.size());
    const bool blurred = GaussianBlurFrom(in.data(), to.data(), c.width, c.height, c.sigma,
                                          scratch.data(), SerialRunner());
    ASSERT_TRUE(blurred) << c.name;
    EXPECT_EQ(0, std::memcmp(to.data(), jobs.data(), in.size() * sizeof(float))) << c.name;
  }
}

}  // namespace
}  // namespace lustrovia
