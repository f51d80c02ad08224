// Small shapes for the extrusion tests: opaque rectangles painted into premultiplied images.
#pragma once

#include <cstdint>

#include "render/core/float_image.h"
#include "support/thread_pool.h"

namespace lustrovia::testing {

// Paints straight colour (r, g, b) with alpha a over columns [x0, x1) and rows [y0, y1).
inline void PaintRect(FloatImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      float a = 1.0f, float r = 1.0f, float g = 1.0f, float b = 1.0f) {
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      float* p = image.At(x, y);
      p[0] = r * a;
      p[1] = g * a;
      p[2] = b * a;
      p[3] = a;
    }
  }
}

using testsupport::SerialRunner;
using testsupport::ThreadPoolSuite;

}  // namespace lustrovia::testing
