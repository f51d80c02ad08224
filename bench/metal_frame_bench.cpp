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

#include "bench/bench_threads.h"
#include "bench/frame_check.h"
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
  return bench::RunnerForArg(state.range(0)).suite;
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

template <class Pixel>
struct World {
  std::vector<Pixel> pixels;
  PF_EffectWorld world{};
  World() : pixels(static_cast<size_t>(kWidth) * kHeight) {
    world.data = pixels.data();
    world.rowbytes = kWidth * static_cast<int32_t>(sizeof(Pixel));
    world.width = kWidth;
    world.height = kHeight;
  }
};

template <class Pixel>
void PaintLayer(World<Pixel>& layer, float full) {
  const std::vector<float>& coverage = TextCoverage();
  for (size_t i = 0; i < coverage.size(); ++i) {
    if (coverage[i] <= 0.0f) continue;
    Pixel& p = layer.pixels[i];
    using Channel = decltype(p.alpha);
    const auto v =
        static_cast<Channel>(full == 1.0f ? coverage[i] : std::lround(coverage[i] * full));
    p.alpha = p.red = p.green = p.blue = v;
  }
}

using FrameFunc = void (*)(StyleRenderFunc, const RenderSettings&, const PF_EffectWorld*,
                           PF_EffectWorld*, int32_t, int32_t, const PF_Iterate8Suite1*);

template <class Pixel>
void MetalFrame(benchmark::State& state, float full, FrameFunc frame) {
  World<Pixel> input, output;
  PaintLayer(input, full);
  const RenderSettings settings = FrameSettings();
  const PF_Iterate8Suite1* suite = SuiteFor(state);
  for (auto _ : state) {
    frame(&RenderPrismMetal, settings, &input.world, &output.world, 0, 0, suite);
    benchmark::DoNotOptimize(output.pixels.data());
  }
  World<Pixel> single;
  frame(&RenderPrismMetal, settings, &input.world, &single.world, 0, 0, nullptr);
  if (const char* why = bench::FrameMismatch(output.world, single.world, sizeof(Pixel))) {
    state.SkipWithError(why);
  }
}

void BM_MetalFrame8(benchmark::State& state) {
  MetalFrame<PF_Pixel8>(state, 255.0f, &RenderFrame8With);
}
void BM_MetalFrame32(benchmark::State& state) {
  MetalFrame<PF_PixelFloat>(state, 1.0f, &RenderFrameFloatWith);
}

// The context the pipeline hands the renderer for this layer, captured once.
struct Captured {
  FloatImage source;
  FloatPlane insideDistance, filledDistance;
  StyleContext context;
};

Captured* captureTarget = nullptr;
void Capture(const RenderSettings&, const StyleContext& c, FloatImage&, GlowPlanes&, ShapeOpacity&,
             const RowRunner&) {
  Captured& k = *captureTarget;
  k.source = *c.source;
  k.insideDistance = *c.insideDistance;
  k.filledDistance = *c.filledDistance;
  k.context = c;
  k.context.source = &k.source;
  k.context.insideDistance = &k.insideDistance;
  k.context.filledDistance = &k.filledDistance;
  k.context.extrusion = nullptr;
}

const Captured& Layer() {
  static const Captured captured = [] {
    Captured k;
    World<PF_PixelFloat> input, output;
    PaintLayer(input, 1.0f);
    captureTarget = &k;
    RenderFrameFloatWith(&Capture, FrameSettings(), &input.world, &output.world, 0, 0, nullptr);
    captureTarget = nullptr;
    return k;
  }();
  return captured;
}

// Everything the renderer builds before shading, as RenderPrismMetal builds it.
struct Prepared {
  LineBands lines;
  ShapeScalars scalars;
  float lineHeight = 1, boxWidth = 1;
  ShapeMaps maps;
  MetalLight light;
  PulseField pulse;
  MetalShadeConstants constants;
  MetalColumns columns;
  FloatImage out;
  GlowPlanes glow;
  ShapeOpacity opacity;
};

void SetUpLight(Prepared& p, const RenderSettings& s, const StyleContext& c, const RowRunner& r) {
  p.light = BeginMetalLight(s, kTime);
  p.pulse = BuildPulseField(s, c.width, c.height, c.centreX, c.centreY, p.lineHeight, p.boxWidth,
                            p.light.bandPosition + 0.075f, kTime, r);
  FinishMetalLight(p.light, s, c.width, c.centreX, p.boxWidth, p.lineHeight, kTime);
  p.constants = ComputeMetalShadeConstants(s, p.light, p.scalars, p.lineHeight, c.resolutionScale);
  p.columns = BuildMetalColumns(c, p.light, p.pulse, p.constants, p.lineHeight, p.boxWidth);
}

Prepared& Prepare() {
  static Prepared p = [] {
    const Captured& layer = Layer();
    const StyleContext& c = layer.context;
    const RenderSettings s = FrameSettings();
    const RowRunner serial{&ParallelRows, nullptr};
    Prepared k;
    k.lines = FindLineBands(*c.source, c.width, c.height, c.centreY - 0.5f * c.extent, c.extent);
    k.lineHeight = k.lines.lineHeight;
    k.scalars = MetalShapeScalars(s, c, k.lines);
    k.boxWidth = std::max(c.shapeWidth, 1.0f);
    k.maps = BuildShapeMaps(c, k.scalars, serial);
    SetUpLight(k, s, c, serial);
    k.out = FloatImage(c.width, c.height);
    k.glow.red = k.glow.green = k.glow.blue = FloatPlane(c.width, c.height);
    k.opacity.plane = FloatPlane(c.width, c.height, 1.0f);
    return k;
  }();
  return p;
}

MetalShadeInputs ShadeInputs(Prepared& p) {
  MetalShadeInputs in;
  in.context = &Layer().context;
  in.lines = &p.lines;
  in.scalars = &p.scalars;
  in.maps = &p.maps;
  in.light = &p.light;
  in.pulse = &p.pulse;
  in.columns = &p.columns;
  in.constants = p.constants;
  in.out = &p.out;
  in.glow = &p.glow;
  in.opacity = &p.opacity;
  return in;
}

void BM_MetalRenderer(benchmark::State& state) {
  const Captured& layer = Layer();
  const RenderSettings settings = FrameSettings();
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  Prepared& p = Prepare();
  for (auto _ : state) {
    RenderPrismMetal(settings, layer.context, p.out, p.glow, p.opacity, runner);
    benchmark::DoNotOptimize(p.out.pixels.data());
  }
}

void BM_MetalMaps(benchmark::State& state) {
  const StyleContext& c = Layer().context;
  Prepared& p = Prepare();
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  for (auto _ : state) {
    ShapeMaps maps = BuildShapeMaps(c, p.scalars, runner);
    benchmark::DoNotOptimize(maps.bevelSlope.data());
  }
}

void BM_MetalSetUp(benchmark::State& state) {
  const StyleContext& c = Layer().context;
  const RenderSettings s = FrameSettings();
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  Prepared p;
  p.scalars = Prepare().scalars;
  p.lineHeight = Prepare().lineHeight;
  p.boxWidth = Prepare().boxWidth;
  for (auto _ : state) {
    SetUpLight(p, s, c, runner);
    benchmark::DoNotOptimize(p.columns.colP.data());
  }
}

void BM_MetalShader(benchmark::State& state) {
  Prepared& p = Prepare();
  const MetalShadeInputs in = ShadeInputs(p);
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  for (auto _ : state) {
    RunJobs(runner, Layer().context.height, in, &ShadeMetalRow);
    benchmark::DoNotOptimize(p.out.pixels.data());
  }
}

void BM_MetalBandGlow(benchmark::State& state) {
  Prepared& p = Prepare();
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  BandGlowInputs in;
  in.context = &Layer().context;
  in.lines = &p.lines;
  in.outsideDistance = &p.maps.outsideDistance;
  in.light = &p.light;
  in.columns = &p.columns;
  in.alphaScale = p.scalars.alphaScale;
  in.lineSpan = p.scalars.lineSpan;
  in.glowGain = p.constants.intensityUnit * 0.15f;
  in.glow = &p.glow;
  for (auto _ : state) {
    RunJobs(runner, Layer().context.height, in, &BandGlowRow);
    benchmark::DoNotOptimize(p.glow.red.data());
  }
}

ShapeBounds BoundsOf(const FloatImage& image) {
  ShapeBounds b{image.width, -1, image.height, -1};
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      if (image.Alpha(x, y) > 0.02f) {
        b.minCol = std::min(b.minCol, x);
        b.maxCol = std::max(b.maxCol, x);
        b.minRow = std::min(b.minRow, y);
        b.maxRow = std::max(b.maxRow, y);
      }
  return b;
}

void BM_MetalBloom(benchmark::State& state) {
  const StyleContext& c = Layer().context;
  Prepared& p = Prepare();
  const RenderSettings s = FrameSettings();
  const ShapeBounds bounds = BoundsOf(*c.source);
  const RowRunner runner{&ParallelRows, SuiteFor(state)};
  for (auto _ : state) {
    state.PauseTiming();
    GlowPlanes glow = p.glow;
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
    FloatImage out = p.out;
    state.ResumeTiming();
    CompositeShapeOverGlow(out, *c.source, p.opacity, p.glow, c.width, c.height, runner);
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
