// Small shapes for the extrusion tests: opaque rectangles painted into premultiplied images.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "host_interface/ae_suites.h"
#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"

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

// A host iterate suite that runs the row jobs on Threads real threads at once.
template <int Threads>
struct ThreadPoolSuite {
  static PF_Err IterateGeneric(A_long /*iterations*/, void* refcon, PF_IterateGenericFunc fn) {
    std::vector<std::thread> pool;
    for (int t = 0; t < Threads; ++t) pool.emplace_back([=] { fn(refcon, t, t, Threads); });
    for (std::thread& thread : pool) thread.join();
    return PF_Err_NONE;
  }
  static const PF_Iterate8Suite1* Suite() {
    static const PF_Iterate8Suite1 suite = [] {
      PF_Iterate8Suite1 s{};
      s.iterate_generic = &IterateGeneric;
      return s;
    }();
    return &suite;
  }
  static RowRunner Runner() { return RowRunner{&ParallelRows, Suite()}; }
};

}  // namespace lustrovia::testing
