#include "render/core/shading_stages.h"

#include <cmath>

namespace lustrovia {
namespace {

struct BevelParams {
  const float* inside;
  const float* outside;
  float threshold;
  float slope;
  float shoulderWidth;
  float* out;
  int32_t width;
};

void BevelHeightRow(const BevelParams& p, int32_t y) {
  const size_t start = static_cast<size_t>(y) * p.width;
  const float* inside = p.inside + start;
  const float* outside = p.outside + start;
  float* out = p.out + start;
  for (int32_t x = 0; x < p.width; ++x) {
    const float d = inside[x] > 0.0f ? std::sqrt(inside[x]) - 0.5f : 0.5f - std::sqrt(outside[x]);
    out[x] = BevelHeightAt(d, p.threshold, p.slope, p.shoulderWidth);
  }
}

struct SlopeParams {
  const float* height;
  float divisor;
  float* out;
  int32_t width;
};

void SlopeRow(const SlopeParams& p, int32_t y) {
  const size_t start = static_cast<size_t>(y) * p.width;
  const float* h = p.height + start;
  float* out = p.out + start;
  for (int32_t x = 1; x < p.width - 1; ++x) {
    out[x] = (std::fabs(h[x + 1] - h[x - 1]) * 0.5f) / p.divisor;
  }
}

struct AlphaRampParams {
  const float* pixels;
  float factor;
  float* out;
  int32_t width;
};

void AlphaRampRow(const AlphaRampParams& p, int32_t y) {
  const size_t start = static_cast<size_t>(y) * p.width;
  const float* pixels = p.pixels + start * 4;
  float* out = p.out + start;
  for (int32_t x = 0; x < p.width; ++x) {
    const float v = 2.0f * pixels[static_cast<size_t>(x) * 4 + 3] * p.factor - 0.5f;
    out[x] = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  }
}

}  // namespace

float BevelHeightAt(float d, float threshold, float slope, float shoulderWidth) {
  if (d >= threshold) {
    const float t = std::fmin((d - threshold) / shoulderWidth, 1.0f);
    // The cube as u x u x u in single precision: a power function can land one float step
    // away, enough to tip the side-light test on a plateau.
    const float u = 1.0f - t;
    return (1.0f - u * u * u) * slope * (shoulderWidth / 3.0f);
  }
  return (d - threshold) * slope;
}

void BevelHeightRows(const FloatPlane& insideDistance, const FloatPlane& outsideDistance,
                     float threshold, float slope, float shoulderWidth, FloatPlane& out,
                     const RowRunner& runner) {
  const int32_t width = out.width;
  const int32_t height = out.height;
  if (width < 1 || height < 1 || !out.Holds(width, height) ||
      !insideDistance.Holds(width, height) || !outsideDistance.Holds(width, height)) {
    return;
  }
  const BevelParams params{insideDistance.data(),
                           outsideDistance.data(),
                           threshold,
                           slope,
                           shoulderWidth,
                           out.data(),
                           width};
  RunJobs(runner, height, params, &BevelHeightRow);
}

void SlopeRows(const FloatPlane& height, float divisor, FloatPlane& out, const RowRunner& runner) {
  const int32_t width = height.width;
  const int32_t rows = height.height;
  if (width < 3 || rows < 1 || !height.Holds(width, rows) || !out.Holds(width, rows)) return;
  const SlopeParams params{height.data(), divisor, out.data(), width};
  RunJobs(runner, rows, params, &SlopeRow);
}

void AlphaRampRows(const FloatImage& image, float factor, FloatPlane& out,
                   const RowRunner& runner) {
  const int32_t width = image.width;
  const int32_t height = image.height;
  if (width < 1 || height < 1 || !out.Holds(width, height) || !image.Holds(width, height)) {
    return;
  }
  const AlphaRampParams params{image.data(), factor, out.data(), width};
  RunJobs(runner, height, params, &AlphaRampRow);
}

}  // namespace lustrovia
