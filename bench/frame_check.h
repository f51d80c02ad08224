// The check every frame benchmark makes after its timed runs: the last frame it timed against
// the same frame rendered once on a single-threaded host, byte for byte, outside the timing;
// and the timed whole frame of one Style that the Style benchmarks share.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host_interface/ae_types.h"
#include "render/core/style_context.h"
#include "render/settings/render_settings.h"
#include "tests/support/frame_fixture.h"

namespace lustrovia::bench {

// Why the timed frame is not the single-threaded one, or null when every pixel's bytes agree
// (pixelBytes per pixel, the row padding left out). A single-threaded frame with no byte set is
// a failed render (the frame routine leaves a transparent output when it gives up), not a
// reference.
inline const char* FrameMismatch(const PF_EffectWorld& timed, const PF_EffectWorld& single,
                                 size_t pixelBytes) {
  if (timed.width != single.width || timed.height != single.height) {
    return "the timed frame's size differs from the single-threaded frame's";
  }
  const size_t rowBytes = static_cast<size_t>(single.width) * pixelBytes;
  bool drawn = false;
  for (int32_t y = 0; y < single.height; ++y) {
    const auto* a =
        static_cast<const uint8_t*>(timed.data) + static_cast<ptrdiff_t>(y) * timed.rowbytes;
    const auto* b =
        static_cast<const uint8_t*>(single.data) + static_cast<ptrdiff_t>(y) * single.rowbytes;
    if (std::memcmp(a, b, rowBytes) != 0)
      return "the timed frame differs from the single-threaded frame";
    for (size_t i = 0; i < rowBytes && !drawn; ++i) drawn = b[i] != 0;
  }
  return drawn ? nullptr : "the single-threaded frame came out empty";
}

// A frame routine of one pixel depth (RenderFrame8With, RenderFrameFloatWith).
using FrameFunc = void (*)(StyleRenderFunc, const RenderSettings&, const PF_EffectWorld*,
                           PF_EffectWorld*, int32_t, int32_t, const PF_Iterate8Suite1*);

// Times whole frames of input through the frame routine with one style renderer, on the host
// suite the row asks for (range(0): 0 the calling thread alone, 1 a pool of one thread per
// processor), then checks the last one against the single-threaded frame.
template <class Pixel>
void TimeStyleFrame(benchmark::State& state, StyleRenderFunc renderer,
                    const RenderSettings& settings, const testing::LayerWorld<Pixel>& input,
                    FrameFunc frame) {
  const int32_t w = input.world.width, h = input.world.height;
  testing::LayerWorld<Pixel> output(w, h);
  const PF_Iterate8Suite1* suite = testsupport::RunnerForArg(state.range(0)).suite;
  for (auto _ : state) {
    frame(renderer, settings, &input.world, &output.world, 0, 0, suite);
    benchmark::DoNotOptimize(output.pixels.data());
  }
  testing::LayerWorld<Pixel> single(w, h);
  frame(renderer, settings, &input.world, &single.world, 0, 0, nullptr);
  if (const char* why = FrameMismatch(output.world, single.world, sizeof(Pixel))) {
    state.SkipWithError(why);
  }
}

}  // namespace lustrovia::bench
