/*
 * Computes three per-pixel maps in vector lanes: a bevel height from two squared-distance planes,
 * the horizontal steepness of a height plane, and a clamped ramp of an image's alpha. The
 * whole-plane functions check sizes, pack raw pointers into a parameter struct and give it to the
 * runner with a row job. The single-row functions build the same struct and call the same job
 * directly, without those checks, so their callers must have matching planes ready.
 */
#include "render/core/shading_stages.h"

#include <cmath>

#include "render/core/float_lanes.h"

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

// BevelHeightAt in every lane, its operations in its order: fmin(x, 1) is x below 1 and 1
// otherwise (also for x not a number).
Lanes BevelHeightLanes(Lanes d, float threshold, float slope, float shoulderWidth) {
  // A shoulderWidth of zero gives infinity here, or 0/0 right at the threshold; the comparison
  // below turns both into 1, so everything from the threshold up gets height 0.
  const Lanes above = (d - Broadcast(threshold)) / Broadcast(shoulderWidth);
  const Lanes t = above < Broadcast(1.0f) ? above : Broadcast(1.0f);
  const Lanes u = Broadcast(1.0f) - t;
  const Lanes shoulder =
      (Broadcast(1.0f) - u * u * u) * Broadcast(slope) * Broadcast(shoulderWidth / 3.0f);
  const Lanes below = (d - Broadcast(threshold)) * Broadcast(slope);
  return d >= Broadcast(threshold) ? shoulder : below;
}

// Eight pixels at a time: the signed distance from whichever plane holds the pixel, square roots
// of both taken in every lane (the one not chosen is dropped).
void BevelHeightJob(const BevelParams& p, int32_t y) {
  // Widened before multiplying, so that the offset of a late row in a large plane cannot overflow
  // 32 bits.
  const size_t start = static_cast<size_t>(y) * p.width;
  const float* inside = p.inside + start;
  const float* outside = p.outside + start;
  float* out = p.out + start;
  for (int32_t x = 0; x < p.width; x += kLanes) {
    const Lanes in = LoadPart<Lanes>(inside + x, p.width - x);
    const Lanes away = LoadPart<Lanes>(outside + x, p.width - x);
    // The half pixel puts zero on the boundary between neighbouring pixels: a squared inside
    // distance of 1 gives 0.5, and a squared outside distance of 1 gives -0.5.
    const Lanes d = in > Broadcast(0.0f) ? SquareRoots(in) - Broadcast(0.5f)
                                         : Broadcast(0.5f) - SquareRoots(away);
    StorePart(out + x, BevelHeightLanes(d, p.threshold, p.slope, p.shoulderWidth), p.width - x);
  }
}

struct SlopeParams {
  const float* height;
  float divisor;
  float* out;
  int32_t width;
};

void SlopeJob(const SlopeParams& p, int32_t y) {
  const size_t start = static_cast<size_t>(y) * p.width;
  const float* h = p.height + start;
  float* out = p.out + start;
  for (int32_t x = 1; x < p.width - 1; x += kLanes) {
    // Columns left before the last one. At width 12, x = 1 has 10 left and fills columns 1 to 8,
    // then x = 9 has 2 left and fills 9 and 10, so the farthest read is column 11.
    const int32_t count = p.width - 1 - x;
    const Lanes across = LoadPart<Lanes>(h + x + 1, count) - LoadPart<Lanes>(h + x - 1, count);
    StorePart(out + x, Magnitudes(across) * Broadcast(0.5f) / Broadcast(p.divisor), count);
  }
}

struct AlphaRampParams {
  const float* pixels;
  float factor;
  float* out;
  int32_t width;
};

// Eight pixels at a time, the clamp of each lane the one-pixel clamp.
void AlphaRampJob(const AlphaRampParams& p, int32_t y) {
  const size_t start = static_cast<size_t>(y) * p.width;
  const float* pixels = p.pixels + start * 4;
  float* out = p.out + start;
  for (int32_t x = 0; x < p.width; x += kLanes) {
    const Lanes alpha = LoadPixels(pixels + static_cast<size_t>(x) * 4, p.width - x).a;
    // At factor 1 the clamped result is 0 up to alpha 0.25, 0.5 at alpha 0.5, and 1 from alpha
    // 0.75.
    const Lanes v = Broadcast(2.0f) * alpha * Broadcast(p.factor) - Broadcast(0.5f);
    StorePart(out + x, ClampLanes(v, 0.0f, 1.0f), p.width - x);
  }
}

}  // namespace

// With threshold 2, slope 3 and shoulderWidth 6, d = 0 gives -6, d = 5 gives u = 0.5 and (1 -
// 0.125) x 3 x 2 = 5.25, and d = 8 or more gives the plateau, 6. The cubic leaves the threshold as
// steeply as the ramp arrives, so there is no kink.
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
  RunJobs(runner, height, params, &BevelHeightJob);
}

void BevelHeightRow(const FloatPlane& insideDistance, const FloatPlane& outsideDistance,
                    float threshold, float slope, float shoulderWidth, FloatPlane& out, int32_t y) {
  BevelHeightJob(BevelParams{insideDistance.data(), outsideDistance.data(), threshold, slope,
                             shoulderWidth, out.data(), out.width},
                 y);
}

// out must not be the height plane itself: each step of a row reads the column just before it,
// which the previous step has already overwritten with a slope.
void SlopeRows(const FloatPlane& height, float divisor, FloatPlane& out, const RowRunner& runner) {
  const int32_t width = height.width;
  const int32_t rows = height.height;
  if (width < 3 || rows < 1 || !height.Holds(width, rows) || !out.Holds(width, rows)) return;
  const SlopeParams params{height.data(), divisor, out.data(), width};
  RunJobs(runner, rows, params, &SlopeJob);
}

void SlopeRow(const FloatPlane& height, float divisor, FloatPlane& out, int32_t y) {
  SlopeJob(SlopeParams{height.data(), divisor, out.data(), out.width}, y);
}

void AlphaRampRows(const FloatImage& image, float factor, FloatPlane& out,
                   const RowRunner& runner) {
  const int32_t width = image.width;
  const int32_t height = image.height;
  if (width < 1 || height < 1 || !out.Holds(width, height) || !image.Holds(width, height)) {
    return;
  }
  const AlphaRampParams params{image.data(), factor, out.data(), width};
  RunJobs(runner, height, params, &AlphaRampJob);
}

void AlphaRampRow(const FloatImage& image, float factor, FloatPlane& out, int32_t y) {
  AlphaRampJob(AlphaRampParams{image.data(), factor, out.data(), out.width}, y);
}

}  // namespace lustrovia
