// The effect as the host sees it, for the fault, concurrency and hostile-input tests: the
// linked EffectMain driven through the minimal host, small layers, and the looks worth
// covering (both styles, with and without the 3D look).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "entry/effect_main.h"
#include "entry/plugin_id.h"
#include "host/minimal_host.h"
#include "render/settings/param_ids.h"

namespace lustrovia::reliability {

using host::FrameRequest;
using host::FrameResult;
using host::ParamValue;
using host::PixelDepth;
using host::World;

// Blocks made by effect code (on a thread inside EffectMain or one of its row jobs) and not yet
// freed; counted by this program's allocation functions.
int64_t LiveEffectBlocks();

// A ring with a bar through it (an enclosed hole, two strokes of different widths), colour
// varying across it, in a width x height layer.
inline World RingLayer(PixelDepth depth, int32_t width = 20, int32_t height = 14, int32_t pad = 4) {
  World w(width, height, depth, pad);
  const double cx = width * 0.5, cy = height * 0.5, r = std::min(width, height) * 0.4;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      const bool ring = d > r * 0.55 && d < r;
      const bool bar = std::fabs(y + 0.5 - cy) < 1.0 && x >= 2 && x < width - 2;
      if (ring || bar) {
        const float t = static_cast<float>(x) / static_cast<float>(width);
        w.Set(x, y, {1.0f, 0.9f, 0.4f + 0.5f * t, 1.0f - t * 0.6f});
      } else if (d < r + 1.0 && d >= r) {
        w.Set(x, y, {0.5f, 0.9f, 0.9f, 0.9f});  // a soft edge
      }
    }
  }
  return w;
}

inline bool SamePixels(const World& a, const World& b) {
  if (!a.valid() || !b.valid()) return a.valid() == b.valid();
  if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) return false;
  const size_t bytes = static_cast<size_t>(a.width()) * host::PixelBytes(a.depth());
  for (int32_t y = 0; y < a.height(); ++y)
    if (std::memcmp(a.Row<uint8_t>(y), b.Row<uint8_t>(y), bytes) != 0) return false;
  return true;
}

// A look to render: the Style and whether the 3D look is on.
struct Look {
  const char* name;
  bool metal;
  bool threeD;
};
inline const Look kLooks[] = {
    {"Prism Metal", true, false},
    {"Prism Metal 3D", true, true},
    {"Prism Chrome", false, false},
    {"Prism Chrome 3D", false, true},
};

// One host, one instance of the effect on a layer, parameters set up through EffectMain.
// Global set-up runs too (registration included), so PluginId is reset around each use.
struct EffectHost {
  host::MinimalHost host;
  host::EffectInstance& instance;

  explicit EffectHost(int32_t layerWidth = 20, int32_t layerHeight = 14, int32_t threads = 3)
      : host(Options(threads)), instance(host.NewInstance(layerWidth, layerHeight)) {
    PluginId = 0;
    host.UseEntryPoint(&EffectMain, &PluginDataEntryFunction2);
    EXPECT_EQ(host.GlobalSetup().err, PF_Err_NONE);
    EXPECT_EQ(instance.ParamsSetup().err, PF_Err_NONE);
    EXPECT_EQ(instance.params().Count(), kParamCount);
  }
  ~EffectHost() { PluginId = 0; }

  static host::HostOptions Options(int32_t threads) {
    host::HostOptions o;
    o.threads = threads;
    return o;
  }

  void Set(ParamId id, const ParamValue& value) {
    EXPECT_TRUE(instance.params().SetValueById(id, value)) << "ParamId " << id;
  }
  void Set(ParamId id, double number) { Set(id, ParamValue::Number(number)); }
  void Key(ParamId id, double seconds, double number) {
    EXPECT_TRUE(instance.params().AddKeyframeById(
        id, host::Keyframe{seconds, ParamValue::Number(number), host::Interpolation::kLinear}))
        << "ParamId " << id;
  }

  // Style, 3D Effect, and an animated Speed of the chosen style (so that the motion track
  // allocates its samples too).
  void Use(const Look& look) {
    Set(kParamStyle, look.metal ? 1 : 3);
    Set(kParam3DEnable, look.threeD ? 1 : 0);
    const ParamId speed = look.metal ? kParamMetalSpeed : kParamChromeSpeed;
    instance.params().ClearKeyframes(instance.params().IndexOfId(speed));
    Key(speed, 0.0, 0.5);
    Key(speed, 2.0, 2.5);
  }
};

// A frame at time/scale seconds of input, asking for at most a 96 x 96 area around the layer.
inline FrameRequest FrameAt(const World* input, A_long time = 20, A_u_long scale = 30) {
  FrameRequest r;
  r.currentTime = time;
  r.timeScale = scale;
  r.timeStep = 1;
  r.input = input;
  r.requestRect = PF_LRect{-38, -41, 58, 55};
  return r;
}

}  // namespace lustrovia::reliability
