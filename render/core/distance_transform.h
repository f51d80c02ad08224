// Exact squared Euclidean distance fields and the stroke size derived from them.
#pragma once

#include <cstdint>

#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"

namespace lustrovia {

// Value of a pixel without a seed in a seed plane (seeds hold 0).
constexpr float kNoSeed = 1e12f;

// Transforms plane in place so that plane[p] = min over q of (input[q] + |p - q|^2): the lower
// envelope of parabolas, first down every column (jobs of 16 columns), then along every row
// (jobs of 16 rows). Does nothing when the sizes are not positive or do not match the plane.
void SquaredDistanceTransform(FloatPlane& plane, int32_t width, int32_t height,
                              const RowRunner& runner);

// SquaredDistanceTransform of count planes of the same size at once: one set of jobs for all
// their columns, then one for all their rows, each plane's values as on its own.
void SquaredDistanceTransforms(FloatPlane* const* planes, int32_t count, int32_t width,
                               int32_t height, const RowRunner& runner);

// One line of the transform: result[q] = min over i of (f[i] + (q - i)^2), computed in double
// precision. z needs n + 1 entries, v and result n. Exposed for tests and for callers that
// transform single lines.
void DistanceTransformLine(const float* f, int32_t n, float* result, int32_t* v, double* z);

// Typical half-width of the shape's strokes in pixels (>= 1): the median squared distance along
// the shape's ridge (interior local maxima of insideDistance >= 1), or the peak distance when
// there is no ridge. With a runner the rows are scanned as jobs; the median and the peak do not
// depend on the order the ridge is gathered in.
float StrokeSize(const FloatPlane& insideDistance, const FloatImage& source, int32_t width,
                 int32_t height, const RowRunner* runner = nullptr);

}  // namespace lustrovia
