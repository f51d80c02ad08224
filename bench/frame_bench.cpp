// Whole frames of the loaded effect module driven by the minimal host, on the same layers in one
// run: two lines of large white text at 1920 x 1080 and 3840 x 2160 and a thin-stroke logo, in
// both Styles, at 8 and 32 bits, with and without the 3D look, on 1, 8 and all threads, and 8
// frames rendering at once against 8 single-threaded frames back to back. Then each stage's
// share of a frame, the memory floor (one read and one write of the frame's float RGBA working
// image) and the peak heap of a frame in bytes per working pixel.
//
// Counters: passes = time / memory floor at the same thread count (the floor's own row gives
// it in milliseconds and GB/s); speedup = the 1-thread time of the same frame over this one
// (BM_SpeedUpByTurns measures the two by turns, for a figure a drifting machine moves less);
// share = a stage's part of the frame it was measured in (the render core marks its stages).
// The frame rows check what they timed, outside the timing: the last output of each (and every
// one of the 8 frames at once) is byte for byte the frame a single-threaded host renders, and a
// frame the effect fails to render, the single-threaded baseline's too, fails the row.
//   ./scripts/bench.sh --benchmark_filter=frame_bench   (or build-*/bench/frame_bench)
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/frame_check.h"
#include "render/core/frame_blocks.h"
#include "render/core/stage_marks.h"
#include "render/frame/render_frame.h"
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
// The aligned forms (large render buffers start on huge-page boundaries).
void* operator new(size_t size, std::align_val_t alignment) {
  void* p = nullptr;
  if (posix_memalign(&p, static_cast<size_t>(alignment), size ? size : 1) != 0) {
    throw std::bad_alloc();
  }
  lustrovia::bench::HeapCounter::Add(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { operator delete(p); }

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

// FrameMismatch of two host worlds of one depth.
const char* WorldMismatch(const host::World& timed, const host::World& single) {
  if (!timed.valid() || !single.valid()) return "no output world";
  return FrameMismatch(*timed.def(), *single.def(), host::PixelBytes(single.depth()));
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

// The output world of a frame, made once and handed to every frame of a row, as a host keeps its
// output buffers: its allocation is the host's cost, not the effect's. The effect writes every
// pixel of it, so a reused world gives the same image.
host::World OutputWorldFor(cli::EffectSession& session, const host::FrameRequest& request,
                           int32_t bits) {
  const PF_LRect r = Prepare(session, request).resultRect;
  const host::PixelDepth depth = host::DepthOfBits(bits);
  host::World world(r.right - r.left, r.bottom - r.top, depth);
  if (world.valid()) {
    world.def()->origin_x = r.left;
    world.def()->origin_y = r.top;
  }
  return world;
}

// Why the timed output is not the frame `request` gives once on a single-threaded host with the
// same look, or null when it is that frame byte for byte. Outside the timing.
const char* SingleThreadedMismatch(Layer layer, const Look& look, host::FrameRequest request,
                                   const host::World& timed) {
  cli::EffectSession& single = SessionFor(layer, 1);
  ApplyLookTo(single, look);
  host::World output = OutputWorldFor(single, request, request.bitDepth);
  request.output = &output;
  if (!RenderThroughHost(single, request)) return "the single-threaded host failed to render";
  return WorldMismatch(timed, output);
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

// The page faults the process has taken that needed no disk read.
int64_t MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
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
  host::FrameRequest request = RequestFor(input, bits);
  WorkingSize size;
  {
    const PreparedFrame p = Prepare(session, request);
    size = WorkingSizeOf(*p.settings, input, bits);
  }
  host::World output = OutputWorldFor(session, request, bits);
  request.output = &output;
  const double floor = FloorSeconds(size.width, size.height, threads == 1 ? 1 : threads);
  // A host renders a sequence: the frames timed are its steady state, after a first frame that
  // leaves the effect's spare blocks and the host's threads as every later frame finds them.
  // Without it a row that runs one iteration (the first one-thread frame takes over min_time)
  // times that first frame, its page faults and its kernel-zeroed pages included.
  if (!RenderThroughHost(session, request)) {
    state.SkipWithError("the effect failed to render");
    return;
  }
  const int64_t faultsBefore = MinorFaults();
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
  const double frames = static_cast<double>(state.iterations());
  const double faultsPerFrame = static_cast<double>(MinorFaults() - faultsBefore) / frames;
  if (const char* why = SingleThreadedMismatch(layer, look, request, output)) {
    state.SkipWithError(why);
    return;
  }
  const double perFrame = total / frames;
  const std::string key = FrameKey(layer, look, bits, threads);
  Measured()[key] = perFrame;
  state.counters["passes"] = perFrame / floor;
  // The pages a steady-state frame faults in: near 0 while the spare blocks serve its planes.
  state.counters["faults"] = faultsPerFrame;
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

// The speed-up of a frame on 8 or on all threads over 1 thread, measured by turns: each
// iteration renders the frame once on a single-threaded host and once on the threaded one, so
// that a shared machine's drift reaches both. speedup = median 1-thread time / median threaded
// time; the row's time is the threaded frame's. range: chrome, threads (8 or 0 = all). The
// 1080p text at 8 bits, flat.
void BM_SpeedUpByTurns(benchmark::State& state) {
  const Layer layer = Layer::kText1080;
  const Look look{state.range(0) != 0, false};
  const int32_t threads = static_cast<int32_t>(state.range(1));
  const host::World& input = LayerWorldOf(layer, 8);
  cli::EffectSession& single = SessionFor(layer, 1);
  cli::EffectSession& threaded = SessionFor(layer, threads);
  ApplyLookTo(single, look);
  ApplyLookTo(threaded, look);
  host::FrameRequest singleRequest = RequestFor(input, 8), threadedRequest = singleRequest;
  host::World singleOutput = OutputWorldFor(single, singleRequest, 8);
  host::World threadedOutput = OutputWorldFor(threaded, threadedRequest, 8);
  singleRequest.output = &singleOutput;
  threadedRequest.output = &threadedOutput;
  RunTimes one, many;
  for (auto _ : state) {
    bool rendered = false;
    one.Time([&] { rendered = RenderThroughHost(single, singleRequest); });
    if (rendered) {
      state.SetIterationTime(
          many.Time([&] { rendered = RenderThroughHost(threaded, threadedRequest); }));
    }
    if (!rendered) {
      state.SkipWithError("the effect failed to render");
      return;
    }
  }
  // The single-threaded host rendered the same frame in the last turn.
  if (const char* why = WorldMismatch(threadedOutput, singleOutput)) {
    state.SkipWithError(why);
    return;
  }
  const double oneMedian = one.Median();
  const double speedup = oneMedian / many.Median();
  const int32_t n = threads == kAll ? AllThreads() : threads;
  state.counters["one_thread_ms"] = oneMedian * 1e3;
  state.counters["speedup"] = speedup;
  state.counters["per_core"] = speedup / n;
  state.SetLabel(std::string(look.chrome ? "chrome/" : "metal/") + ThreadsName(threads));
}
BENCHMARK(BM_SpeedUpByTurns)
    ->ArgNames({"chrome", "threads"})
    ->ArgsProduct({{0, 1}, {8, kAll}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

// A field of /proc/self/status in MB ("VmHWM:", the most resident memory since the last
// reset); 0 where there is none.
double ProcessMemoryMB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
  }
  return 0.0;
}

// Starts the process's peak resident memory again from what it holds now.
void ResetProcessPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// 8 frames rendering at once, each on its own host thread of a host with 8 worker threads, per
// iteration the wall time of all 8; against 8 frames on a single-threaded host rendered back to
// back (measured in the same row). ratio = back-to-back time / concurrent time, per_core =
// ratio / 8 (1.0 would be perfect frame-level scaling). range: layer, chrome.
void BM_EightFramesAtOnce(benchmark::State& state) {
  const Layer layer = static_cast<Layer>(state.range(0));
  const Look look{state.range(1) != 0, false};
  constexpr int32_t kFrames = 8;
  const host::World& input = LayerWorldOf(layer, 8);
  host::FrameRequest request = RequestFor(input, 8);

  cli::EffectSession& single = SessionFor(layer, 1);
  ApplyLookTo(single, look);
  host::World singleOutput = OutputWorldFor(single, request, 8);
  host::FrameRequest singleRequest = request;
  singleRequest.output = &singleOutput;
  bool backToBackRendered = true;
  const double backToBack = MedianSeconds(3, [&] {
    for (int i = 0; i < kFrames; ++i) {
      if (!RenderThroughHost(single, singleRequest)) backToBackRendered = false;
    }
  });
  if (!backToBackRendered) {
    state.SkipWithError("the single-threaded host failed to render");
    return;
  }

  cli::EffectSession& session = SessionFor(layer, 8);
  ApplyLookTo(session, look);
  // Each frame at once has its own output world.
  std::vector<host::World> outputs;
  std::vector<host::FrameRequest> requests(kFrames, request);
  for (int i = 0; i < kFrames; ++i) outputs.push_back(OutputWorldFor(session, request, 8));
  for (int i = 0; i < kFrames; ++i) requests[i].output = &outputs[i];
  // One turn: the 8 frames started together; the wall time until the last is done, or < 0
  // when one failed.
  const auto turn = [&] {
    std::atomic<int32_t> failures{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> frames;
    for (int i = 0; i < kFrames; ++i) {
      frames.emplace_back([&, i] {
        if (!RenderThroughHost(session, requests[i])) failures.fetch_add(1);
      });
    }
    for (std::thread& t : frames) t.join();
    return failures.load() ? -1.0 : Seconds(start);
  };
  // A host renders a sequence: the turns timed are its steady state, after a first turn that
  // leaves the effect's spare blocks and the host's threads as every later turn finds them
  // (the single-threaded host's frames above had the same chance).
  if (turn() < 0.0) {
    state.SkipWithError("the effect failed to render");
    return;
  }
  ResetProcessPeak();
  double total = 0.0;
  for (auto _ : state) {
    const double s = turn();
    if (s < 0.0) {
      state.SkipWithError("the effect failed to render");
      return;
    }
    state.SetIterationTime(s);
    total += s;
  }
  // Every frame of the last turn is the frame the single-threaded host rendered back to back.
  for (const host::World& output : outputs) {
    if (const char* why = WorldMismatch(output, singleOutput)) {
      state.SkipWithError(why);
      return;
    }
  }
  const double concurrent = total / static_cast<double>(state.iterations());
  state.counters["back_to_back_ms"] = backToBack * 1e3;
  state.counters["frames_per_s"] = kFrames / concurrent;
  state.counters["ratio"] = backToBack / concurrent;
  state.counters["per_core"] = backToBack / concurrent / kFrames;
  // The process's resident memory at its most during the timed turns: the 8 frames, the blocks
  // kept between them and the program's own (its layers, the other sessions).
  state.counters["process_MB"] = ProcessMemoryMB("VmHWM:");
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

using Clock = std::chrono::steady_clock;

// ----- The machine's own ceiling --------------------------------------------------------------

// Work of three kinds: arithmetic that keeps the floating-point units busy (twelve independent
// multiply-add chains, four lanes each) and a 256 KiB buffer streamed in and out of the core's
// own cache, which scale perfectly on independent cores, and a buffer far larger than the
// shared cache streamed in and out of memory, which scales only as far as the memory's
// bandwidth goes (the frame's planes and the blur's sweeps are of that kind). Run alone and then on
// `threads` threads at once, each thread doing the same work; ceiling = threads x alone / together
// is the most any speed-up of work of that kind can be on this machine (virtual processors that
// share a physical core, or a busy host, keep it below the thread count).
using Lanes4 = float __attribute__((vector_size(16)));

[[gnu::noinline]] float ArithmeticWork(int32_t) {
  Lanes4 a[12];
  for (Lanes4& x : a) x = Lanes4{1.0f, 1.0f, 1.0f, 1.0f};
  const Lanes4 m = {1.0000001f, 1.0000001f, 1.0000001f, 1.0000001f};
  const Lanes4 k = {0.1f, 0.1f, 0.1f, 0.1f};
  for (int64_t i = 0; i < 4000000; ++i) {
    for (Lanes4& x : a) x = x * m + k;
  }
  float sum = 0.0f;
  for (const Lanes4& x : a) sum += x[0];
  return sum;
}

[[gnu::noinline]] float CacheWork(int32_t) {
  std::vector<float> buffer(65536, 1.0f);
  for (int32_t pass = 0; pass < 1500; ++pass) {
    for (float& v : buffer) v = v * 0.999f + 0.001f;
    benchmark::ClobberMemory();
  }
  return buffer[5];
}

// A buffer of 64 MiB per thread, made and first written before the clock starts, then read and
// written four lanes at a time, four times over: far more than the shared cache holds once
// several threads run, so it measures the memory itself.
std::vector<Lanes4>& MemoryBufferOf(int32_t thread) {
  static std::vector<std::vector<Lanes4>> buffers(static_cast<size_t>(AllThreads()));
  std::vector<Lanes4>& buffer = buffers[static_cast<size_t>(thread)];
  if (buffer.empty()) buffer.assign(size_t{4} << 20, Lanes4{1.0f, 1.0f, 1.0f, 1.0f});
  return buffer;
}

[[gnu::noinline]] float MemoryWork(int32_t thread) {
  std::vector<Lanes4>& buffer = MemoryBufferOf(thread);
  const Lanes4 m = {0.999f, 0.999f, 0.999f, 0.999f};
  const Lanes4 k = {0.001f, 0.001f, 0.001f, 0.001f};
  for (int32_t pass = 0; pass < 4; ++pass) {
    for (Lanes4& v : buffer) v = v * m + k;
    benchmark::ClobberMemory();
  }
  return buffer[5][0];
}

double SecondsOnThreads(float (*work)(int32_t), int32_t threads) {
  if (work == &MemoryWork) {
    for (int32_t t = 0; t < threads; ++t) MemoryBufferOf(t);
  }
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> pool;
  for (int32_t t = 0; t < threads; ++t)
    pool.emplace_back([work, t] { benchmark::DoNotOptimize(work(t)); });
  for (std::thread& t : pool) t.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// range: kind (0 arithmetic, 1 cache, 2 memory), threads (8 or 0 = all).
void BM_MachineCeiling(benchmark::State& state) {
  float (*const kinds[])(int32_t) = {&ArithmeticWork, &CacheWork, &MemoryWork};
  const char* const names[] = {"arithmetic/", "own_cache/", "memory/"};
  float (*work)(int32_t) = kinds[state.range(0)];
  const int32_t threads =
      state.range(1) > 0 ? static_cast<int32_t>(state.range(1))
                         : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  double alone = 0.0, together = 0.0;
  for (auto _ : state) {
    alone += SecondsOnThreads(work, 1);
    const double t = SecondsOnThreads(work, threads);
    together += t;
    state.SetIterationTime(t);
  }
  const double ceiling = threads * alone / together;
  state.counters["ceiling"] = ceiling;
  state.counters["per_core"] = ceiling / threads;
  state.SetLabel(std::string(names[state.range(0)]) +
                 ThreadsName(static_cast<int32_t>(state.range(1))));
}
BENCHMARK(BM_MachineCeiling)
    ->ArgNames({"kind", "threads"})
    ->ArgsProduct({{0, 1, 2}, {8, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// ----- Hand-off ---------------------------------------------------------------------------------

// One row-job stage with nothing to do: 1080 jobs that each touch one value, through the host's
// iterate_generic on a pool (8 or 0 = all threads). Its time is what each of a frame's stages
// pays for waking the pool's threads and waiting for the last of them.
struct TouchRows {
  int32_t* rows;
};
void TouchRow(const TouchRows& t, int32_t y) { t.rows[y] = y; }

void BM_StageHandOff(benchmark::State& state) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  const RowRunner runner = RunnerFor(threads);
  std::vector<int32_t> rows(1080);
  for (auto _ : state) {
    RunJobs(runner, 1080, TouchRows{rows.data()}, &TouchRow);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetLabel(ThreadsName(threads));
}
BENCHMARK(BM_StageHandOff)
    ->ArgName("threads")
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// ----- Stages ---------------------------------------------------------------------------------

constexpr int32_t kStageCount = static_cast<int32_t>(FrameStage::kCount);
const char* const kStageNames[kStageCount] = {
    "convert_in", "distance",   "frame_setup", "shape_maps", "light_setup", "pulse_field", "shader",
    "band_glow",  "3d_prepare", "bloom",       "composite",  "placement",   "convert_out"};

// Takes the render core's marks between stages: the time since the previous mark goes to the
// stage just finished, and the most heap the frame held (above the frame's start) while it ran.
struct StageClock {
  double times[kStageCount] = {};
  int64_t peaks[kStageCount] = {};
  int64_t base = 0;
  Clock::time_point from;

  static void Mark(void* self, FrameStage finished) {
    StageClock& c = *static_cast<StageClock*>(self);
    const Clock::time_point now = Clock::now();
    const auto i = static_cast<size_t>(finished);
    c.times[i] += std::chrono::duration<double>(now - c.from).count();
    c.peaks[i] = std::max(c.peaks[i], HeapCounter::Peak().load() - c.base);
    HeapCounter::ResetPeak();
    c.from = Clock::now();
  }
};

// One frame through the frame routine (8-bit host pixels), its stages timed.
void RenderStaged(const RenderSettings& settings, const host::World& input, host::World& output,
                  const PF_LRect& rect, const RowRunner& runner, StageClock& clock) {
  const ScopedStageMarks marks(&StageClock::Mark, &clock);
  clock.base = HeapCounter::Current().load();
  HeapCounter::ResetPeak();
  clock.from = Clock::now();
  RenderFrame8(settings, input.def(), output.def(), rect.left, rect.top, runner.suite);
}

// One row per stage: each iteration runs the whole frame and reports that stage's time.
// range: chrome, 3D, threads, stage. Text at 1080p, 8 bits.
void BM_Stage(benchmark::State& state) {
  const Look look{state.range(0) != 0, state.range(1) != 0};
  const int32_t threads = static_cast<int32_t>(state.range(2));
  const auto stage = static_cast<size_t>(state.range(3));
  const Layer layer = Layer::kText1080;
  cli::EffectSession& session = SessionFor(layer, 1);
  ApplyLookTo(session, look);
  const host::World& input = LayerWorldOf(layer, 8);
  const PreparedFrame prepared = Prepare(session, RequestFor(input, 8));
  const PF_LRect rect = prepared.resultRect;
  host::World output(rect.right - rect.left, rect.bottom - rect.top, host::PixelDepth::k8);
  const RowRunner runner = RunnerFor(threads);

  double frame = 0.0;
  double stageTotal = 0.0;
  int64_t peak = 0;
  for (auto _ : state) {
    StageClock clock;
    RenderStaged(*prepared.settings, input, output, rect, runner, clock);
    state.SetIterationTime(clock.times[stage]);
    for (double t : clock.times) frame += t;
    stageTotal += clock.times[stage];
    peak = std::max(peak, clock.peaks[stage]);
  }
  const WorkingSize size = WorkingSizeOf(*prepared.settings, input, 8);
  const double floor = FloorSeconds(size.width, size.height, threads);
  const double n = static_cast<double>(state.iterations());
  state.counters["share"] = frame > 0.0 ? stageTotal / frame : 0.0;
  state.counters["passes"] = stageTotal / n / floor;
  state.counters["frame_ms"] = frame / n * 1e3;
  // The most heap the frame held while this stage ran, per working pixel.
  state.counters["peak_B_per_px"] =
      static_cast<double>(peak) / (static_cast<double>(size.width) * size.height);
  state.SetLabel(std::string(look.chrome ? "chrome/" : "metal/") + (look.threeD ? "3d/" : "flat/") +
                 ThreadsName(threads) + "/" + kStageNames[stage]);
}

void StageArgs(benchmark::internal::Benchmark* b) {
  constexpr auto kPrepare = static_cast<int64_t>(FrameStage::kExtrusionPrepare);
  constexpr auto kBandGlow = static_cast<int64_t>(FrameStage::kBandGlow);
  for (int64_t chrome : {0, 1})
    for (int64_t threeD : {0, 1})
      for (int64_t threads : {1, 8, 0})
        for (int64_t stage = 0; stage < kStageCount; ++stage) {
          // Prism Chrome has no band glow; the 3D hand-off only runs with the 3D look; 8 threads
          // for the flat look, where one frame's scaling is asked for.
          if ((!threeD && stage == kPrepare) || (chrome && stage == kBandGlow)) continue;
          if (threads == 8 && threeD) continue;
          b->Args({chrome, threeD, threads, stage});
        }
}
BENCHMARK(BM_Stage)
    ->ArgNames({"chrome", "3d", "threads", "stage"})
    ->Apply(StageArgs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// ----- Peak memory ----------------------------------------------------------------------------

// The most heap a frame holds at once (the frame routine on one thread, as a host rendering
// many frames at once may give each, or on all threads, with the host's worlds already there),
// in bytes per working pixel. range: layer, chrome, bits, 3D, threads.
void BM_PeakMemory(benchmark::State& state) {
  const Layer layer = static_cast<Layer>(state.range(0));
  const Look look{state.range(1) != 0, state.range(3) != 0};
  const int32_t bits = static_cast<int32_t>(state.range(2));
  const int32_t threads = static_cast<int32_t>(state.range(4));
  cli::EffectSession& session = SessionFor(layer, 1);
  ApplyLookTo(session, look);
  const host::World& input = LayerWorldOf(layer, bits);
  const PreparedFrame prepared = Prepare(session, RequestFor(input, bits));
  const PF_LRect rect = prepared.resultRect;
  const host::PixelDepth depth = host::DepthOfBits(bits);
  host::World output(rect.right - rect.left, rect.bottom - rect.top, depth);
  const RowRunner runner = RunnerFor(threads);
  // The frame's own needs: with no spare blocks every block is made when asked for and freed
  // when released, and counted from one to the other.
  SetSpareBlockLimit(0);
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
  SetSpareBlockLimit(kSpareBlockBytes);
  // The memory measured is that of the frame: the last one against the single-threaded host's.
  if (const char* why = SingleThreadedMismatch(layer, look, RequestFor(input, bits), output)) {
    state.SkipWithError(why);
    return;
  }
  const WorkingSize size = WorkingSizeOf(*prepared.settings, input, bits);
  const double pixels = static_cast<double>(size.width) * size.height;
  state.counters["peak_MB"] = static_cast<double>(peak) * 1e-6;
  state.counters["bytes_per_px"] = static_cast<double>(peak) / pixels;
  state.counters["floats_per_px"] = static_cast<double>(peak) / pixels / 4.0;
  state.SetLabel(FrameKey(layer, look, bits, threads));
}
BENCHMARK(BM_PeakMemory)
    ->ArgNames({"layer", "chrome", "bits", "3d", "threads"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {8, 32}, {0, 1}, {1, kAll}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
}  // namespace lustrovia::bench
