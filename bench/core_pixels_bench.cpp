// Import into and export from the working image for a 1920 x 1080 host world at each depth.
// The counter ns_per_pixel is the time per host pixel (printed with its unit, e.g. 2.5ns).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/frame/render_frame.h"

namespace lustrovia {
namespace {

// Times the conversion between host pixels and a FloatImage, one import and one export benchmark
// per pixel type. Each builds its BenchWorld and image before the timed loop, so only the
// conversion call is measured. The export benchmarks first fill their image through the import of
// the same depth, which makes that import a precondition of the timed work. The scale handed in
// must suit the pixel type, because it sets the stored value of full alpha.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// A host world with padded rows and a soft disc of coloured alpha.
template <class Pixel>
struct BenchWorld {
  std::vector<unsigned char> storage;
  PF_EffectWorld world{};
  explicit BenchWorld(float scale) {
    // The 64 extra bytes make the stride longer than the pixels: 1920 * 4 + 64 = 7744 bytes at 8
    // bits. Rows must therefore be stepped by rowbytes, not by width.
    world.rowbytes = kWidth * static_cast<int32_t>(sizeof(Pixel)) + 64;
    world.width = kWidth;
    world.height = kHeight;
    storage.assign(static_cast<size_t>(world.rowbytes) * kHeight, 0);
    // This points into the struct's own vector, so a copied BenchWorld would still refer to the
    // first one's pixels, and resizing storage would leave it dangling.
    world.data = storage.data();
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const float d = std::hypot(x - 960.0f, y - 540.0f);
        // Opaque up to radius 400, then a linear fall to zero at 500: d = 450 gives 0.5.
        const float a = d < 400.0f ? 1.0f : (d < 500.0f ? (500.0f - d) / 100.0f : 0.0f);
        using C = decltype(Pixel{}.alpha);
        // Alpha comes first, and colour is not multiplied by it. Integer types truncate: 0.9 * 255
        // is stored as 229.
        const Pixel p{static_cast<C>(a * scale), static_cast<C>(0.9f * scale),
                      static_cast<C>(0.5f * scale), static_cast<C>(0.2f * scale)};
        std::memcpy(storage.data() + static_cast<size_t>(y) * world.rowbytes + x * sizeof(Pixel),
                    &p, sizeof(p));
      }
    }
  }
};

using ImportFunc = void (*)(const PF_EffectWorld*, int32_t, int32_t, FloatImage&, int32_t, int32_t,
                            int32_t, int32_t);
using ExportFunc = void (*)(const FloatImage&, int32_t, int32_t, int32_t, int32_t, PF_EffectWorld*,
                            int32_t, int32_t);

void SetPixelRate(benchmark::State& state) {
  // The rate flag multiplies by the iterations and divides by the time, and the inversion turns
  // that into seconds per pixel: 4.1472 ms over 2,073,600 pixels reads as 2 ns.
  state.counters["ns_per_pixel"] = benchmark::Counter(
      static_cast<double>(kWidth) * kHeight,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class Pixel>
void BM_Import(benchmark::State& state, ImportFunc import, float scale) {
  const BenchWorld<Pixel> world(scale);
  FloatImage image(kWidth, kHeight);
  for (auto _ : state) {
    import(&world.world, 0, 0, image, kWidth, kHeight, 0, 0);
    benchmark::DoNotOptimize(image.pixels.data());
    // Makes the compiler treat the written pixels as observed, so it cannot drop the stores.
    benchmark::ClobberMemory();
  }
  SetPixelRate(state);
}

template <class Pixel>
void BM_Export(benchmark::State& state, ImportFunc import, ExportFunc exportPixels, float scale) {
  // Not const, since the timed export overwrites the pixels that the import read.
  BenchWorld<Pixel> world(scale);
  FloatImage image(kWidth, kHeight);
  import(&world.world, 0, 0, image, kWidth, kHeight, 0, 0);
  for (auto _ : state) {
    exportPixels(image, kWidth, kHeight, 0, 0, &world.world, 0, 0);
    benchmark::DoNotOptimize(world.storage.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state);
}

void BM_Import8(benchmark::State& state) { BM_Import<PF_Pixel8>(state, &ImportPixels8, 255.0f); }
void BM_Import16(benchmark::State& state) {
  BM_Import<PF_Pixel16>(state, &ImportPixels16, 32768.0f);
}
void BM_Import32(benchmark::State& state) {
  BM_Import<PF_PixelFloat>(state, &ImportPixelsFloat, 1.0f);
}
void BM_Export8(benchmark::State& state) {
  BM_Export<PF_Pixel8>(state, &ImportPixels8, &ExportPixels8, 255.0f);
}
void BM_Export16(benchmark::State& state) {
  BM_Export<PF_Pixel16>(state, &ImportPixels16, &ExportPixels16, 32768.0f);
}
void BM_Export32(benchmark::State& state) {
  BM_Export<PF_PixelFloat>(state, &ImportPixelsFloat, &ExportPixelsFloat, 1.0f);
}
BENCHMARK(BM_Import8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lustrovia
