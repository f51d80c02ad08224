// The distance transform and GaussianBlur on a 1920 x 1080 plane (ms, on the calling thread and
// on all hardware threads), and the final composite (ns_per_pixel).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tests/support/thread_pool.h"
#include "render/core/bloom_composite.h"
#include "render/core/composite_row.h"
#include "render/core/distance_transform.h"
#include "render/core/frame_blocks.h"
#include "render/core/gaussian_blur.h"

namespace lustrovia {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// state.range(0): 0 = calling thread only, 1 = a host pool of one thread per processor.
RowRunner RunnerFor(const benchmark::State& state) { return testsupport::RunnerForArg(state.range(0)); }

// Text-like shape: rows of thick discs.
bool InShape(int32_t x, int32_t y) {
  const float cx = static_cast<float>(x % 120) - 60.0f;
  const float cy = static_cast<float>(y % 160) - 80.0f;
  return y > 100 && y < 980 && x > 100 && x < 1820 && std::hypot(cx, cy) < 50.0f &&
         std::hypot(cx, cy) > 18.0f;
}

FloatPlane SeedPlane() {
  FloatPlane plane(kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) plane.At(x, y) = InShape(x, y) ? kNoSeed : 0.0f;
  return plane;
}

void BM_SquaredDistanceTransform(benchmark::State& state) {
  const FloatPlane seeds = SeedPlane();
  FloatPlane plane;
  const RowRunner runner = RunnerFor(state);
  for (auto _ : state) {
    state.PauseTiming();
    plane = seeds;
    state.ResumeTiming();
    SquaredDistanceTransform(plane, kWidth, kHeight, runner);
    benchmark::DoNotOptimize(plane.values.data());
  }
}
BENCHMARK(BM_SquaredDistanceTransform)
    ->ArgName("all_threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GaussianBlur(benchmark::State& state) {
  const float sigma = static_cast<float>(state.range(1));
  FloatPlane plane(kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) plane.At(x, y) = InShape(x, y) ? 1.0f : 0.0f;
  const RowRunner runner = RunnerFor(state);
  FrameBlocks blocks;  // the scratch plane is kept between runs, as inside a frame
  for (auto _ : state) {
    GaussianBlur(plane, kWidth, kHeight, sigma, runner);
    benchmark::DoNotOptimize(plane.values.data());
  }
}
BENCHMARK(BM_GaussianBlur)
    ->ArgNames({"all_threads", "sigma"})
    ->ArgsProduct({{0, 1}, {2, 10, 40}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Composite(benchmark::State& state) {
  FloatImage source(kWidth, kHeight);
  FloatImage shaded(kWidth, kHeight);
  GlowPlanes glow{FloatPlane(kWidth, kHeight), FloatPlane(kWidth, kHeight),
                  FloatPlane(kWidth, kHeight)};
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const bool in = InShape(x, y);
      source.At(x, y)[3] = in ? 1.0f : 0.0f;
      const float v = static_cast<float>((x * 7 + y * 3) % 255) / 128.0f;
      glow.red.At(x, y) = v * 0.8f;
      glow.green.At(x, y) = v * 0.5f;
      glow.blue.At(x, y) = v * 0.3f;
    }
  const ShapeOpacity opacity{FloatPlane(kWidth, kHeight, 1.0f)};
  const RowRunner runner = RunnerFor(state);
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        float* p = shaded.At(x, y);
        p[0] = 0.7f;
        p[1] = 0.6f;
        p[2] = 1.4f;
      }
    state.ResumeTiming();
    CompositeShapeOverGlow(shaded, source, opacity, glow, kWidth, kHeight, runner);
    benchmark::DoNotOptimize(shaded.pixels.data());
  }
  // What was timed: every row within the vector bound of the scalar reference row.
  std::vector<float> row(static_cast<size_t>(kWidth) * 4);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      row[static_cast<size_t>(x) * 4 + 0] = 0.7f;
      row[static_cast<size_t>(x) * 4 + 1] = 0.6f;
      row[static_cast<size_t>(x) * 4 + 2] = 1.4f;
    }
    CompositeRowScalar(CompositeRowPixels{row.data(), source.Row(y), opacity.plane.Row(y),
                                          glow.red.Row(y), glow.green.Row(y), glow.blue.Row(y),
                                          kWidth});
    const float* timed = shaded.Row(y);
    for (size_t i = 0; i < row.size(); ++i) {
      if (!(std::fabs(timed[i] - row[i]) <= kCompositeVectorBound)) {
        state.SkipWithError("the composite differs from the scalar reference row");
        return;
      }
    }
  }
  state.counters["ns_per_pixel"] = benchmark::Counter(
      static_cast<double>(kWidth) * kHeight,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Composite)
    ->ArgName("all_threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace lustrovia
