// The distance transform and GaussianBlur on a 1920 x 1080 plane (ms, on the calling thread and
// on all hardware threads), each checked after its timed runs against its plain form, and the
// final composite (ns_per_pixel).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// The transform line by line through DistanceTransformLine, down every column and then along
// every row: the plain form the timed transform must match bit for bit.
FloatPlane LineByLine(FloatPlane plane) {
  const int32_t n = std::max(kWidth, kHeight);
  std::vector<float> line(static_cast<size_t>(n)), result(line.size());
  std::vector<int32_t> apexes(line.size());
  std::vector<double> bounds(line.size() + 1);
  for (int32_t x = 0; x < kWidth; ++x) {
    for (int32_t y = 0; y < kHeight; ++y) line[y] = plane.At(x, y);
    DistanceTransformLine(line.data(), kHeight, result.data(), apexes.data(), bounds.data());
    for (int32_t y = 0; y < kHeight; ++y) plane.At(x, y) = result[y];
  }
  for (int32_t y = 0; y < kHeight; ++y) {
    std::copy(plane.Row(y), plane.Row(y) + kWidth, line.data());
    DistanceTransformLine(line.data(), kWidth, plane.Row(y), apexes.data(), bounds.data());
  }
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
  const FloatPlane expected = LineByLine(seeds);
  if (std::memcmp(plane.data(), expected.data(), plane.size() * sizeof(float)) != 0)
    state.SkipWithError("the timed transform differs from the line-by-line transform");
}
BENCHMARK(BM_SquaredDistanceTransform)
    ->ArgName("all_threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The blur as its single box passes, along the rows and then down the columns for each box, a
// pass at a time through a whole plane: the bytes the timed blur must give.
FloatPlane PassByPass(const FloatPlane& plane, float sigma) {
  FloatPlane out = plane, across(kWidth, kHeight);
  for (const int32_t r : BoxRadiiFor(sigma).r) {
    if (r <= 0) continue;
    BoxPassAlongRows(out.data(), across.data(), kWidth, kHeight, r, testsupport::SerialRunner());
    BoxPassDownColumns(across.data(), out.data(), kWidth, kHeight, r, testsupport::SerialRunner());
  }
  return out;
}

void BM_GaussianBlur(benchmark::State& state) {
  const float sigma = static_cast<float>(state.range(1));
  FloatPlane plane(kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) plane.At(x, y) = InShape(x, y) ? 1.0f : 0.0f;
  const RowRunner runner = RunnerFor(state);
  FrameBlocks blocks;  // the scratch plane is kept between runs, as inside a frame
  const FloatPlane shape = plane;
  for (auto _ : state) {
    GaussianBlur(plane, kWidth, kHeight, sigma, runner);
    benchmark::DoNotOptimize(plane.values.data());
  }
  // Each run blurs the one before it; the same call on the shape itself is checked.
  FloatPlane once = shape;
  GaussianBlur(once, kWidth, kHeight, sigma, runner);
  const FloatPlane expected = PassByPass(shape, sigma);
  if (std::memcmp(once.data(), expected.data(), once.size() * sizeof(float)) != 0)
    state.SkipWithError("the timed blur differs from its box passes run one by one");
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
