#include "render/frame/shape_scan.h"

#include <algorithm>
#include <cmath>

#include "render/core/float_lanes.h"

namespace lustrovia {
namespace {

float Luminance(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

// Luminance over alpha in every lane, the one-pixel expression's operations in its order.
Lanes LuminanceOverAlpha(const PixelLanes& px) {
  return (Broadcast(0.2126f) * px.r + Broadcast(0.7152f) * px.g + Broadcast(0.0722f) * px.b) / px.a;
}

// Per-row parts of the whole-image scans, combined in row order on the calling thread. Maxima,
// minima and whole-number counts come out the same however the rows are grouped.
struct RowScans {
  explicit RowScans(int32_t height)
      : minCol(static_cast<size_t>(height)),
        maxCol(static_cast<size_t>(height)),
        maxAlpha(static_cast<size_t>(height)),
        maxLum(static_cast<size_t>(height)),
        count(static_cast<size_t>(height)) {}
  std::vector<int32_t> minCol;  // the first pixel above 0.02; width when the row has none
  std::vector<int32_t> maxCol;  // the last one; -1 then
  std::vector<float> maxAlpha;  // the largest alpha from the first to the last
  std::vector<float> maxLum;    // the brightest opaque pixel's luminance over alpha
  std::vector<int64_t> count;   // opaque pixels (first luminance scan), dark ones (second)
};

struct ScanRows {
  const float* pixels;  // the image, W x H RGBA
  float* weighted;      // the same image, for the weighting jobs (null elsewhere)
  int32_t width;
  RowScans* rows;
  float darkBelow = 0.0f;
  float maxLum = 0.0f;
};

const float* RowOf(const ScanRows& s, int32_t y) {
  return s.pixels + static_cast<size_t>(y) * s.width * 4;
}

inline int32_t FirstLane(Mask m) {
  int32_t i = 0;
  while (!m[i]) ++i;
  return i;
}

inline int32_t LastLane(Mask m) {
  int32_t i = kLanes - 1;
  while (!m[i]) --i;
  return i;
}

// The row's first and last pixel above 0.02, eight pixels at a time from the left and then from
// the right, and the largest alpha between them: each lane keeps the larger of its pixels'
// alphas as std::max does (a value that is not a number never replaces one).
void ShapeRow(const ScanRows& s, int32_t y) {
  const float* row = RowOf(s, y);
  const int32_t width = s.width;
  const auto alpha = [row](int32_t x, int32_t end) {
    return LoadPixels(row + static_cast<size_t>(x) * 4, end - x).a;
  };
  int32_t minCol = width, maxCol = -1;
  for (int32_t x = 0; x < width; x += kLanes) {
    const Mask m = alpha(x, width) > Broadcast(0.02f);
    if (AnyLane(m)) {
      minCol = x + FirstLane(m);
      break;
    }
  }
  // Some pixel is covered, so the blocks from the right meet one at the latest in minCol's.
  for (int32_t x = (width - 1) / kLanes * kLanes; minCol < width && x >= 0; x -= kLanes) {
    const Mask m = alpha(x, width) > Broadcast(0.02f);
    if (AnyLane(m)) {
      maxCol = x + LastLane(m);
      break;
    }
  }
  Lanes best = {};
  for (int32_t x = minCol; x <= maxCol; x += kLanes) {
    const Lanes a = alpha(x, maxCol + 1);
    best = best < a ? a : best;
  }
  float maxAlpha = 0.0f;
  for (int32_t i = 0; i < kLanes; ++i) maxAlpha = std::max(maxAlpha, best[i]);
  s.rows->minCol[y] = minCol;
  s.rows->maxCol[y] = maxCol;
  s.rows->maxAlpha[y] = maxAlpha;
}

// The brightest opaque pixel's luminance over alpha (at least 0) and the opaque pixels, eight at
// a time: each lane keeps the larger of its pixels' values as the one-pixel scan does (a value
// that is not a number never replaces one), and the lanes' maxima are one maximum. Then the
// row's part of the shape's scan.
void BrightAndShapeRow(const ScanRows& s, int32_t y) {
  const float* p = RowOf(s, y);
  Lanes maxima = {};
  Mask opaque = {};
  for (int32_t x = 0; x < s.width; x += kLanes, p += 4 * kLanes) {
    const PixelLanes px = LoadPixels(p, s.width - x);
    const Mask isOpaque = px.a > Broadcast(0.5f);
    const Lanes value = isOpaque ? LuminanceOverAlpha(px) : Broadcast(0.0f);
    maxima = maxima < value ? value : maxima;
    opaque -= isOpaque;
  }
  float maxLum = 0.0f;
  for (int32_t i = 0; i < kLanes; ++i) maxLum = std::max(maxLum, maxima[i]);
  s.rows->maxLum[y] = maxLum;
  s.rows->count[y] = SumLanes(opaque);
  ShapeRow(s, y);
}

// The opaque pixels darker than darkBelow, eight at a time, between the row's first and last
// pixel above 0.02: an opaque pixel (alpha above 0.5) lies there.
void DarkRow(const ScanRows& s, int32_t y) {
  const float* row = RowOf(s, y);
  const int32_t end = s.rows->maxCol[y] + 1;
  Mask dark = {};
  for (int32_t x = s.rows->minCol[y]; x < end; x += kLanes) {
    const PixelLanes px = LoadPixels(row + static_cast<size_t>(x) * 4, end - x);
    dark -= (px.a > Broadcast(0.5f)) & (LuminanceOverAlpha(px) < Broadcast(s.darkBelow));
  }
  s.rows->count[y] = SumLanes(dark);
}

// The row weighted by luminance over maxLum, then its part of the shape's scan found again.
void WeightAndShapeRow(const ScanRows& s, int32_t y) {
  float* p = s.weighted + static_cast<size_t>(y) * s.width * 4;
  for (int32_t x = 0; x < s.width; ++x, p += 4) {
    if (!(p[3] > 0.0f)) continue;
    const float k = std::clamp((Luminance(p) / p[3]) / s.maxLum, 0.0f, 1.0f);
    // A colour that is not a number (a damaged float layer) has no luminance: the pixel leaves
    // the shape instead of spreading NaN through every blurred map.
    if (std::isnan(k)) {
      for (int c = 0; c < 4; ++c) p[c] = 0.0f;
      continue;
    }
    for (int c = 0; c < 4; ++c) p[c] *= k;
  }
  ShapeRow(s, y);
}

// The luminance scans and, when the mode asks for it, the weighting. The dark pixels count only
// in mode 2 with a shape bright enough, and only within each row's shape.
void WeightByLuminance(int32_t mode, ScanRows& s, int32_t height, const RowRunner& runner) {
  RunJobs(runner, height, s, &BrightAndShapeRow);
  float maxLum = 0.0f;
  int64_t opaque = 0;
  for (int32_t y = 0; y < height; ++y) {
    maxLum = std::max(maxLum, s.rows->maxLum[y]);
    opaque += s.rows->count[y];
  }
  int64_t dark = 0;
  if (mode == 2 && maxLum > 0.2f) {
    s.darkBelow = 0.15f * maxLum;
    RunJobs(runner, height, s, &DarkRow);
    for (int32_t y = 0; y < height; ++y) dark += s.rows->count[y];
  }
  const bool applies =
      maxLum > 0.05f && (mode == 1 || (mode == 2 && maxLum > 0.2f && dark > opaque / 100));
  if (!applies) return;
  s.maxLum = maxLum;
  RunJobs(runner, height, s, &WeightAndShapeRow);
}

// The rows' parts combined in row order.
ShapeScan CombineRows(const RowScans& rows, int32_t width, int32_t height) {
  ShapeScan scan;
  scan.box = ShapeBounds{width, -1, height, -1};
  scan.coveredRows.assign(static_cast<size_t>(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    if (rows.maxCol[y] < 0) continue;
    scan.box.minCol = std::min(scan.box.minCol, rows.minCol[y]);
    scan.box.maxCol = std::max(scan.box.maxCol, rows.maxCol[y]);
    scan.box.minRow = std::min(scan.box.minRow, y);
    scan.box.maxRow = std::max(scan.box.maxRow, y);
    scan.coveredRows[static_cast<size_t>(y)] = 1;
    scan.maxAlpha = std::max(scan.maxAlpha, rows.maxAlpha[y]);
  }
  scan.found = scan.box.maxCol >= 0;
  return scan;
}

}  // namespace

bool ShapeBox(const FloatImage& image, int32_t width, int32_t height, ShapeBounds& box,
              const RowRunner& runner) {
  RowScans rows(height);
  RunJobs(runner, height, ScanRows{image.data(), nullptr, width, &rows}, &ShapeRow);
  const ShapeScan scan = CombineRows(rows, width, height);
  box = scan.box;
  return scan.found;
}

ShapeScan WeightAndScanShape(int32_t mode, FloatImage& image, int32_t width, int32_t height,
                             const RowRunner& runner) {
  RowScans rows(height);
  ScanRows s{image.data(), image.data(), width, &rows};
  if (mode == 0) {
    RunJobs(runner, height, s, &ShapeRow);
  } else {
    WeightByLuminance(mode, s, height, runner);
  }
  return CombineRows(rows, width, height);
}

}  // namespace lustrovia
