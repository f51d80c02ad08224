// Prism Metal at its defaults on a 1920 x 1080 layer holding two lines of large white letters
// ("LUSTRO" over "VIA", drawn as anti-aliased strokes 330 px tall): the whole frame at 8 and at
// 32 bits (scan, conversion, distance fields, renderer, bloom, composite), and each stage of
// the renderer and the pipeline after it on the context the pipeline hands over (maps, set-up,
// shader, band glow, bloom, composite), on the calling thread and on all hardware threads. A
// stage's share of the frame is its time over the 32-bit frame's at the same thread count.
// Each whole-frame row then checks its last frame against the same frame rendered once on the
// calling thread alone, byte for byte, and fails on a difference or an empty frame.
//   build-metal/bench/metal_frame_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/support/thread_pool.h"
#include "bench/frame_check.h"
#include "tests/support/frame_fixture.h"
#include "render/core/bloom_composite.h"
#include "render/frame/pipeline.h"
#include "render/frame/render_frame.h"
#include "render/look/line_bands.h"
#include "render/metal/metal_light.h"
#include "render/metal/metal_shader.h"
#include "render/metal/prism_metal.h"
#include "render/look/pulse_field.h"
#include "render/look/shape_maps.h"

namespace lustrovia {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr double kTime = 1.25;

// range(0): 0 = the calling thread alone, 1 = a host pool of one thread per processor.
const PF_Iterate8Suite1* SuiteFor(const benchmark::State& state) {
  return testsupport::RunnerForArg(state.range(0)).suite;
}

// A stroke font: each letter is a set of polylines in a box 0.62 wide and 1 tall (y down).
struct Point {
  float x, y;
};
using Polyline = std::vector<Point>;

Polyline Arc(float cx, float cy, float rx, float ry, float from, float to) {
  Polyline p;
  for (int i = 0; i <= 24; ++i) {
    const float a = from + (to - from) * i / 24.0f;
    p.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return p;
}

std::vector<Polyline> Letter(char c) {
  const float pi = 3.14159265f;
  switch (c) {
    case 'L':
      return {{{0.05f, 0}, {0.05f, 1}, {0.6f, 1}}};
    case 'U': {
      Polyline u = {{0.05f, 0}, {0.05f, 0.7f}};
      const Polyline bottom = Arc(0.31f, 0.7f, 0.26f, 0.3f, pi, 0.0f);
      u.insert(u.end(), bottom.begin(), bottom.end());
      u.push_back({0.57f, 0});
      return {u};
    }
    case 'S': {
      Polyline s = Arc(0.31f, 0.26f, 0.26f, 0.25f, -0.1f * pi, -1.5f * pi);
      const Polyline lower = Arc(0.31f, 0.75f, 0.27f, 0.25f, -0.5f * pi, 0.9f * pi);
      s.insert(s.end(), lower.begin(), lower.end());
      return {s};
    }
    case 'T':
      return {{{0, 0}, {0.62f, 0}}, {{0.31f, 0}, {0.31f, 1}}};
    case 'R': {
      Polyline r = {{0.05f, 1}, {0.05f, 0}, {0.3f, 0}};
      const Polyline bowl = Arc(0.3f, 0.25f, 0.27f, 0.25f, -0.5f * pi, 0.5f * pi);
      r.insert(r.end(), bowl.begin(), bowl.end());
      r.push_back({0.05f, 0.5f});
      return {r, {{0.3f, 0.5f}, {0.6f, 1}}};
    }
    case 'O':
      return {Arc(0.31f, 0.5f, 0.27f, 0.47f, 0.0f, 2.0f * pi)};
    case 'V':
      return {{{0, 0}, {0.31f, 1}, {0.62f, 0}}};
    case 'I':
      return {{{0.31f, 0}, {0.31f, 1}}};
    case 'A':
      return {{{0, 1}, {0.31f, 0}, {0.62f, 1}}, {{0.12f, 0.64f}, {0.5f, 0.64f}}};
    default:
      return {};
  }
}

// Letter strokes placed on the layer, in pixels.
struct Segment {
  Point a, b;
};

std::vector<Segment> TextSegments() {
  const char* lines[2] = {"LUSTRO", "VIA"};
  const float capHeight = 330.0f;
  std::vector<Segment> out;
  for (int l = 0; l < 2; ++l) {
    const int n = static_cast<int>(std::char_traits<char>::length(lines[l]));
    const float advance = 0.9f * capHeight;
    float x = 0.5f * (kWidth - (n * advance - 0.28f * capHeight));
    const float top = 130.0f + l * 460.0f;
    for (int i = 0; i < n; ++i, x += advance)
      for (const Polyline& p : Letter(lines[l][i]))
        for (size_t k = 1; k < p.size(); ++k)
          out.push_back({{x + p[k - 1].x * capHeight, top + p[k - 1].y * capHeight},
                         {x + p[k].x * capHeight, top + p[k].y * capHeight}});
  }
  return out;
}

float DistanceToSegment(Point p, const Segment& s) {
  const float vx = s.b.x - s.a.x, vy = s.b.y - s.a.y;
  const float wx = p.x - s.a.x, wy = p.y - s.a.y;
  const float len2 = vx * vx + vy * vy;
  const float t = len2 > 0.0f ? std::clamp((wx * vx + wy * vy) / len2, 0.0f, 1.0f) : 0.0f;
  const float dx = wx - t * vx, dy = wy - t * vy;
  return std::sqrt(dx * dx + dy * dy);
}

// Anti-aliased coverage of the strokes (half-width 26 px) for every layer pixel.
const std::vector<float>& TextCoverage() {
  static const std::vector<float> coverage = [] {
    const std::vector<Segment> segments = TextSegments();
    const float halfWidth = 26.0f;
    std::vector<float> c(static_cast<size_t>(kWidth) * kHeight, 0.0f);
    for (const Segment& s : segments) {
      const int32_t x0 = std::max(0, static_cast<int32_t>(std::min(s.a.x, s.b.x) - halfWidth - 2));
      const int32_t x1 =
          std::min(kWidth - 1, static_cast<int32_t>(std::max(s.a.x, s.b.x) + halfWidth + 2));
      const int32_t y0 = std::max(0, static_cast<int32_t>(std::min(s.a.y, s.b.y) - halfWidth - 2));
      const int32_t y1 =
          std::min(kHeight - 1, static_cast<int32_t>(std::max(s.a.y, s.b.y) + halfWidth + 2));
      for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
          const float d = DistanceToSegment({x + 0.5f, y + 0.5f}, s);
          float& v = c[static_cast<size_t>(y) * kWidth + x];
          v = std::max(v, std::clamp(halfWidth - d + 0.5f, 0.0f, 1.0f));
        }
    }
    return c;
  }();
  return coverage;
}

RenderSettings FrameSettings() {
  RenderSettings s = MetalDefaults();
  s.TimeSeconds = kTime;
  s.Downsample = 1.0f;
  s.InputRect[2] = kWidth;
  s.InputRect[3] = kHeight;
  s.OutputRect[2] = kWidth;
  s.OutputRect[3] = kHeight;
  s.BaseMargin = BloomMargin(s, 26.0f);
  s.Margin = s.BaseMargin;
  return s;
}

// The layer at one pixel type: white at the strokes' coverage, in steps of 1 / full.
template <class Pixel>
testing::LayerWorld<Pixel> TextLayer(float full) {
  const std::vector<float>& coverage = TextCoverage();
  testing::LayerWorld<Pixel> layer(kWidth, kHeight);
  testing::PaintWhite(layer, full, [&](int32_t x, int32_t y) {
    return coverage[static_cast<size_t>(y) * kWidth + x];
  });
  return layer;
}

void BM_MetalFrame8(benchmark::State& state) {
  bench::TimeStyleFrame(state, &RenderPrismMetal, FrameSettings(), TextLayer<PF_Pixel8>(255.0f),
                        &RenderFrame8With);
}
void BM_MetalFrame32(benchmark::State& state) {
  bench::TimeStyleFrame(state, &RenderPrismMetal, FrameSettings(), TextLayer<PF_PixelFloat>(1.0f),
                        &RenderFrameFloatWith);
}

// The context the pipeline hands the renderer for this layer, captured once.
const testing::CapturedFrame& Layer() {
  static const testing::CapturedFrame captured =
      testing::CaptureLayerFrame(FrameSettings(), TextLayer<PF_PixelFloat>(1.0f));
  return captured;
}

// Everything the renderer builds before shading, built by the renderer's own set-up, and the
// three outputs.
struct Prepared {
  MetalFrame frame;
  testing::StyleOutputs outputs{kWidth, kHeight};
};

Prepared& Prepare() {
  static Prepared p = [] {
    Prepared k;
    PrepareMetalFrame(FrameSettings(), Layer().context, testing::SerialRunner(), k.frame);
    return k;
  }();
  return p;
}

void BM_MetalRenderer(benchmark::State& state) {
  const testing::CapturedFrame& layer = Layer();
  const RenderSettings settings = FrameSettings();
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  Prepared& p = Prepare();
  for (auto _ : state) {
    RenderPrismMetal(settings, layer.context, p.outputs.out, p.outputs.glow, p.outputs.opacity,
                     runner);
    benchmark::DoNotOptimize(p.outputs.out.pixels.data());
  }
}

void BM_MetalMaps(benchmark::State& state) {
  const StyleContext& c = Layer().context;
  Prepared& p = Prepare();
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  for (auto _ : state) {
    ShapeMaps maps = BuildShapeMaps(c, p.frame.scalars, runner);
    benchmark::DoNotOptimize(maps.bevelSlope.data());
  }
}

// The whole set-up before shading: text lines, bevel scalars, shape maps, light, pulse field,
// the shader's constants and per-column terms.
void BM_MetalSetUp(benchmark::State& state) {
  const StyleContext& c = Layer().context;
  const RenderSettings s = FrameSettings();
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  for (auto _ : state) {
    MetalFrame frame;
    PrepareMetalFrame(s, c, runner, frame);
    benchmark::DoNotOptimize(frame.columns.colP.data());
  }
}

void BM_MetalShader(benchmark::State& state) {
  Prepared& p = Prepare();
  const MetalShadeInputs in = MetalShadeInputsFor(Layer().context, p.frame, p.outputs.out,
                                                  p.outputs.glow, p.outputs.opacity);
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  for (auto _ : state) {
    RunJobs(runner, Layer().context.height, in, &ShadeMetalRow);
    benchmark::DoNotOptimize(p.outputs.out.pixels.data());
  }
}

void BM_MetalBandGlow(benchmark::State& state) {
  Prepared& p = Prepare();
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  const BandGlowInputs in = MetalBandGlowInputsFor(Layer().context, p.frame, p.outputs.glow);
  for (auto _ : state) {
    RunJobs(runner, Layer().context.height, in, &BandGlowRow);
    benchmark::DoNotOptimize(p.outputs.glow.red.data());
  }
}

void BM_MetalBloom(benchmark::State& state) {
  const StyleContext& c = Layer().context;
  Prepared& p = Prepare();
  const RenderSettings s = FrameSettings();
  ShapeBounds bounds;
  ShapeBox(*c.source, c.width, c.height, bounds, testing::SerialRunner());
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  for (auto _ : state) {
    state.PauseTiming();
    GlowPlanes glow = p.outputs.glow;
    state.ResumeTiming();
    BloomGlow(glow, c.width, c.height, s, c.strokeSize, bounds, runner);
    benchmark::DoNotOptimize(glow.red.data());
  }
}

void BM_MetalComposite(benchmark::State& state) {
  const StyleContext& c = Layer().context;
  Prepared& p = Prepare();
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  for (auto _ : state) {
    state.PauseTiming();
    FloatImage out = p.outputs.out;
    state.ResumeTiming();
    CompositeShapeOverGlow(out, *c.source, p.outputs.opacity, p.outputs.glow, c.width, c.height, runner);
    benchmark::DoNotOptimize(out.data());
  }
}

#define METAL_BENCH(fn)               \
  BENCHMARK(fn)                       \
      ->ArgName("all_threads")        \
      ->Arg(0)                        \
      ->Arg(1)                        \
      ->Unit(benchmark::kMillisecond) \
      ->UseRealTime()

METAL_BENCH(BM_MetalFrame8);
METAL_BENCH(BM_MetalFrame32);
METAL_BENCH(BM_MetalRenderer);
METAL_BENCH(BM_MetalMaps);
METAL_BENCH(BM_MetalSetUp);
METAL_BENCH(BM_MetalShader);
METAL_BENCH(BM_MetalBandGlow);
METAL_BENCH(BM_MetalBloom);
METAL_BENCH(BM_MetalComposite);

}  // namespace
}  // namespace lustrovia
