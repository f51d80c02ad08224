// Cost of the 3D look per frame: the preparation (line bands, frame, face grid) and the final
// pass (coverage, output distance field and the per-pixel march), on a 1920 x 540 working image
// holding two lines of large block letters, on the calling thread and on a host worker pool of
// one thread per processor made once. Reported per output pixel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tests/support/thread_pool.h"
#include "render/core/color_ramp.h"
#include "render/extrusion/extrusion_pass.h"
#include "render/extrusion/extrusion_geometry.h"
#include "render/extrusion/extrusion_state.h"
#include "render/settings/render_settings.h"

namespace lustrovia {
namespace {

void Rect(FloatImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float r, float g,
          float b) {
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      float* p = image.At(x, y);
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 1.0f;
    }
  }
}

struct Frame {
  static constexpr int32_t w = 1920, h = 540;
  RenderSettings settings;
  FrameGeometry geometry;
  FloatImage source{w, h}, front{w, h}, straight{w, h};
  ShapeOpacity opacity{FloatPlane(w, h, 1.0f)};
  ExtrusionExchange exchange;

  explicit Frame(float depth) {
    settings.ThreeD = true;
    settings.Depth = depth;
    settings.Perspective = 0.6f;
    settings.LightPosition = 22.0f;
    settings.SideLight = 1.0f;
    settings.Rim = 1.0f;
    // Two lines of block letters 160 rows tall with 24-pixel strokes.
    for (int32_t line = 0; line < 2; ++line) {
      const int32_t top = 60 + line * 230;
      for (int32_t x0 = 80; x0 + 140 < w - 80; x0 += 180) {
        for (FloatImage* image : {&source, &front, &straight}) {
          const float v = image == &source ? 1.0f : 0.7f;
          Rect(*image, x0, top, x0 + 24, top + 160, v, v, v);
          Rect(*image, x0, top, x0 + 140, top + 24, v, v, v);
          Rect(*image, x0 + 116, top + 70, x0 + 140, top + 160, v, v, v);
          Rect(*image, x0, top + 136, x0 + 140, top + 160, v, v, v);
        }
      }
    }
    exchange.envRamp.table = {0.05f, 0.05f, 0.06f, 0.9f, 0.88f, 0.85f};
    exchange.envRamp.scale = 1.0f;
    exchange.envRamp.count = 2;
    exchange.baseTint = {0.05f, 0.05f, 0.06f};
    exchange.coolEdge = SrgbColour(0x5F749A);
    exchange.warmEdge = SrgbColour(0xD09060);
    exchange.lightColor = {1.0f, 0.97f, 0.92f};
    exchange.envTint = {1.0f, 1.0f, 1.0f};
    exchange.fringe = 0.6f;
    exchange.grainAmount = 0.05f;
    exchange.grainCell = 1.5f;
    exchange.alphaRamp = FloatPlane(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) exchange.alphaRamp.At(x, y) = source.Alpha(x, y);
    exchange.bandGridWidth = 70;
    exchange.bandGridHeight = 21;
    exchange.bandGrid = FloatPlane(70, 21, 0.3f);
    exchange.bandGridInvCell = 1.0f / 28.0f;
  }
};

// Arguments: Depth (%), threads (0 = calling thread only, 1 = all).
void BM_PrepareExtrusion(benchmark::State& bench) {
  const Frame f(static_cast<float>(bench.range(0)));
  const RowRunner runner = testsupport::RunnerForArg(bench.range(1));
  for (auto _ : bench) {
    ExtrusionState state;
    PrepareExtrusion(state, f.settings, f.geometry, f.source, f.straight, f.opacity, f.exchange,
                     Frame::w, Frame::h, runner);
    benchmark::DoNotOptimize(state.faceGrid.red.data());
  }
  bench.SetItemsProcessed(bench.iterations() * Frame::w * Frame::h);
}

void BM_ExtrusionPass(benchmark::State& bench) {
  const Frame f(static_cast<float>(bench.range(0)));
  const RowRunner runner = testsupport::RunnerForArg(bench.range(1));
  ExtrusionState state;
  PrepareExtrusion(state, f.settings, f.geometry, f.source, f.straight, f.opacity, f.exchange,
                   Frame::w, Frame::h, runner);
  const OutputMargins m = ExtrusionMargins(f.settings, f.geometry, f.source, Frame::w, Frame::h);
  const int32_t outW = Frame::w + m.left + m.right, outH = Frame::h + m.top + m.bottom;
  FloatImage out(outW, outH);
  const FloatPlane coverage = FrontCoverage(f.source, f.opacity, runner);
  for (auto _ : bench) {
    ExtrusionPass(state, f.settings, f.geometry, coverage, f.front, f.exchange, Frame::w, Frame::h,
                  out, m.left, m.top, outW, outH, runner);
    benchmark::DoNotOptimize(out.data());
  }
  // items = output pixels, so the rate reads as output pixels per second.
  bench.SetItemsProcessed(bench.iterations() * static_cast<int64_t>(outW) * outH);
}

BENCHMARK(BM_PrepareExtrusion)->Args({8, 0})->Args({8, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtrusionPass)
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({30, 0})
    ->Args({30, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace lustrovia
