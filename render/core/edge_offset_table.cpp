// The edge offset table: where across a straight edge the blurred step of gaussian_blur.h
// reaches each coverage, worked out in double precision on a one-dimensional profile with the
// same three boxes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "render/core/gaussian_blur.h"

namespace lustrovia {

void EdgeOffsetTable(std::vector<float>& table, float sigma) {
  BoxRadii radii{};
  if (sigma >= 0.3f) radii = BoxRadiiFor(sigma);
  const int64_t n = 2 * (static_cast<int64_t>(radii.r[0]) + radii.r[1] + radii.r[2]) + 6;
  const int64_t half = n / 2;
  std::vector<double> profile(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) profile[i] = i < half ? 0.0 : 1.0;
  std::vector<double> smoothed(static_cast<size_t>(n));
  for (int32_t b = 0; b < 3; ++b) {
    const int64_t r = radii.r[b];
    if (r <= 0) continue;
    const double scale = 1.0 / static_cast<double>(2 * r + 1);
    for (int64_t i = 0; i < n; ++i) {
      double sum = 0.0;
      for (int64_t k = -r; k <= r; ++k) sum += profile[std::clamp<int64_t>(i + k, 0, n - 1)];
      smoothed[i] = scale * sum;
    }
    profile.swap(smoothed);
  }
  table.resize(kEdgeOffsetEntries);
  int64_t j = 0;
  for (int32_t k = 0; k < kEdgeOffsetEntries; ++k) {
    const double g = static_cast<double>(k) / 4095.0;
    while (j + 2 < n && g > profile[j + 1]) ++j;
    const double f =
        profile[j + 1] > profile[j] ? (g - profile[j]) / (profile[j + 1] - profile[j]) : 0.0;
    table[k] = static_cast<float>(static_cast<double>(j) + f + 0.5 - static_cast<double>(half));
  }
}

}  // namespace lustrovia
