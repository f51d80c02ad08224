// The render core's distance transform, GaussianBlur and bloom against OpenCV doing the same
// work on the same inputs, single-threaded and on all threads:
//   - SquaredDistanceTransform against cv::distanceTransform (DIST_L2, DIST_MASK_PRECISE, the
//     exact transform) on the binary 1080p and 4K text layers (alpha >= 0.5 is shape);
//   - GaussianBlur against cv::GaussianBlur and against cv::blur applied three times with the
//     same box sizes, at sigma 2, 10 and 40, on a 1080p float plane, borders zero in both;
//   - the bloom (nine blurs with their weighted sums) against OpenCV doing the nine blurs and
//     sums with cv::GaussianBlur and cv::scaleAdd, and with three cv::blur passes per blur.
// Each row then checks what it timed, outside the timing: the distances equal OpenCV's at every
// pixel, and the blur and the bloom are within 1e-5 of the plane's peak of OpenCV's three
// cv::blur passes (cv::GaussianBlur is timed only: the effect's blur is not that filter).
// Each row times the effect's routine and OpenCV's by turns, so that a shared machine's drift
// reaches both alike: every iteration runs the effect's routine, and OpenCV's as long as its runs
// so far took no longer than the effect's (a peer many times slower runs only a few times).
// vs_* = the median of the effect's times / the median of OpenCV's, so below 1 means faster
// than OpenCV. While OpenCV runs, the host pool's threads sleep, so the effect's all-thread
// times here include waking them (about 1 ms for a 1080p blur on a virtual machine);
// core_stages_bench times the same routines back to back, with the threads awake.
//   ./scripts/bench.sh   (or build-*/bench/peers_bench)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "bench/bench_support.h"
#include "render/core/bloom_composite.h"
#include "render/core/distance_transform.h"
#include "render/core/frame_blocks.h"
#include "render/core/gaussian_blur.h"
#include "render/settings/render_settings.h"

namespace lustrovia::bench {
namespace {

int32_t ThreadsOf(int64_t arg) { return arg == 1 ? 1 : AllThreads(); }

void UseThreads(int32_t threads) { cv::setNumThreads(threads); }

RowRunner OurRunner(int64_t arg) { return RunnerFor(arg == 1 ? 1 : 0); }

const char* ThreadLabel(int64_t arg) { return arg == 1 ? "1_thread" : "all_threads"; }

// The layer's alpha as a float plane.
FloatPlane AlphaPlane(Layer layer) {
  const cli::RgbaImage& image = LayerImage(layer);
  FloatPlane plane(image.width, image.height);
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) plane.At(x, y) = image.At(x, y)[3];
  return plane;
}

// The effect's blur done by OpenCV: three cv::blur passes with the effect's box radii for
// sigma and zero borders (BORDER_CONSTANT), from source through a and b; returns the result, or
// source itself when every radius is 0. The effect leaves a plane alone below sigma 0.3.
const cv::Mat& ThreeBoxPasses(const cv::Mat& source, float sigma, cv::Mat& a, cv::Mat& b) {
  if (!(sigma >= 0.3f)) return source;
  const cv::Mat* from = &source;
  cv::Mat* to = &a;
  for (int32_t r : BoxRadiiFor(sigma).r) {
    if (r <= 0) continue;
    cv::blur(*from, *to, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cv::BORDER_CONSTANT);
    from = to;
    to = to == &a ? &b : &a;
  }
  return *from;
}

// The largest difference between a plane and OpenCV's float image of it, over the larger of
// their peaks (0 when both are all zero).
double WorstOverPeak(const FloatPlane& ours, const cv::Mat& theirs) {
  double worst = 0.0, peak = 0.0;
  for (int32_t y = 0; y < ours.height; ++y) {
    for (int32_t x = 0; x < ours.width; ++x) {
      const double a = ours.At(x, y), b = theirs.at<float>(y, x);
      worst = std::max(worst, std::fabs(a - b));
      peak = std::max({peak, std::fabs(a), std::fabs(b)});
    }
  }
  return peak > 0.0 ? worst / peak : 0.0;
}

// The same box passes summed in float in another order (OpenCV's running sums against the
// effect's): measured 2.1e-6 to 3.6e-6 of the peak for the blurs here and 4.4e-6 for the bloom,
// about 20 to 40 float steps of 1. A radius one off or a bloom weight 0.03 % off moves values by
// more than 1e-5 of the peak.
constexpr double kBoxTolerance = 1e-5;

// ----- Distance transform ---------------------------------------------------------------------

// range: layer (0 = text 1080p, 1 = text 4K), threads (1 or 0 = all).
void BM_DistanceTransform(benchmark::State& state) {
  const Layer layer = static_cast<Layer>(state.range(0));
  const FloatPlane alpha = AlphaPlane(layer);
  const int32_t w = alpha.width, h = alpha.height;
  FloatPlane seeds(w, h);
  cv::Mat binary(h, w, CV_8U);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const bool shape = alpha.At(x, y) >= 0.5f;
      seeds.At(x, y) = shape ? kNoSeed : 0.0f;
      binary.at<uint8_t>(y, x) = shape ? 255 : 0;
    }
  }
  UseThreads(ThreadsOf(state.range(1)));
  cv::Mat distance;
  auto peer = [&] {
    cv::distanceTransform(binary, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
  };
  peer();

  const RowRunner runner = OurRunner(state.range(1));
  // The plane and the transform's scratch come back from the block store from the second run
  // on, as inside a frame; OpenCV's output is reused in the same way.
  FrameBlocks blocks;
  FloatPlane plane;
  RunTimes ours, theirs;
  for (auto _ : state) {
    plane = seeds;
    state.SetIterationTime(ours.Time([&] { SquaredDistanceTransform(plane, w, h, runner); }));
    theirs.TimeWithin(ours, peer);
  }
  // Both are the exact transform: the same distance at every pixel (OpenCV's unsquared).
  int64_t differing = 0;
  float worst = 0.0f;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const float diff = std::fabs(std::sqrt(plane.At(x, y)) - distance.at<float>(y, x));
      differing += diff != 0.0f;
      worst = std::max(worst, diff);
    }
  }
  const double peerMedian = theirs.Median();
  state.counters["opencv_ms"] = peerMedian * 1e3;
  state.counters["vs_opencv"] = ours.Median() / peerMedian;
  state.counters["max_diff_px"] = worst;
  state.SetLabel(std::string(LayerName(layer)) + "/" + ThreadLabel(state.range(1)));
  if (differing) state.SkipWithError("the distances differ from OpenCV's exact transform");
}
BENCHMARK(BM_DistanceTransform)
    ->ArgNames({"layer", "threads"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ----- Gaussian blur --------------------------------------------------------------------------

// range: sigma, threads. The text layer's alpha at 1080p.
void BM_GaussianBlur(benchmark::State& state) {
  const float sigma = static_cast<float>(state.range(0));
  const FloatPlane alpha = AlphaPlane(Layer::kText1080);
  const int32_t w = alpha.width, h = alpha.height;
  UseThreads(ThreadsOf(state.range(1)));
  const cv::Mat source(h, w, CV_32F, const_cast<float*>(alpha.data()));
  cv::Mat blurred, a, b;
  // Timed only: the effect's blur is three boxes by design, not this filter.
  auto gauss = [&] {
    cv::GaussianBlur(source, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
  };
  const cv::Mat* boxed = &source;
  auto boxes = [&] { boxed = &ThreeBoxPasses(source, sigma, a, b); };
  gauss();
  boxes();

  const RowRunner runner = OurRunner(state.range(1));
  // The blur's scratch plane comes back from the block store from the second run on, as it
  // does inside a frame; OpenCV's output is reused in the same way.
  FrameBlocks blocks;
  FloatPlane plane;
  RunTimes ours, gaussTimes, boxTimes;
  for (auto _ : state) {
    plane = alpha;
    state.SetIterationTime(ours.Time([&] { GaussianBlur(plane, w, h, sigma, runner); }));
    gaussTimes.TimeWithin(ours, gauss);
    boxTimes.TimeWithin(ours, boxes);
  }
  const double median = ours.Median(), gaussMedian = gaussTimes.Median(),
               boxMedian = boxTimes.Median();
  state.counters["cv_gauss_ms"] = gaussMedian * 1e3;
  state.counters["cv_blur3_ms"] = boxMedian * 1e3;
  state.counters["vs_cv_gauss"] = median / gaussMedian;
  state.counters["vs_cv_blur3"] = median / boxMedian;
  const double worst = WorstOverPeak(plane, *boxed);
  state.counters["diff_of_peak"] = worst;
  state.SetLabel(std::string("sigma ") + std::to_string(state.range(0)) + "/" +
                 ThreadLabel(state.range(1)));
  if (worst > kBoxTolerance) state.SkipWithError("the blur differs from three cv::blur passes");
}
BENCHMARK(BM_GaussianBlur)
    ->ArgNames({"sigma", "threads"})
    ->ArgsProduct({{2, 10, 40}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ----- Bloom ----------------------------------------------------------------------------------

// range: threads. Prism Metal's bloom settings on glow planes made from the 1080p text.
void BM_Bloom(benchmark::State& state) {
  const FloatPlane alpha = AlphaPlane(Layer::kText1080);
  const int32_t w = alpha.width, h = alpha.height;
  const RenderSettings settings = MetalDefaults();
  FloatPlane inside(w, h);
  FloatImage source(w, h);
  ShapeBounds box{w, -1, h, -1};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const float a = alpha.At(x, y);
      inside.At(x, y) = a < 0.5f ? 0.0f : kNoSeed;
      source.At(x, y)[3] = a;
      if (a > 0.02f) {
        box.minCol = std::min(box.minCol, x);
        box.maxCol = std::max(box.maxCol, x);
        box.minRow = std::min(box.minRow, y);
        box.maxRow = std::max(box.maxRow, y);
      }
    }
  }
  SquaredDistanceTransform(inside, w, h, RunnerFor(0));
  const float stroke = StrokeSize(inside, source, w, h);
  GlowPlanes input{FloatPlane(w, h), FloatPlane(w, h), FloatPlane(w, h)};
  for (size_t i = 0; i < alpha.size(); ++i) {
    input.red.values[i] = alpha.values[i] * 0.8f;
    input.green.values[i] = alpha.values[i] * 0.6f;
    input.blue.values[i] = alpha.values[i] * 0.4f;
  }

  // OpenCV doing the same nine blurs (the same sigmas and limit) and weighted sums, with
  // cv::GaussianBlur (timed only) and with three cv::blur passes of the effect's box radii,
  // which give the effect's bloom.
  const float intensity = std::max(settings.Bloom, 0.0f);
  const float t = std::max(settings.BloomSize, 0.0f) * 0.00625f * stroke;
  const float sigmas[3] = {0.2f * t, 0.6f * t, (0.54f * intensity + 1.26f) * t};
  const float weights[3] = {0.4f, 0.34f, 0.3f};
  const int32_t gap =
      std::min(std::min(box.minRow, box.minCol), std::min(w - 1 - box.maxCol, h - 1 - box.maxRow));
  const float limit = std::max(static_cast<float>(gap - 4) * 0.3030303f, 0.0f);
  UseThreads(ThreadsOf(state.range(0)));
  FloatPlane* planes[3] = {&input.red, &input.green, &input.blue};
  cv::Mat acc(h, w, CV_32F), tmp, out;
  auto peer = [&] {
    for (FloatPlane* p : planes) {
      const cv::Mat plane(h, w, CV_32F, p->data());
      acc.setTo(0.0f);
      for (int k = 0; k < 3; ++k) {
        const float sigma = std::min(sigmas[k], limit);
        if (sigma >= 0.3f) {
          cv::GaussianBlur(plane, tmp, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
          cv::scaleAdd(tmp, weights[k], acc, acc);
        } else {
          cv::scaleAdd(plane, weights[k], acc, acc);
        }
      }
      acc.convertTo(out, CV_32F, intensity);
    }
  };
  cv::Mat boxAcc(h, w, CV_32F), a, b, boxOut[3];
  auto boxPeer = [&] {
    for (int c = 0; c < 3; ++c) {
      const cv::Mat plane(h, w, CV_32F, planes[c]->data());
      boxAcc.setTo(0.0f);
      for (int k = 0; k < 3; ++k) {
        cv::scaleAdd(ThreeBoxPasses(plane, std::min(sigmas[k], limit), a, b), weights[k], boxAcc,
                     boxAcc);
      }
      boxAcc.convertTo(boxOut[c], CV_32F, intensity);
    }
  };
  peer();
  boxPeer();

  const RowRunner runner = OurRunner(state.range(0));
  // The bloom's working buffers come back from the block store, as inside a frame.
  FrameBlocks blocks;
  GlowPlanes glow;
  RunTimes ours, theirs, boxTimes;
  for (auto _ : state) {
    glow = input;
    state.SetIterationTime(
        ours.Time([&] { BloomGlow(glow, w, h, settings, stroke, box, runner); }));
    theirs.TimeWithin(ours, peer);
    boxTimes.TimeWithin(ours, boxPeer);
  }
  const double peerMedian = theirs.Median(), boxMedian = boxTimes.Median();
  state.counters["opencv_ms"] = peerMedian * 1e3;
  state.counters["vs_opencv"] = ours.Median() / peerMedian;
  state.counters["cv_blur3_ms"] = boxMedian * 1e3;
  state.counters["vs_cv_blur3"] = ours.Median() / boxMedian;
  state.counters["sigma_max"] = std::min(sigmas[2], limit);
  const FloatPlane* bloomed[3] = {&glow.red, &glow.green, &glow.blue};
  double worst = 0.0;
  for (int c = 0; c < 3; ++c) worst = std::max(worst, WorstOverPeak(*bloomed[c], boxOut[c]));
  state.counters["diff_of_peak"] = worst;
  state.SetLabel(ThreadLabel(state.range(0)));
  if (worst > kBoxTolerance) state.SkipWithError("the bloom differs from three cv::blur passes");
}
BENCHMARK(BM_Bloom)->ArgName("threads")->Arg(1)->Arg(0)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace lustrovia::bench
