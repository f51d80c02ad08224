#include "render/core/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace lustrovia {
namespace {

constexpr int32_t kColumnsPerJob = 64;
// Radii beyond this exceed any image; the cap keeps the integer arithmetic in range.
constexpr float kWidestBox = 1073741823.0f;

bool PlaneHolds(const FloatPlane& plane, int32_t width, int32_t height) {
  return width > 0 && height > 0 &&
         static_cast<size_t>(width) * static_cast<size_t>(height) <= plane.values.size();
}

struct BoxPass {
  const float* in;
  float* out;
  int32_t width;
  int32_t height;
  int32_t radius;
};

// Rows of one horizontal job. Each row keeps its own running sum, a serial chain of additions;
// stepping several rows together lets those chains overlap. With four rows their pointers and
// sums stay in registers (eight spill the pointers).
constexpr int32_t kRowsPerJob = 4;

// Rows 4j .. 4j + 3: out[x] = sum of in[x - r .. x + r] inside the row, divided by 2r + 1. Every
// row's sum takes its additions and subtractions in the same order as a row on its own.
void HorizontalBoxRows(const BoxPass& p, int32_t job) {
  const int32_t y0 = job * kRowsPerJob;
  const int32_t rows = std::min(kRowsPerJob, p.height - y0);
  const int64_t n = p.width;
  const int64_t r = p.radius;
  const float scale = 1.0f / static_cast<float>(2 * r + 1);
  const float* in[kRowsPerJob];
  float* out[kRowsPerJob];
  float sum[kRowsPerJob];
  for (int32_t k = 0; k < rows; ++k) {
    in[k] = p.in + static_cast<size_t>(y0 + k) * n;
    out[k] = p.out + static_cast<size_t>(y0 + k) * n;
    sum[k] = 0.0f;
  }
  const int64_t first = std::min<int64_t>(r, n - 1);
  for (int32_t k = 0; k < rows; ++k)
    for (int64_t i = 0; i <= first; ++i) sum[k] += in[k][i];
  if (rows == kRowsPerJob) {
    // Unrolled so that the four sums stay in registers.
    for (int64_t j = 0; j < n; ++j) {
#pragma GCC unroll 4
      for (int32_t k = 0; k < kRowsPerJob; ++k) out[k][j] = sum[k] * scale;
      if (j + r + 1 < n) {
#pragma GCC unroll 4
        for (int32_t k = 0; k < kRowsPerJob; ++k) sum[k] += in[k][j + r + 1];
      }
      if (j - r >= 0) {
#pragma GCC unroll 4
        for (int32_t k = 0; k < kRowsPerJob; ++k) sum[k] -= in[k][j - r];
      }
    }
    return;
  }
  for (int32_t k = 0; k < rows; ++k) {
    for (int64_t j = 0; j < n; ++j) {
      out[k][j] = sum[k] * scale;
      if (j + r + 1 < n) sum[k] += in[k][j + r + 1];
      if (j - r >= 0) sum[k] -= in[k][j - r];
    }
  }
}

// Four adjacent floats; the vertical pass keeps four columns' running sums in one. Each lane is
// an ordinary single-precision sum, so the result is the same as one column at a time.
using Lanes = float __attribute__((vector_size(16)));

inline Lanes LoadLanes(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void StoreLanes(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// A full block of 64 columns, walking down the rows with 16 x 4 running sums.
void VerticalBoxFullBlock(const float* __restrict in, float* __restrict out, size_t stride,
                          int64_t n, int64_t r, float scale) {
  constexpr int32_t kLanes = kColumnsPerJob / 4;
  Lanes sums[kLanes];
  for (Lanes& s : sums) s = Lanes{0.0f, 0.0f, 0.0f, 0.0f};
  const Lanes scales = {scale, scale, scale, scale};
  const int64_t first = std::min<int64_t>(r, n - 1);
  for (int64_t i = 0; i <= first; ++i) {
    const float* row = in + static_cast<size_t>(i) * stride;
    for (int32_t v = 0; v < kLanes; ++v) sums[v] += LoadLanes(row + 4 * v);
  }
  // Rows lie a whole image row apart, too far for the hardware to see the pattern: the block's
  // next rows are fetched ahead of their use.
  constexpr int64_t kAhead = 12;
  for (int64_t j = 0; j < n; ++j) {
    if (j + r + 1 + kAhead < n) {
      const float* ahead = in + static_cast<size_t>(j + r + 1 + kAhead) * stride;
      const float* written = out + static_cast<size_t>(std::min(j + kAhead, n - 1)) * stride;
      for (int32_t line = 0; line < kColumnsPerJob; line += 16) {
        __builtin_prefetch(ahead + line, 0);
        __builtin_prefetch(written + line, 1);
      }
    }
    float* o = out + static_cast<size_t>(j) * stride;
#pragma GCC unroll 16
    for (int32_t v = 0; v < kLanes; ++v) StoreLanes(o + 4 * v, sums[v] * scales);
    if (j + r + 1 < n) {
      const float* row = in + static_cast<size_t>(j + r + 1) * stride;
#pragma GCC unroll 16
      for (int32_t v = 0; v < kLanes; ++v) sums[v] += LoadLanes(row + 4 * v);
    }
    if (j - r >= 0) {
      const float* row = in + static_cast<size_t>(j - r) * stride;
#pragma GCC unroll 16
      for (int32_t v = 0; v < kLanes; ++v) sums[v] -= LoadLanes(row + 4 * v);
    }
  }
}

// Up to 64 adjacent columns with one running sum each, walking down the rows.
void VerticalBoxBlock(const BoxPass& p, int32_t job) {
  const int32_t x0 = job * kColumnsPerJob;
  const int32_t columns = std::min(kColumnsPerJob, p.width - x0);
  const int64_t n = p.height;
  const int64_t r = p.radius;
  const size_t stride = static_cast<size_t>(p.width);
  const float scale = 1.0f / static_cast<float>(2 * r + 1);
  if (columns == kColumnsPerJob) {
    VerticalBoxFullBlock(p.in + x0, p.out + x0, stride, n, r, scale);
    return;
  }
  float sums[kColumnsPerJob] = {};
  const int64_t first = std::min<int64_t>(r, n - 1);
  for (int64_t i = 0; i <= first; ++i) {
    const float* in = p.in + static_cast<size_t>(i) * stride + x0;
    for (int32_t c = 0; c < columns; ++c) sums[c] += in[c];
  }
  for (int64_t j = 0; j < n; ++j) {
    float* out = p.out + static_cast<size_t>(j) * stride + x0;
    for (int32_t c = 0; c < columns; ++c) out[c] = sums[c] * scale;
    if (j + r + 1 < n) {
      const float* in = p.in + static_cast<size_t>(j + r + 1) * stride + x0;
      for (int32_t c = 0; c < columns; ++c) sums[c] += in[c];
    }
    if (j - r >= 0) {
      const float* in = p.in + static_cast<size_t>(j - r) * stride + x0;
      for (int32_t c = 0; c < columns; ++c) sums[c] -= in[c];
    }
  }
}

int32_t RowJobs(int32_t height) { return (height + kRowsPerJob - 1) / kRowsPerJob; }

bool AnyRadius(const BoxRadii& radii) { return radii.r[0] > 0 || radii.r[1] > 0 || radii.r[2] > 0; }

}  // namespace

BoxRadii BoxRadiiFor(float sigma) {
  const float t = 12.0f * sigma * sigma;
  float a = std::sqrt(t / 3.0f + 1.0f);
  if (!(a <= kWidestBox)) a = std::isnan(a) ? 1.0f : kWidestBox;
  int32_t wl = static_cast<int32_t>(std::floor(a));
  if (wl % 2 == 0) wl = wl - 1;
  wl = std::max(wl, 1);
  const int32_t wu = wl + 2;
  const float fl = static_cast<float>(wl);
  const float m =
      std::floor(0.5f - (t - 3.0f * fl * fl - 12.0f * fl - 9.0f) / (4.0f * (fl + 1.0f)));
  BoxRadii radii{};
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t width = m > static_cast<float>(i) ? wl : wu;
    radii.r[i] = (width - 1) / 2;
  }
  return radii;
}

void BoxPassAlongRows(const float* in, float* out, int32_t width, int32_t height, int32_t radius,
                      const RowRunner& runner) {
  if (width < 1 || height < 1 || radius < 0) return;
  const BoxPass across{in, out, width, height, radius};
  RunJobs(runner, RowJobs(height), across, &HorizontalBoxRows);
}

void BoxPassDownColumns(const float* in, float* out, int32_t width, int32_t height, int32_t radius,
                        const RowRunner& runner) {
  if (width < 1 || height < 1 || radius < 0) return;
  const BoxPass down{in, out, width, height, radius};
  RunJobs(runner, (width + kColumnsPerJob - 1) / kColumnsPerJob, down, &VerticalBoxBlock);
}

bool GaussianBlurFrom(const float* from, float* to, int32_t width, int32_t height, float sigma,
                      float* scratch, const RowRunner& runner) {
  if (!(sigma >= 0.3f) || width < 1 || height < 1) return false;
  const BoxRadii radii = BoxRadiiFor(sigma);
  if (!AnyRadius(radii)) return false;
  // The first pass reads the source, every later one the destination.
  const float* in = from;
  for (int32_t i = 0; i < 3; ++i) {
    if (radii.r[i] <= 0) continue;
    BoxPassAlongRows(in, scratch, width, height, radii.r[i], runner);
    BoxPassDownColumns(scratch, to, width, height, radii.r[i], runner);
    in = to;
  }
  return true;
}

void GaussianBlur(FloatPlane& plane, int32_t width, int32_t height, float sigma,
                  const RowRunner& runner) {
  if (!(sigma >= 0.3f)) return;
  if (!PlaneHolds(plane, width, height)) return;
  if (!AnyRadius(BoxRadiiFor(sigma))) return;
  // Every scratch value is written by the horizontal pass before the vertical pass reads it, so
  // the scratch starts uninitialised: its pages are first touched by the row jobs, in parallel.
  const std::unique_ptr<float[]> scratch(new float[CheckedElementCount(width, height, 1)]);
  GaussianBlurFrom(plane.data(), plane.data(), width, height, sigma, scratch.get(), runner);
}

void HorizontalGaussianBlur(FloatPlane& plane, int32_t width, int32_t height, float sigma,
                            const RowRunner& runner) {
  if (!(sigma >= 0.3f)) return;
  if (!PlaneHolds(plane, width, height)) return;
  const BoxRadii radii = BoxRadiiFor(sigma);
  if (!AnyRadius(radii)) return;
  FloatPlane scratch(width, height);
  float* from = plane.data();
  float* to = scratch.data();
  for (int32_t i = 0; i < 3; ++i) {
    if (radii.r[i] <= 0) continue;
    BoxPassAlongRows(from, to, width, height, radii.r[i], runner);
    std::swap(from, to);
  }
  // After an odd number of passes the result sits in the scratch buffer.
  if (from != plane.data()) std::swap(plane.values, scratch.values);
}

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
