// The `lustrovia` command end to end against the effect's own frame, in one run: the two lines
// of text at 1080p and 4K, the thin-stroke logo at 1080p and the text at 8K UHD (7680 x 4320),
// each as a PNG layer file. For each, the effect's frame (smart pre-render and smart render
// through the minimal host on all threads, into a fresh output world), then `render` as a user
// runs it (in this process: module loading, set-up, reading the layer, the frame and the
// written file) to PNG and OpenEXR, of the whole result and of --crop layer; then a 24-frame
// 1080p `sequence` against 24 effect frames back to back.
//
// The tool rows run twice: in this process (RunCli, the tool's own work) and as the built
// program started afresh (process: with the program's start, which loads the image library's
// many shared libraries, and its peak resident memory from the kernel).
// Counters: x_effect = this row's time over the effect frame of the same layer, the two timed by
// turns in the row (a loaded machine moves them together);
// peak_MB = the started program's peak resident memory. fps and x_frames (throughput over 24
// effect frames back to back) on the sequence rows. Each tool row checks what it timed, outside the
// timing: the file reads back at the size the crop asks for, and its pixels are the effect frame's
// (to the written precision).
//   build/bench/tool_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tools/cli.h"
#include "tools/host_session.h"

namespace lustrovia::bench {
namespace {

#if !defined(LUSTROVIA_MODULE_PATH) || !defined(LUSTROVIA_TOOL_PATH)
#error "LUSTROVIA_MODULE_PATH and LUSTROVIA_TOOL_PATH must name the effect module and the tool"
#endif

namespace fs = std::filesystem;

enum Scene : int32_t { kText1080 = 0, kLogo1080 = 1, kText2160 = 2, kText4320 = 3 };
const char* kSceneNames[] = {"text1080", "logo1080", "text2160", "text4320"};

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (fs::temp_directory_path() / "lustrovia_tool_bench_XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return std::string(mkdtemp(name.data()));
  }();
  return folder;
}

const cli::RgbaImage& SceneImage(Scene scene) {
  switch (scene) {
    case kText1080:
      return LayerImage(Layer::kText1080);
    case kLogo1080:
      return LayerImage(Layer::kLogo);
    case kText2160:
      return LayerImage(Layer::kText2160);
    case kText4320:
      break;
  }
  static const cli::RgbaImage image = TwoTextLines(7680, 4320, 1000.0);
  return image;
}

// The scene's layer as a PNG file, written once.
const std::string& SceneFile(Scene scene) {
  static std::map<int32_t, std::string> files;
  std::string& file = files[scene];
  if (file.empty()) {
    file = Folder() + "/" + kSceneNames[scene] + ".png";
    cli::WritePng(file, SceneImage(scene), 8);
  }
  return file;
}

// One run of the command: in this process, or as the built program (with its peak resident
// memory in MB). The error text when it fails.
struct ToolRun {
  std::string failure;
  double peakMB = 0.0;
};

ToolRun RunTool(const std::vector<std::string>& args, bool process) {
  ToolRun run;
  if (!process) {
    std::ostringstream out, err;
    const int code = cli::RunCli(args, cli::Io{out, err, false});
    if (code != 0) run.failure = err.str() + "(exit " + std::to_string(code) + ")";
    return run;
  }
  std::vector<std::string> all = {LUSTROVIA_TOOL_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    run.failure = "cannot start the tool";
  }
  posix_spawn_file_actions_destroy(&actions);
  if (!run.failure.empty()) return run;
  // The started program's own peak (VmHWM of its memory after exec), read until it ends: the
  // kernel's maxrss for a child counts the parent's memory at the fork.
  const std::string statusFile = "/proc/" + std::to_string(child) + "/status";
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    std::ifstream in(statusFile);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("VmHWM:", 0) == 0) {
        run.peakMB = std::max(run.peakMB, std::stod(line.substr(6)) / 1024.0);
      }
    }
    usleep(2000);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) run.failure = "the tool failed";
  return run;
}

std::map<int32_t, double>& EffectSeconds() {
  static std::map<int32_t, double> seconds;
  return seconds;
}

// The effect's frame of the scene as the tool renders it (8 bits, time 0).
cli::RenderedFrame EffectFrame(cli::EffectSession& session, const host::World& world) {
  return session.Render(world, 8, cli::HostTimeAt(0.0, 24.0), 1);
}

void BM_EffectFrame(benchmark::State& state) {
  const auto scene = static_cast<Scene>(state.range(0));
  const cli::RgbaImage& image = SceneImage(scene);
  cli::EffectSession session(LUSTROVIA_MODULE_PATH, 0, image.width, image.height);
  const host::World world = cli::LayerWorld(image, 1, 8);
  RunTimes times;
  for (auto _ : state) {
    times.Time([&] { benchmark::DoNotOptimize(EffectFrame(session, world)); });
  }
  EffectSeconds()[scene] = times.Median();
  state.SetLabel(kSceneNames[scene]);
}

// The written file against the effect's frame: its size, and every pixel equal to the frame's
// at the file's precision (8-bit PNG: the same rounding; half-float EXR: within 2^-11 relative
// plus the sRGB curve's rounding, 1e-3 in display values).
std::string CheckAgainstFrame(const std::string& path, bool layerCrop, Scene scene) {
  const cli::RgbaImage& image = SceneImage(scene);
  cli::EffectSession session(LUSTROVIA_MODULE_PATH, 0, image.width, image.height);
  const cli::RenderedFrame frame = EffectFrame(session, cli::LayerWorld(image, 1, 8));
  const cli::PlacedImage written = cli::ReadPlaced(path, {1 << 20, int64_t{1} << 32});
  const int32_t x0 = layerCrop ? 0 : frame.offset.h, y0 = layerCrop ? 0 : frame.offset.v;
  const int32_t w = layerCrop ? image.width : frame.Width();
  const int32_t h = layerCrop ? image.height : frame.Height();
  if (written.image.width != w || written.image.height != h || written.placement.x != x0 ||
      written.placement.y != y0) {
    return "the file's rectangle is not the one asked for";
  }
  const bool png = path.back() == 'g';
  std::vector<float> row(static_cast<size_t>(w) * 4);
  for (int32_t y = 0; y < h; ++y) {
    frame.ReadRow(y + y0 - frame.offset.v, x0 - frame.offset.h, w, row.data());
    const float* got = written.image.At(0, y);
    for (size_t i = 0; i < row.size(); ++i) {
      const float a = got[i | 3], b = row[i | 3];
      const double d = std::fabs(static_cast<double>(got[i]) * ((i & 3) == 3 ? 1.0f : a) -
                                 static_cast<double>(row[i]) * ((i & 3) == 3 ? 1.0f : b));
      if (png ? std::lround(got[i] * 255.0f) != std::lround(row[i] * 255.0f) : d > 1e-3) {
        return "pixel " + std::to_string(i / 4) + " of row " + std::to_string(y) + " differs";
      }
    }
  }
  return {};
}

void BM_ToolRender(benchmark::State& state) {
  const auto scene = static_cast<Scene>(state.range(0));
  const bool layerCrop = state.range(1) == 1;
  const char* ending = state.range(2) == 0 ? ".png" : ".exr";
  const bool process = state.range(3) == 1;
  const std::string out = Folder() + "/out" + ending;
  const std::vector<std::string> args = {
      "render",   SceneFile(scene),     "-o", out, "--crop", layerCrop ? "layer" : "full",
      "--module", LUSTROVIA_MODULE_PATH};
  const cli::RgbaImage& image = SceneImage(scene);
  cli::EffectSession session(LUSTROVIA_MODULE_PATH, 0, image.width, image.height);
  const host::World world = cli::LayerWorld(image, 1, 8);
  RunTimes times, effect;
  ToolRun run;
  for (auto _ : state) {
    effect.Time([&] { benchmark::DoNotOptimize(EffectFrame(session, world)); });
    state.SetIterationTime(times.Time([&] { run = RunTool(args, process); }));
    if (!run.failure.empty()) break;
  }
  if (run.failure.empty()) run.failure = CheckAgainstFrame(out, layerCrop, scene);
  if (!run.failure.empty()) state.SkipWithError(run.failure.c_str());
  if (process) state.counters["peak_MB"] = run.peakMB;
  state.counters["x_effect"] = times.Median() / effect.Median();
  state.counters["MB_file"] = static_cast<double>(fs::file_size(out)) / 1e6;
  state.SetLabel(std::string(kSceneNames[scene]) + (layerCrop ? " layer " : " full ") + ending +
                 (process ? " process" : ""));
}

constexpr int kSequenceFrames = 24;

// 24 effect frames of the 1080p text back to back, each on all threads, at the sequence's times.
void BM_EffectFramesBackToBack(benchmark::State& state) {
  const cli::RgbaImage& image = SceneImage(kText1080);
  cli::EffectSession session(LUSTROVIA_MODULE_PATH, 0, image.width, image.height);
  const host::World world = cli::LayerWorld(image, 1, 8);
  RunTimes times;
  for (auto _ : state) {
    times.Time([&] {
      for (int f = 0; f < kSequenceFrames; ++f) {
        benchmark::DoNotOptimize(session.Render(world, 8, cli::HostTimeAt(f / 24.0, 24.0), 1));
      }
    });
  }
  EffectSeconds()[-1] = times.Median();
  state.counters["fps"] = kSequenceFrames / times.Median();
}

void BM_ToolSequence(benchmark::State& state) {
  const std::string pattern = Folder() + "/seq/f_%02d.png";
  std::vector<std::string> args = {"sequence", SceneFile(kText1080), "-o",
                                   pattern,    "--frames",           "0-23",
                                   "--module", LUSTROVIA_MODULE_PATH};
  if (state.range(0) > 0) {
    args.insert(args.end(), {"--parallel-frames", std::to_string(state.range(0))});
  }
  RunTimes times;
  ToolRun run;
  for (auto _ : state) {
    times.Time([&] { run = RunTool(args, true); });
    if (!run.failure.empty()) break;
  }
  std::string failure = run.failure;
  state.counters["peak_MB"] = run.peakMB;
  for (int f = 0; f < kSequenceFrames && failure.empty(); f += 23) {
    char name[16];
    std::snprintf(name, sizeof name, "/seq/f_%02d.png", f);
    if (!fs::is_regular_file(Folder() + name)) failure = std::string("no frame ") + name;
  }
  if (!failure.empty()) state.SkipWithError(failure.c_str());
  state.counters["fps"] = kSequenceFrames / times.Median();
  state.counters["x_frames"] = EffectSeconds()[-1] / times.Median();
  state.SetLabel(state.range(0) > 0 ? std::to_string(state.range(0)) + " frames at once"
                                    : "frames at once by default");
}

void SceneArgs(benchmark::internal::Benchmark* b) {
  for (int64_t scene : {kText1080, kLogo1080, kText2160, kText4320}) b->Args({scene});
}

// Every layer whole and cropped, PNG and OpenEXR, in this process; the PNG rows again as the
// started program.
void ToolArgs(benchmark::internal::Benchmark* b) {
  for (int64_t scene : {kText1080, kLogo1080, kText2160, kText4320}) {
    for (int64_t crop : {0, 1}) {
      for (int64_t format : {0, 1}) b->Args({scene, crop, format, 0});
      b->Args({scene, crop, 0, 1});
    }
  }
}

BENCHMARK(BM_EffectFrame)->Apply(SceneArgs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ToolRender)
    ->Apply(ToolArgs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK(BM_EffectFramesBackToBack)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ToolSequence)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace lustrovia::bench
