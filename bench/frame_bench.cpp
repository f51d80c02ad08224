// Whole frames of the loaded effect module driven by the minimal host, on the same layers in one
// run: two lines of large white text at 1920 x 1080 and 3840 x 2160 and a thin-stroke logo, in
// both Styles, at 8 and 32 bits, with and without the 3D look, on 1, 8 and all threads, and 8
// frames rendering at once against 8 single-threaded frames back to back. Then each stage's
// share of a frame, the memory floor (one read and one write of the frame's float RGBA working
// image) and the peak heap of a frame in bytes per working pixel.
//
// Counters: passes = time / memory floor at the same thread count (the floor's own row gives
// it in milliseconds and GB/s); speedup = the 1-thread time of the same frame over this one;
// share = a stage's part of the frame it was measured in.
//   ./scripts/bench.sh --benchmark_filter=frame_bench   (or build-*/bench/frame_bench)
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "bench/bench_support.h"
#include "render/chrome/chrome_light.h"
#include "render/chrome/chrome_pulse_field.h"
#include "render/chrome/chrome_shader.h"
#include "render/chrome/prism_chrome.h"
#include "render/core/bloom_composite.h"
#include "render/core/distance_transform.h"
#include "render/core/extrusion_pass.h"
#include "render/core/pipeline.h"
#include "render/core/render_frame.h"
#include "render/extrusion/extrusion_exchange.h"
#include "render/extrusion/extrusion_geometry.h"
#include "render/extrusion/extrusion_state.h"
#include "render/extrusion/line_bands.h"
#include "render/metal/metal_light.h"
#include "render/metal/metal_shader.h"
#include "render/metal/pulse_field.h"
#include "render/metal/shape_maps.h"
#include "tools/host_session.h"

// ----- Heap counting: every allocation of the program, by its usable size ---------------------

namespace {
// Out of line, so that the compiler does not pair a malloc seen through operator new with a
// delete expression somewhere else.
[[gnu::noinline]] void* TakeBlock(size_t size) { return std::malloc(size ? size : 1); }
[[gnu::noinline]] void GiveBlock(void* p) { std::free(p); }
}  // namespace

void* operator new(size_t size) {
  void* p = TakeBlock(size);
  if (!p) throw std::bad_alloc();
  lustrovia::bench::HeapCounter::Add(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (!p) return;
  lustrovia::bench::HeapCounter::Remove(static_cast<int64_t>(malloc_usable_size(p)));
  GiveBlock(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace lustrovia::bench {
namespace {

#ifndef LUSTROVIA_MODULE_PATH
#error "LUSTROVIA_MODULE_PATH names the built effect module"
#endif

constexpr A_long kTime = 30;  // 1.25 s at 24 frames per second
constexpr A_u_long kScale = 24;
constexpr int32_t kAll = 0;

// ----- Sessions and layers --------------------------------------------------------------------

// One loaded module and effect instance per layer and host thread count, made on first use.
cli::EffectSession& SessionFor(Layer layer, int32_t threads) {
  static std::mutex mutex;
  // Kept to the end of the process: the host's own statics go first.
  static auto& sessions =
      *new std::map<std::pair<int32_t, int32_t>, std::unique_ptr<cli::EffectSession>>();
  std::lock_guard lock(mutex);
  auto& slot = sessions[{static_cast<int32_t>(layer), threads}];
  if (!slot) {
    const cli::RgbaImage& image = LayerImage(layer);
    slot = std::make_unique<cli::EffectSession>(LUSTROVIA_MODULE_PATH, threads, image.width,
                                                image.height);
  }
  return *slot;
}

// The layer as a host world of a depth, made once.
const host::World& LayerWorldOf(Layer layer, int32_t bits) {
  static std::mutex mutex;
  static auto& worlds = *new std::map<std::pair<int32_t, int32_t>, host::World>();
  std::lock_guard lock(mutex);
  auto it = worlds.find({static_cast<int32_t>(layer), bits});
  if (it == worlds.end()) {
    it = worlds
             .emplace(std::make_pair(static_cast<int32_t>(layer), bits),
                      cli::LayerWorld(LayerImage(layer), 1, bits))
             .first;
  }
  return it->second;
}

struct Look {
  bool chrome = false;
  bool threeD = false;
};

void ApplyLookTo(cli::EffectSession& session, const Look& look) {
  cli::LookOptions options;
  options.style = look.chrome ? "chrome" : "metal";
  options.sets = {std::string("3D Effect=") + (look.threeD ? "on" : "off")};
  cli::ApplyLook(session, options, static_cast<double>(kTime) / kScale);
}

host::FrameRequest RequestFor(const host::World& input, int32_t bits) {
  host::FrameRequest request;
  request.currentTime = kTime;
  request.timeStep = 1;
  request.timeScale = kScale;
  request.bitDepth = bits;
  request.input = &input;
  return request;
}

// One frame through smart pre-render and smart render; false when the effect failed.
bool RenderThroughHost(cli::EffectSession& session, const host::FrameRequest& request) {
  host::FrameSession frame(session.instance(), request);
  if (frame.PreRender().err != PF_Err_NONE) return false;
  return frame.Render().err == PF_Err_NONE;
}

// A frame whose pre-render has run: the module's own settings record for the frame, held by
// the host until the session ends.
struct PreparedFrame {
  std::unique_ptr<host::FrameSession> frame;
  const RenderSettings* settings = nullptr;
  PF_LRect resultRect{};
};

PreparedFrame Prepare(cli::EffectSession& session, const host::FrameRequest& request) {
  PreparedFrame p;
  p.frame = std::make_unique<host::FrameSession>(session.instance(), request);
  if (p.frame->PreRender().err != PF_Err_NONE) throw std::runtime_error("pre-render failed");
  p.settings = static_cast<const RenderSettings*>(p.frame->preRenderOutput().pre_render_data);
  p.resultRect = p.frame->preRenderOutput().result_rect;
  if (!p.settings) throw std::runtime_error("no pre-render data");
  return p;
}

AlphaScan ScanOf(const PF_EffectWorld* world, int32_t bits) {
  return bits == 8 ? ScanAlpha8(world) : bits == 16 ? ScanAlpha16(world) : ScanAlphaFloat(world);
}

// The working image the frame routine cuts for this layer and these settings.
struct WorkingSize {
  int32_t width = 0, height = 0, margin = 0, minCol = 0, minRow = 0;
};

WorkingSize WorkingSizeOf(const RenderSettings& settings, const host::World& input, int32_t bits) {
  const AlphaScan scan = ScanOf(input.def(), bits);
  WorkingSize w;
  w.margin = WorkingMargin(settings, StrokeEstimate(scan));
  w.width = scan.maxCol - scan.minCol + 1 + 2 * w.margin;
  w.height = scan.maxRow - scan.minRow + 1 + 2 * w.margin;
  w.minCol = scan.minCol;
  w.minRow = scan.minRow;
  return w;
}

// ----- Memory floor ---------------------------------------------------------------------------

// Seconds of one read and one write of a width x height float RGBA image on a thread count
// (median of 15 after a warm-up), measured once per size.
double FloorSeconds(int32_t width, int32_t height, int32_t threads) {
  static std::mutex mutex;
  static std::map<std::tuple<int32_t, int32_t, int32_t>, double> floors;
  std::lock_guard lock(mutex);
  auto it = floors.find({width, height, threads});
  if (it != floors.end()) return it->second;
  MemoryFloor floor(width, height);
  const RowRunner runner = RunnerFor(threads);
  const double s = MedianSeconds(15, [&] { floor.Run(runner); });
  floors[{width, height, threads}] = s;
  return s;
}

// Seconds per frame measured by earlier rows, by row name, for the speed-up counters.
std::map<std::string, double>& Measured() {
  static std::map<std::string, double> measured;
  return measured;
}

std::string FrameKey(Layer layer, const Look& look, int32_t bits, int32_t threads) {
  return std::string(LayerName(layer)) + (look.chrome ? "/chrome/" : "/metal/") +
         std::to_string(bits) + "bit" + (look.threeD ? "/3d/" : "/flat/") + ThreadsName(threads);
}

// ----- Whole frames ---------------------------------------------------------------------------

// range: layer, chrome, bits, 3D, threads (1, 8 or 0 = all).
void BM_Frame(benchmark::State& state) {
  const Layer layer = static_cast<Layer>(state.range(0));
  const Look look{state.range(1) != 0, state.range(3) != 0};
  const int32_t bits = static_cast<int32_t>(state.range(2));
  const int32_t threads = static_cast<int32_t>(state.range(4));
  cli::EffectSession& session = SessionFor(layer, threads);
  ApplyLookTo(session, look);
  const host::World& input = LayerWorldOf(layer, bits);
  const host::FrameRequest request = RequestFor(input, bits);
  WorkingSize size;
  {
    const PreparedFrame p = Prepare(session, request);
    size = WorkingSizeOf(*p.settings, input, bits);
  }
  const double floor = FloorSeconds(size.width, size.height, threads == 1 ? 1 : threads);
  double total = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!RenderThroughHost(session, request)) {
      state.SkipWithError("the effect failed to render");
      return;
    }
    const double s = Seconds(start);
    state.SetIterationTime(s);
    total += s;
  }
  const double perFrame = total / static_cast<double>(state.iterations());
  const std::string key = FrameKey(layer, look, bits, threads);
  Measured()[key] = perFrame;
  state.counters["passes"] = perFrame / floor;
  state.counters["working_Mpx"] = static_cast<double>(size.width) * size.height * 1e-6;
  if (threads != 1) {
    const auto one = Measured().find(FrameKey(layer, look, bits, 1));
    if (one != Measured().end()) {
      const int32_t n = threads == kAll ? AllThreads() : threads;
      state.counters["speedup"] = one->second / perFrame;
      state.counters["per_core"] = one->second / perFrame / n;
    }
  }
  state.SetLabel(key);
}

void FrameArgs(benchmark::internal::Benchmark* b) {
  for (int64_t layer : {0, 1, 2})
    for (int64_t chrome : {0, 1})
      for (int64_t bits : {8, 32})
        for (int64_t threeD : {0, 1}) {
          // 8 threads for the text frames at the defaults, where the scaling is asked for.
          const bool eight = layer == 0 && threeD == 0;
          for (int64_t threads : {1, 8, 0}) {
            if (threads == 8 && !eight) continue;
            b->Args({layer, chrome, bits, threeD, threads});
          }
        }
}
BENCHMARK(BM_Frame)
    ->ArgNames({"layer", "chrome", "bits", "3d", "threads"})
    ->Apply(FrameArgs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);

// 8 frames rendering at once, each on its own host thread of a host with 8 worker threads, per
// iteration the wall time of all 8; against 8 frames on a single-threaded host rendered back to
// back (measured in the same row). ratio = back-to-back time / concurrent time, per_core =
// ratio / 8 (1.0 would be perfect frame-level scaling). range: layer, chrome.
void BM_EightFramesAtOnce(benchmark::State& state) {
  const Layer layer = static_cast<Layer>(state.range(0));
  const Look look{state.range(1) != 0, false};
  constexpr int32_t kFrames = 8;
  const host::World& input = LayerWorldOf(layer, 8);
  const host::FrameRequest request = RequestFor(input, 8);

  cli::EffectSession& single = SessionFor(layer, 1);
  ApplyLookTo(single, look);
  const double backToBack = MedianSeconds(3, [&] {
    for (int i = 0; i < kFrames; ++i) RenderThroughHost(single, request);
  });

  cli::EffectSession& session = SessionFor(layer, 8);
  ApplyLookTo(session, look);
  double total = 0.0;
  for (auto _ : state) {
    std::atomic<int32_t> failures{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> frames;
    for (int i = 0; i < kFrames; ++i) {
      frames.emplace_back([&] {
        if (!RenderThroughHost(session, request)) failures.fetch_add(1);
      });
    }
    for (std::thread& t : frames) t.join();
    const double s = Seconds(start);
    if (failures.load()) {
      state.SkipWithError("the effect failed to render");
      return;
    }
    state.SetIterationTime(s);
    total += s;
  }
  const double concurrent = total / static_cast<double>(state.iterations());
  state.counters["back_to_back_ms"] = backToBack * 1e3;
  state.counters["frames_per_s"] = kFrames / concurrent;
  state.counters["ratio"] = backToBack / concurrent;
  state.counters["per_core"] = backToBack / concurrent / kFrames;
  state.SetLabel(std::string(LayerName(layer)) + (look.chrome ? "/chrome" : "/metal"));
}
BENCHMARK(BM_EightFramesAtOnce)
    ->ArgNames({"layer", "chrome"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// ----- Memory floor ---------------------------------------------------------------------------

// The floor itself for the working image of each layer (Prism Metal's margins).
void BM_MemoryFloor(benchmark::State& state) {
  const Layer layer = static_cast<Layer>(state.range(0));
  const int32_t threads = static_cast<int32_t>(state.range(1));
  cli::EffectSession& session = SessionFor(layer, 1);
  ApplyLookTo(session, Look{});
  const host::World& input = LayerWorldOf(layer, 8);
  WorkingSize size;
  {
    const PreparedFrame p = Prepare(session, RequestFor(input, 8));
    size = WorkingSizeOf(*p.settings, input, 8);
  }
  MemoryFloor floor(size.width, size.height);
  const RowRunner runner = RunnerFor(threads);
  for (auto _ : state) floor.Run(runner);
  state.counters["GB_per_s"] =
      benchmark::Counter(floor.Bytes() * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["working_Mpx"] = static_cast<double>(size.width) * size.height * 1e-6;
  state.SetLabel(std::string(LayerName(layer)) + "/" + ThreadsName(threads));
}
BENCHMARK(BM_MemoryFloor)
    ->ArgNames({"layer", "threads"})
    ->ArgsProduct({{0, 1, 2}, {1, 8, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ----- Stages ---------------------------------------------------------------------------------

enum Stage : int32_t {
  kConvertIn,   // alpha scan, working-image cut, host pixels to premultiplied float
  kDistance,    // insideDistance and (with holes) filledDistance
  kFrameSetUp,  // shape box, stroke size, outer-background fill, glow and opacity planes
  kShapeMaps,   // alpha ramp, thin-stroke mask, outside distance, height, thickness, slope
  kLightSetUp,  // line bands, scalars, light tables and ramps, shader constants and columns
  kPulseField,
  kShader,
  kBandGlow,
  kExtrusionPrepare,
  kBloom,
  kComposite,
  kPlacement,   // the 3D final pass, or the copy into the output image
  kConvertOut,  // premultiplied float to host pixels
  kStageCount
};

const char* const kStageNames[kStageCount] = {
    "convert_in", "distance",   "frame_setup", "shape_maps", "light_setup", "pulse_field", "shader",
    "band_glow",  "3d_prepare", "bloom",       "composite",  "placement",   "convert_out"};

// Pixels with alpha below 0.5 that reach the border through such pixels; true when some pixel
// with alpha below 0.5 is not reached (a hole). The pipeline's own span fill (kept as the
// pipeline has it), for the stage timings.
bool MarkOuterBackground(const FloatImage& shape, int32_t width, int32_t height,
                         std::vector<uint8_t>& marked) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  marked.assign(count, 0);
  std::vector<uint8_t> open(count);
  const float* pixels = shape.data();
  for (size_t i = 0; i < count; ++i) open[i] = pixels[i * 4 + 3] < 0.5f ? 1 : 0;
  struct Seed {
    int32_t x, y;
  };
  std::vector<Seed> stack;
  auto fillable = [&](size_t i) { return open[i] && !marked[i]; };
  for (int32_t x = 0; x < width; ++x) {
    stack.push_back({x, 0});
    stack.push_back({x, height - 1});
  }
  for (int32_t y = 0; y < height; ++y) {
    stack.push_back({0, y});
    stack.push_back({width - 1, y});
  }
  // The open, unmarked runs of row y within [from, to] become seeds.
  auto seedRuns = [&](int32_t y, int32_t from, int32_t to) {
    const size_t row = static_cast<size_t>(y) * width;
    for (int32_t x = from; x <= to; ++x) {
      if (!fillable(row + x)) continue;
      stack.push_back({x, y});
      while (x <= to && fillable(row + x)) ++x;
    }
  };
  while (!stack.empty()) {
    const Seed s = stack.back();
    stack.pop_back();
    const size_t row = static_cast<size_t>(s.y) * width;
    if (!fillable(row + s.x)) continue;
    int32_t left = s.x, right = s.x;
    while (left > 0 && fillable(row + left - 1)) --left;
    while (right < width - 1 && fillable(row + right + 1)) ++right;
    std::memset(marked.data() + row + left, 1, static_cast<size_t>(right - left + 1));
    if (s.y > 0) seedRuns(s.y - 1, left, right);
    if (s.y < height - 1) seedRuns(s.y + 1, left, right);
  }
  for (size_t i = 0; i < count; ++i) {
    if (open[i] && !marked[i]) return true;
  }
  return false;
}

using Clock = std::chrono::steady_clock;

// Times one stage: adds the seconds since `from` to times[stage] and restarts the clock. With
// peaks given, also keeps the most heap the frame held (above `base`) while each stage ran.
struct StageClock {
  double* times;
  int64_t* peaks = nullptr;
  int64_t base = HeapCounter::Current().load();
  Clock::time_point from = Clock::now();
  void Lap(Stage stage) {
    const Clock::time_point now = Clock::now();
    times[stage] += std::chrono::duration<double>(now - from).count();
    if (peaks) {
      peaks[stage] = std::max(peaks[stage], HeapCounter::Peak().load() - base);
      HeapCounter::ResetPeak();
    }
    from = now;
  }
};

void ShadeMetal(const RenderSettings& settings, const StyleContext& context, FloatImage& out,
                GlowPlanes& glow, ShapeOpacity& opacity, const RowRunner& runner,
                StageClock& clock) {
  const int32_t w = context.width, h = context.height;
  const FloatImage& source = *context.source;
  const LineBands lines =
      FindLineBands(source, w, h, context.centreY - 0.5f * context.extent, context.extent);
  const float lineHeight = lines.lineHeight;
  const float lineSpan = std::min(7.3f * context.strokeSize, lineHeight);
  const ShapeScalars scalars =
      ComputeShapeScalars(settings, lineSpan, context.strokeSize, context.resolutionScale, source);
  const float boxWidth = std::max(context.shapeWidth, 1.0f);
  clock.Lap(kLightSetUp);
  ShapeMaps maps = BuildShapeMaps(context, scalars, runner);
  clock.Lap(kShapeMaps);
  const double t = settings.Pulse > 0.0f ? context.time : 0.0;
  MetalLight light = BeginMetalLight(settings, t);
  clock.Lap(kLightSetUp);
  const PulseField pulse =
      BuildPulseField(settings, w, h, context.centreX, context.centreY, lineHeight, boxWidth,
                      light.bandPosition + 0.075f, t, runner);
  clock.Lap(kPulseField);
  FinishMetalLight(light, settings, w, context.centreX, boxWidth, lineHeight, t);
  const MetalShadeConstants constants =
      ComputeMetalShadeConstants(settings, light, scalars, lineHeight, context.resolutionScale);
  const MetalColumns columns =
      BuildMetalColumns(context, light, pulse, constants, lineHeight, boxWidth);
  clock.Lap(kLightSetUp);
  MetalShadeInputs inputs;
  inputs.context = &context;
  inputs.lines = &lines;
  inputs.scalars = &scalars;
  inputs.maps = &maps;
  inputs.light = &light;
  inputs.pulse = &pulse;
  inputs.columns = &columns;
  inputs.constants = constants;
  inputs.lineHeight = lineHeight;
  inputs.boxWidth = boxWidth;
  inputs.resolutionScale = context.resolutionScale;
  inputs.out = &out;
  inputs.glow = &glow;
  inputs.opacity = &opacity;
  RunJobs(runner, h, inputs, &ShadeMetalRow);
  clock.Lap(kShader);
  const float glowGain = constants.intensityUnit * 0.15f;
  if (glowGain > 0.0f && settings.Pulse > 0.0f) {
    BandGlowInputs band;
    band.context = &context;
    band.lines = &lines;
    band.outsideDistance = &maps.outsideDistance;
    band.light = &light;
    band.columns = &columns;
    band.alphaScale = scalars.alphaScale;
    band.lineSpan = lineSpan;
    band.glowGain = glowGain;
    band.glow = &glow;
    RunJobs(runner, h, band, &BandGlowRow);
  }
  clock.Lap(kBandGlow);
  if (context.extrusion)
    FillMetalExchange(*context.extrusion, settings, light, constants, pulse, lines, h,
                      maps.alphaRamp);
  clock.Lap(kExtrusionPrepare);
}

// Prism Chrome without the 3D hand-off (which stays inside its renderer). The pulse field is
// built inside the light set-up; it is timed once more on its own and taken out of the light.
void ShadeChrome(const RenderSettings& settings, const StyleContext& context, FloatImage& out,
                 GlowPlanes& glow, ShapeOpacity& opacity, const RowRunner& runner,
                 StageClock& clock) {
  const ShapeScalars scalars = ChromeShapeScalars(settings, context);
  ShapeMaps maps = BuildShapeMaps(context, scalars, runner);
  clock.Lap(kShapeMaps);
  ChromeLight light = SetUpChromeLight(settings, context, scalars.edgeSigma, runner);
  clock.Lap(kLightSetUp);
  {
    const ChromeLightScalars s = ComputeChromeLightScalars(settings, context);
    const PulseField pulse =
        BuildChromePulseField(settings, context.width, context.height, context.centreX,
                              context.centreY, context.extent, s.boxWidth, s.t, runner);
    benchmark::DoNotOptimize(pulse.rows);
  }
  const Clock::time_point now = Clock::now();
  const double pulseSeconds = std::chrono::duration<double>(now - clock.from).count();
  clock.times[kPulseField] += pulseSeconds;
  clock.times[kLightSetUp] -= pulseSeconds;
  clock.from = now;
  const ChromeShadeInputs inputs =
      ChromeShadeInputsFor(context, scalars, maps, light, out, glow, opacity);
  RunJobs(runner, context.height, inputs, &ShadeChromeRow);
  clock.Lap(kShader);
}

// The frame routine and the pipeline step by step (8-bit host pixels), each stage timed; the
// result is compared once with the pipeline's own. Shape Source weighting is not applied: white
// text has no dark strokes, so it leaves the source as it is.
struct StageRun {
  const RenderSettings* settings;
  const host::World* input;
  host::World* output;
  PF_LRect outputRect;
  RowRunner runner;
  bool chrome;
};

void RunStages(const StageRun& run, double* times, FloatImage* keep = nullptr,
               FloatImage* reference = nullptr, int64_t* peaks = nullptr) {
  const RenderSettings& settings = *run.settings;
  const RowRunner& runner = run.runner;
  HeapCounter::ResetPeak();
  StageClock clock{times, peaks};

  const AlphaScan scan = ScanAlpha8(run.input->def());
  const int32_t m = WorkingMargin(settings, StrokeEstimate(scan));
  const int32_t width = scan.maxCol - scan.minCol + 1 + 2 * m;
  const int32_t height = scan.maxRow - scan.minRow + 1 + 2 * m;
  const int32_t ox = settings.InputRect[0] + scan.minCol - m;
  const int32_t oy = settings.InputRect[1] + scan.minRow - m;
  FloatImage source(width, height);
  ImportPixels8(run.input->def(), settings.InputRect[0], settings.InputRect[1], source, width,
                height, ox, oy);
  const FrameGeometry geometry =
      MakeFrameGeometry(settings, static_cast<float>(ox), static_cast<float>(oy));
  OutputMargins margins{};
  if (settings.ThreeD) margins = ExtrusionMargins(settings, geometry, source, width, height);
  const int32_t outW = width + margins.left + margins.right;
  const int32_t outH = height + margins.top + margins.bottom;
  FloatImage output(outW, outH);
  clock.Lap(kConvertIn);

  if (reference) {
    RenderPipeline(settings, geometry, source, width, height, *reference, runner, margins);
    clock.from = Clock::now();
  }

  const bool privateOutput = outW != width || outH != height;
  FloatImage privateImage;
  if (privateOutput) privateImage = FloatImage(width, height);
  FloatImage& working = privateOutput ? privateImage : output;
  const FloatImage& shape = source;
  ShapeBounds box{width, -1, height, -1};
  for (int32_t y = 0; y < height; ++y) {
    const float* row = shape.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      if (row[static_cast<size_t>(x) * 4 + 3] > 0.02f) {
        box.minCol = std::min(box.minCol, x);
        box.maxCol = std::max(box.maxCol, x);
        box.minRow = std::min(box.minRow, y);
        box.maxRow = std::max(box.maxRow, y);
      }
    }
  }
  StyleContext context;
  context.source = &shape;
  context.width = width;
  context.height = height;
  context.centreX = static_cast<float>(box.minCol + box.maxCol + 1) / 2.0f;
  context.centreY = static_cast<float>(box.minRow + box.maxRow + 1) / 2.0f;
  context.shapeHeight = static_cast<float>(box.maxRow - box.minRow + 1);
  context.shapeWidth = static_cast<float>(box.maxCol - box.minCol + 1);
  context.resolutionScale = geometry.resolutionScale > 0.0f ? geometry.resolutionScale : 1.0f;
  context.extent = std::max(8.0f * context.resolutionScale, context.shapeHeight);
  context.originX = geometry.originX;
  context.originY = geometry.originY;
  context.time = geometry.time;
  const size_t count = static_cast<size_t>(width) * height;
  clock.Lap(kFrameSetUp);

  FloatPlane insideDistance(width, height);
  for (size_t i = 0; i < count; ++i)
    insideDistance.values[i] = shape.pixels[i * 4 + 3] < 0.5f ? 0.0f : kNoSeed;
  SquaredDistanceTransform(insideDistance, width, height, runner);
  clock.Lap(kDistance);
  context.strokeSize = StrokeSize(insideDistance, shape, width, height);
  FloatPlane filledDistance;
  bool holes = false;
  {
    std::vector<uint8_t> outer;
    holes = MarkOuterBackground(shape, width, height, outer);
    clock.Lap(kFrameSetUp);
    if (holes) {
      filledDistance = FloatPlane(width, height);
      for (size_t i = 0; i < count; ++i) filledDistance.values[i] = outer[i] ? 0.0f : kNoSeed;
      SquaredDistanceTransform(filledDistance, width, height, runner);
      clock.Lap(kDistance);
    }
  }
  context.insideDistance = &insideDistance;
  context.filledDistance = holes ? &filledDistance : &insideDistance;
  GlowPlanes glow{FloatPlane(width, height), FloatPlane(width, height), FloatPlane(width, height)};
  ShapeOpacity opacity{FloatPlane(width, height, 1.0f)};
  const bool threeD = settings.ThreeD && settings.Depth > 0.0f;
  std::unique_ptr<ExtrusionExchange> exchange;
  std::unique_ptr<ExtrusionState> state;
  if (threeD) {
    exchange = std::make_unique<ExtrusionExchange>();
    state = std::make_unique<ExtrusionState>();
    context.extrusion = exchange.get();
  }
  clock.Lap(kFrameSetUp);

  if (run.chrome) {
    ShadeChrome(settings, context, working, glow, opacity, runner, clock);
  } else {
    ShadeMetal(settings, context, working, glow, opacity, runner, clock);
  }
  insideDistance = FloatPlane();
  filledDistance = FloatPlane();
  if (threeD) {
    PrepareExtrusion(*state, settings, geometry, shape, working, opacity, *exchange, width, height,
                     runner);
    clock.Lap(kExtrusionPrepare);
  }
  BloomGlow(glow, width, height, settings, context.strokeSize, box, runner);
  clock.Lap(kBloom);
  CompositeShapeOverGlow(working, shape, opacity, glow, width, height, runner);
  clock.Lap(kComposite);
  if (threeD) {
    ExtrusionPass(*state, settings, geometry, shape, opacity, working, *exchange, width, height,
                  output, margins.left, margins.top, outW, outH, runner);
  } else if (privateOutput) {
    for (int32_t r = 0; r < height; ++r)
      std::memcpy(output.At(margins.left, r + margins.top), working.Row(r),
                  static_cast<size_t>(width) * 4 * sizeof(float));
  }
  clock.Lap(kPlacement);
  ExportPixels8(output, outW, outH, ox - margins.left, oy - margins.top, run.output->def(),
                run.outputRect.left, run.outputRect.top);
  clock.Lap(kConvertOut);
  if (keep) *keep = std::move(output);
}

// One row per stage: each iteration runs the whole frame and reports that stage's time.
// range: chrome, 3D, threads, stage. Text at 1080p, 8 bits.
void BM_Stage(benchmark::State& state) {
  const Look look{state.range(0) != 0, state.range(1) != 0};
  const int32_t threads = static_cast<int32_t>(state.range(2));
  const Stage stage = static_cast<Stage>(state.range(3));
  const Layer layer = Layer::kText1080;
  cli::EffectSession& session = SessionFor(layer, 1);
  ApplyLookTo(session, look);
  const host::World& input = LayerWorldOf(layer, 8);
  const PreparedFrame prepared = Prepare(session, RequestFor(input, 8));
  const PF_LRect rect = prepared.resultRect;
  host::World output(rect.right - rect.left, rect.bottom - rect.top, host::PixelDepth::k8);
  const StageRun run{prepared.settings, &input, &output, rect, RunnerFor(threads), look.chrome};

  // The step-by-step frame must give the pipeline's result, bit for bit.
  double scratch[kStageCount] = {};
  FloatImage mine, theirs;
  RunStages(run, scratch, &mine, &theirs);
  const bool same = mine.pixels == theirs.pixels;

  double sums[kStageCount] = {};
  int64_t peaks[kStageCount] = {};
  double stageTotal = 0.0;
  for (auto _ : state) {
    double times[kStageCount] = {};
    RunStages(run, times, nullptr, nullptr, peaks);
    state.SetIterationTime(times[stage]);
    for (int i = 0; i < kStageCount; ++i) sums[i] += times[i];
    stageTotal += times[stage];
  }
  double frame = 0.0;
  for (double s : sums) frame += s;
  const WorkingSize size = WorkingSizeOf(*prepared.settings, input, 8);
  const double floor = FloorSeconds(size.width, size.height, threads);
  const double n = static_cast<double>(state.iterations());
  state.counters["share"] = frame > 0.0 ? stageTotal / frame : 0.0;
  state.counters["passes"] = stageTotal / n / floor;
  state.counters["frame_ms"] = frame / n * 1e3;
  state.counters["matches_pipeline"] = same ? 1.0 : 0.0;
  // The most heap the frame held while this stage ran, per working pixel.
  state.counters["peak_B_per_px"] =
      static_cast<double>(peaks[stage]) / (static_cast<double>(size.width) * size.height);
  state.SetLabel(std::string(look.chrome ? "chrome/" : "metal/") + (look.threeD ? "3d/" : "flat/") +
                 ThreadsName(threads) + "/" + kStageNames[stage]);
}

void StageArgs(benchmark::internal::Benchmark* b) {
  for (int64_t chrome : {0, 1})
    for (int64_t threeD : {0, 1})
      for (int64_t threads : {1, 0}) {
        // The chrome renderer keeps its 3D hand-off to itself: its 3D frame is not staged.
        if (chrome && threeD) continue;
        for (int64_t stage = 0; stage < kStageCount; ++stage) {
          if (!threeD && stage == kExtrusionPrepare) continue;
          if (chrome && (stage == kBandGlow)) continue;
          b->Args({chrome, threeD, threads, stage});
        }
      }
}
BENCHMARK(BM_Stage)
    ->ArgNames({"chrome", "3d", "threads", "stage"})
    ->Apply(StageArgs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// ----- Peak memory ----------------------------------------------------------------------------

// The most heap a frame holds at once (the frame routine on all threads, with the host's
// worlds already there), in bytes per working pixel. range: layer, chrome, bits, 3D.
void BM_PeakMemory(benchmark::State& state) {
  const Layer layer = static_cast<Layer>(state.range(0));
  const Look look{state.range(1) != 0, state.range(3) != 0};
  const int32_t bits = static_cast<int32_t>(state.range(2));
  cli::EffectSession& session = SessionFor(layer, 1);
  ApplyLookTo(session, look);
  const host::World& input = LayerWorldOf(layer, bits);
  const PreparedFrame prepared = Prepare(session, RequestFor(input, bits));
  const PF_LRect rect = prepared.resultRect;
  const host::PixelDepth depth = bits == 8    ? host::PixelDepth::k8
                                 : bits == 16 ? host::PixelDepth::k16
                                              : host::PixelDepth::k32;
  host::World output(rect.right - rect.left, rect.bottom - rect.top, depth);
  const RowRunner runner = RunnerFor(kAll);
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t base = HeapCounter::Current().load();
    HeapCounter::ResetPeak();
    if (bits == 8) {
      RenderFrame8(*prepared.settings, input.def(), output.def(), rect.left, rect.top,
                   runner.suite);
    } else {
      RenderFrameFloat(*prepared.settings, input.def(), output.def(), rect.left, rect.top,
                       runner.suite);
    }
    peak = std::max(peak, HeapCounter::Peak().load() - base);
  }
  const WorkingSize size = WorkingSizeOf(*prepared.settings, input, bits);
  const double pixels = static_cast<double>(size.width) * size.height;
  state.counters["peak_MB"] = static_cast<double>(peak) * 1e-6;
  state.counters["bytes_per_px"] = static_cast<double>(peak) / pixels;
  state.counters["floats_per_px"] = static_cast<double>(peak) / pixels / 4.0;
  state.SetLabel(FrameKey(layer, look, bits, kAll));
}
BENCHMARK(BM_PeakMemory)
    ->ArgNames({"layer", "chrome", "bits", "3d"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {8, 32}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
}  // namespace lustrovia::bench
