// Prism Chrome at its defaults on a 1920 x 1080 layer holding two lines of large white text-like
// letters: the whole frame at 8 and at 32 bits (scan, conversion, distance fields, renderer,
// bloom, composite), and the renderer's own stages (shape maps, light set-up, shader) on the
// context the pipeline hands over, each on the calling thread and on all hardware threads.
// The share of a stage is its time over the frame's at the same thread count.
// Each whole-frame row then checks its last frame against the same frame rendered once on the
// calling thread alone, byte for byte, and fails on a difference or an empty frame.
//   build-chrome/bench/chrome_frame_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/support/thread_pool.h"
#include "bench/frame_check.h"
#include "tests/support/frame_fixture.h"
#include "render/chrome/prism_chrome.h"
#include "render/frame/pipeline.h"
#include "render/frame/render_frame.h"

namespace lustrovia {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr double kTime = 1.25;

// range(0): 0 = the calling thread alone, 1 = a host pool of one thread per processor.
const PF_Iterate8Suite1* SuiteFor(const benchmark::State& state) {
  return testsupport::RunnerForArg(state.range(0)).suite;
}

// Coverage (4 x 4 samples) of two lines of letters built from bars and rings, 300 px tall.
float Coverage(int32_t x, int32_t y) {
  auto inside = [](float px, float py) {
    for (int line = 0; line < 2; ++line) {
      const float top = 160.0f + line * 420.0f;
      if (py < top || py >= top + 300.0f) continue;
      const float ly = py - top;
      for (int letter = 0; letter < 6; ++letter) {
        const float left = 140.0f + letter * 280.0f;
        const float lx = px - left;
        if (lx < 0.0f || lx >= 240.0f) continue;
        if (letter % 3 == 0) {  // an L
          if (lx < 60.0f || (ly >= 240.0f && lx < 200.0f)) return true;
        } else if (letter % 3 == 1) {  // an O
          const float dx = lx - 120.0f, dy = ly - 150.0f;
          const float d2 = dx * dx / (120.0f * 120.0f) + dy * dy / (150.0f * 150.0f);
          if (d2 < 1.0f && d2 > 0.36f) return true;
        } else {  // an I with a dot
          if (lx >= 90.0f && lx < 150.0f && (ly >= 90.0f || ly < 50.0f)) return true;
        }
      }
    }
    return false;
  };
  int hits = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5f) / 4.0f, y + (sy + 0.5f) / 4.0f);
  return hits / 16.0f;
}

RenderSettings FrameSettings() {
  RenderSettings s = ChromeDefaults();
  s.TimeSeconds = kTime;
  s.Downsample = 1.0f;
  s.InputRect[2] = kWidth;
  s.InputRect[3] = kHeight;
  s.OutputRect[2] = kWidth;
  s.OutputRect[3] = kHeight;
  s.BaseMargin = BloomMargin(s, 150.0f);
  s.Margin = s.BaseMargin;
  return s;
}

// The layer at one pixel type: white at the letters' coverage, in steps of 1 / full.
template <class Pixel>
testing::LayerWorld<Pixel> LetterLayer(float full) {
  testing::LayerWorld<Pixel> layer(kWidth, kHeight);
  testing::PaintWhite(layer, full, &Coverage);
  return layer;
}

void BM_ChromeFrame8(benchmark::State& state) {
  bench::TimeStyleFrame(state, &RenderPrismChrome, FrameSettings(), LetterLayer<PF_Pixel8>(255.0f),
                        &RenderFrame8With);
}
void BM_ChromeFrame32(benchmark::State& state) {
  bench::TimeStyleFrame(state, &RenderPrismChrome, FrameSettings(),
                        LetterLayer<PF_PixelFloat>(1.0f), &RenderFrameFloatWith);
}
BENCHMARK(BM_ChromeFrame8)
    ->ArgName("all_threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ChromeFrame32)
    ->ArgName("all_threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The context the pipeline hands the renderer for the layer, captured once.
const testing::CapturedFrame& Layer() {
  static const testing::CapturedFrame captured =
      testing::CaptureLayerFrame(FrameSettings(), LetterLayer<PF_PixelFloat>(1.0f));
  return captured;
}

void BM_ChromeRenderer(benchmark::State& state) {
  const testing::CapturedFrame& layer = Layer();
  const RenderSettings settings = FrameSettings();
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  testing::StyleOutputs o(layer.context);
  for (auto _ : state) {
    RenderPrismChrome(settings, layer.context, o.out, o.glow, o.opacity, runner);
    benchmark::DoNotOptimize(o.out.pixels.data());
  }
}

void BM_ChromeShapeMaps(benchmark::State& state) {
  const testing::CapturedFrame& layer = Layer();
  const RenderSettings settings = FrameSettings();
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  const ShapeScalars scalars = ChromeShapeScalars(settings, layer.context);
  for (auto _ : state) {
    ShapeMaps maps = BuildShapeMaps(layer.context, scalars, runner);
    benchmark::DoNotOptimize(maps.bevelHeight.values.data());
  }
}

void BM_ChromeLightSetUp(benchmark::State& state) {
  const testing::CapturedFrame& layer = Layer();
  const RenderSettings settings = FrameSettings();
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  const ShapeScalars scalars = ChromeShapeScalars(settings, layer.context);
  for (auto _ : state) {
    ChromeLight light = SetUpChromeLight(settings, layer.context, scalars.edgeSigma, runner);
    benchmark::DoNotOptimize(light.mainBand.table.data());
  }
}

void BM_ChromeShader(benchmark::State& state) {
  const testing::CapturedFrame& layer = Layer();
  const RenderSettings settings = FrameSettings();
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  const ShapeScalars scalars = ChromeShapeScalars(settings, layer.context);
  const ShapeMaps maps = BuildShapeMaps(layer.context, scalars, runner);
  const ChromeLight light = SetUpChromeLight(settings, layer.context, scalars.edgeSigma, runner);
  testing::StyleOutputs o(layer.context);
  const ChromeShadeInputs inputs =
      ChromeShadeInputsFor(layer.context, scalars, maps, light, o.out, o.glow, o.opacity);
  int64_t covered = 0;
  for (size_t i = 3; i < layer.source.pixels.size(); i += 4)
    covered += layer.source.pixels[i] > 0.0f;
  for (auto _ : state) {
    RunJobs(runner, layer.context.height, inputs, &ShadeChromeRow);
    benchmark::DoNotOptimize(o.out.pixels.data());
  }
  // Shape pixels shaded per second: 1e9 / items_per_second is the time per shape pixel in ns.
  state.SetItemsProcessed(state.iterations() * covered);
}

BENCHMARK(BM_ChromeRenderer)
    ->ArgName("all_threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ChromeShapeMaps)
    ->ArgName("all_threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ChromeLightSetUp)
    ->ArgName("all_threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ChromeShader)
    ->ArgName("all_threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace lustrovia
