// What the frame and peer benchmarks share: the layers they render (two lines of large white
// text at 1080p and 4K, a thin-stroke logo), the host worker pools of the test support's thread
// options, the memory floor of a working image and a heap counter for the peak memory of a
// frame.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/thread_pool.h"
#include "host/minimal_host.h"
#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"
#include "tools/image_io.h"
#include "tools/text_layer.h"

namespace lustrovia::bench {

using testsupport::AllThreads;
using testsupport::RunnerFor;
using testsupport::ThreadsName;

// ----- Layers --------------------------------------------------------------------------------

enum class Layer : int32_t { kText1080 = 0, kText2160 = 1, kLogo = 2 };

inline const char* LayerName(Layer layer) {
  switch (layer) {
    case Layer::kText1080:
      return "text1080";
    case Layer::kText2160:
      return "text2160";
    default:
      return "logo";
  }
}

// Two lines of large white text set with the tool's text rasteriser (DejaVu Sans Bold), each
// centred in its half of the layer.
inline cli::RgbaImage TwoTextLines(int32_t width, int32_t height, double size) {
  cli::RgbaImage layer(width, height);
  const char* lines[2] = {"LUSTROVIA", "Prism Metal"};
  for (int i = 0; i < 2; ++i) {
    cli::TextLayerOptions options;
    options.text = lines[i];
    options.sizePixels = size;
    options.canvasWidth = width;
    options.canvasHeight = height / 2;
    const cli::RgbaImage half = cli::RenderTextLayer(options);
    for (int32_t y = 0; y < half.height; ++y) {
      std::memcpy(layer.At(0, y + i * (height / 2)), half.At(0, y),
                  static_cast<size_t>(width) * 4 * sizeof(float));
    }
  }
  return layer;
}

// A thin-stroke logo on 1920 x 1080: two concentric rings, a six-pointed star of 3-pixel lines
// and a small word, all white and anti-aliased (4 x 4 samples per pixel).
inline cli::RgbaImage ThinStrokeLogo() {
  constexpr int32_t kW = 1920, kH = 1080;
  cli::RgbaImage layer(kW, kH);
  const float cx = 960.0f, cy = 500.0f;
  auto inside = [&](float x, float y) {
    const float dx = x - cx, dy = y - cy;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (std::fabs(r - 380.0f) < 2.0f || std::fabs(r - 330.0f) < 1.25f) return true;
    for (int k = 0; k < 6; ++k) {  // the star: six chords of the inner ring
      const float a0 = static_cast<float>(k) * 2.0943951f / 2.0f + 1.5707963f;
      const float a1 = a0 + 2.0943951f;
      const float x0 = cx + 330.0f * std::cos(a0), y0 = cy - 330.0f * std::sin(a0);
      const float x1 = cx + 330.0f * std::cos(a1), y1 = cy - 330.0f * std::sin(a1);
      const float ex = x1 - x0, ey = y1 - y0;
      const float t = std::clamp(((x - x0) * ex + (y - y0) * ey) / (ex * ex + ey * ey), 0.f, 1.f);
      const float px = x0 + t * ex - x, py = y0 + t * ey - y;
      if (px * px + py * py < 1.5f * 1.5f) return true;
    }
    return false;
  };
  for (int32_t y = 80; y < 920; ++y) {
    for (int32_t x = 540; x < 1380; ++x) {
      int hits = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) hits += inside(x + (i + 0.5f) * 0.25f, y + (j + 0.5f) * 0.25f);
      if (hits == 0) continue;
      float* p = layer.At(x, y);
      p[0] = p[1] = p[2] = 1.0f;
      p[3] = static_cast<float>(hits) / 16.0f;
    }
  }
  cli::TextLayerOptions word;
  word.text = "LUSTROVIA";
  word.fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  word.sizePixels = 56.0;
  word.canvasWidth = kW;
  word.canvasHeight = 120;
  const cli::RgbaImage text = cli::RenderTextLayer(word);
  for (int32_t y = 0; y < text.height; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const float* s = text.At(x, y);
      if (s[3] > 0.0f) std::memcpy(layer.At(x, y + 940), s, 4 * sizeof(float));
    }
  }
  return layer;
}

// Each layer is made on first use.
inline const cli::RgbaImage& LayerImage(Layer layer) {
  switch (layer) {
    case Layer::kText1080: {
      static const cli::RgbaImage image = TwoTextLines(1920, 1080, 250.0);
      return image;
    }
    case Layer::kText2160: {
      static const cli::RgbaImage image = TwoTextLines(3840, 2160, 500.0);
      return image;
    }
    default: {
      static const cli::RgbaImage image = ThinStrokeLogo();
      return image;
    }
  }
}

// ----- Timing --------------------------------------------------------------------------------

inline double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Seconds of each timed run of a routine, for their median and total.
struct RunTimes {
  std::vector<double> seconds;

  template <class F>
  double Time(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const double s = Seconds(start);
    seconds.push_back(s);
    return s;
  }
  // Runs f when the runs so far took no longer than `other`'s, and always the first time.
  template <class F>
  void TimeWithin(const RunTimes& other, F&& f) {
    if (seconds.empty() || Total() <= other.Total()) Time(f);
  }
  double Total() const {
    double total = 0.0;
    for (double s : seconds) total += s;
    return total;
  }
  double Median() {
    if (seconds.empty()) return 0.0;
    std::nth_element(seconds.begin(), seconds.begin() + seconds.size() / 2, seconds.end());
    return seconds[seconds.size() / 2];
  }
};

// Median of a few runs of f (seconds), after one warm-up run.
template <class F>
double MedianSeconds(int runs, F&& f) {
  f();
  RunTimes times;
  for (int i = 0; i < runs; ++i) times.Time(f);
  return times.Median();
}

// ----- Memory floor --------------------------------------------------------------------------

struct FloorCopy {
  const float* in;
  float* out;
  int32_t rowFloats;
};

inline void FloorCopyRow(const FloorCopy& c, int32_t y) {
  const size_t start = static_cast<size_t>(y) * c.rowFloats;
  const float* in = c.in + start;
  float* out = c.out + start;
  for (int32_t i = 0; i < c.rowFloats; ++i) out[i] = in[i];
}

// One read and one write of a width x height float RGBA image, one row per job through the
// runner: the least memory traffic any pass over the working image costs.
class MemoryFloor {
 public:
  MemoryFloor(int32_t width, int32_t height)
      : width_(width), height_(height), from_(width, height), to_(width, height) {
    for (size_t i = 0; i < from_.pixels.size(); ++i) from_.pixels[i] = static_cast<float>(i & 255);
  }
  void Run(const RowRunner& runner) {
    const FloorCopy copy{from_.data(), to_.data(), width_ * 4};
    RunJobs(runner, height_, copy, &FloorCopyRow);
  }
  double Bytes() const { return 2.0 * 16.0 * width_ * static_cast<double>(height_); }

 private:
  int32_t width_, height_;
  FloatImage from_, to_;
};

// ----- Heap -----------------------------------------------------------------------------------

// Bytes on the heap now and the most since the last ResetPeak, counted by the program's
// operator new and delete (frame_bench replaces them).
struct HeapCounter {
  static std::atomic<int64_t>& Current() {
    static std::atomic<int64_t> bytes{0};
    return bytes;
  }
  static std::atomic<int64_t>& Peak() {
    static std::atomic<int64_t> bytes{0};
    return bytes;
  }
  static void Add(int64_t bytes) {
    const int64_t now = Current().fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t peak = Peak().load(std::memory_order_relaxed);
    while (now > peak && !Peak().compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
  }
  static void Remove(int64_t bytes) { Current().fetch_sub(bytes, std::memory_order_relaxed); }
  static void ResetPeak() { Peak().store(Current().load()); }
};

}  // namespace lustrovia::bench
