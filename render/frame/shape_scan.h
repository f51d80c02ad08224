// The frame set-up's scans of the working image: the Shape Source's weighting by luminance,
// made in the image itself, and what the later stages read of the shape's alpha (its box, the
// rows that hold any of it, its largest value), found in the same row jobs.
#pragma once

#include <cstdint>
#include <vector>

#include "render/core/bloom_composite.h"
#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"

namespace lustrovia {

// The inclusive box of the pixels of image (W x H) with alpha above 0.02, found as row jobs;
// false when there is none. The box the pipeline's shape frame and its bloom use.
bool ShapeBox(const FloatImage& image, int32_t width, int32_t height, ShapeBounds& box,
              const RowRunner& runner);

// What the scans found of the shape's alpha.
struct ShapeScan {
  ShapeBounds box;
  bool found = false;                // some pixel's alpha is above 0.02
  std::vector<uint8_t> coveredRows;  // per row: 1 when some alpha in it is above 0.02
  float maxAlpha = 0.0f;             // the largest alpha (of the pixels, when found)
};

// Shape Source mode 1 weights the image's alpha (premultiplied, W x H) by luminance relative to
// the brightest opaque pixel, mode 2 does so when the shape is light with dark strokes, mode 0
// leaves it as it is; then the shape is what the scan returns. The luminance scans and the
// weighting run as row jobs, each finding the rows' part of the scan while its row is in the
// core's cache: the first scan's stands unless the weighting changes the image.
ShapeScan WeightAndScanShape(int32_t mode, FloatImage& image, int32_t width, int32_t height,
                             const RowRunner& runner);

}  // namespace lustrovia
