// Golden frames at the size where the look happens: the word "LV" set at 120 pixels and a
// thin-stroke logo, rendered through the loaded module with the full output margins its
// pre-render asks for, in both styles, flat and in 3D, at 8 and 16 bits, at a time when the
// pulse runs; and the same word at downsample 2 and 4. At this size the bloom spreads well past
// the letters and every width, weight, tint, grain and pulse constant moves values the
// comparison sees. The layer is a committed PNG, so the frames depend on the effect alone.
// Regenerate them only on purpose, and look at them before committing:
//   build/tests/test_look --gtest_also_run_disabled_tests
//       --gtest_filter=LookGolden.DISABLED_Regenerate   (one command line)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "host/minimal_host.h"
#include "render/settings/param_ids.h"
#include "support/golden_image.h"

#ifdef LUSTROVIA_TEXT_LAYER
#include "tools/text_layer.h"
#endif

namespace lustrovia {
namespace {

using host::PixelDepth;
using host::World;
using testing::Rgba16Image;

std::string GoldenPath(const std::string& name) { return testing::GoldenPath(__FILE__, name); }

enum class Layer { kWord, kLogo };

struct Frame {
  const char* name;
  Layer layer;
  int32_t style;  // 1 Prism Metal, 3 Prism Chrome
  bool threeD;
  PixelDepth depth;
  A_u_long downsample;
};

const Frame kFrames[] = {
    {"lv_metal_8", Layer::kWord, 1, false, PixelDepth::k8, 1},
    {"lv_metal_16", Layer::kWord, 1, false, PixelDepth::k16, 1},
    {"lv_chrome_8", Layer::kWord, 3, false, PixelDepth::k8, 1},
    {"lv_chrome_16", Layer::kWord, 3, false, PixelDepth::k16, 1},
    {"lv_metal_3d_8", Layer::kWord, 1, true, PixelDepth::k8, 1},
    {"lv_metal_3d_16", Layer::kWord, 1, true, PixelDepth::k16, 1},
    {"lv_chrome_3d_8", Layer::kWord, 3, true, PixelDepth::k8, 1},
    {"lv_chrome_3d_16", Layer::kWord, 3, true, PixelDepth::k16, 1},
    {"lv_metal_16_downsample_2", Layer::kWord, 1, false, PixelDepth::k16, 2},
    {"lv_chrome_3d_16_downsample_4", Layer::kWord, 3, true, PixelDepth::k16, 4},
    {"logo_metal_16", Layer::kLogo, 1, false, PixelDepth::k16, 1},
    {"logo_chrome_3d_8", Layer::kLogo, 3, true, PixelDepth::k8, 1},
};

// 0.7 s (21 frames at 30 per second): the pulse (on at its default 100 %) has moved the bands.
constexpr A_long kTime = 21;

double HostMax(PixelDepth depth) { return depth == PixelDepth::k8 ? 255.0 : 32768.0; }

// The thin-stroke logo, 120 x 120: a ring 1.5 pixels wide, a one-pixel diagonal through it and
// a short two-pixel bar, anti-aliased by distance, white on transparent.
Rgba16Image PaintLogo() {
  Rgba16Image image;
  image.width = image.height = 120;
  image.samples.assign(120 * 120 * 4, 0);
  for (int32_t y = 0; y < 120; ++y) {
    for (int32_t x = 0; x < 120; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      const float ring = std::fabs(std::hypot(px - 60.0f, py - 60.0f) - 42.0f) - 0.75f;
      const float diagonal = std::fabs((px - py) * 0.70710678f) - 0.5f;
      const bool onDiagonal = px > 24.0f && px < 96.0f;
      const float bar = std::max(std::fabs(py - 84.0f) - 1.0f, std::fabs(px - 40.0f) - 14.0f);
      float d = std::min(ring, bar);
      if (onDiagonal) d = std::min(d, diagonal);
      const float a = std::clamp(0.5f - d, 0.0f, 1.0f);
      uint16_t* s = &image.samples[(static_cast<size_t>(y) * 120 + x) * 4];
      const uint16_t v = static_cast<uint16_t>(std::lround(a * 65535.0f));
      s[0] = s[1] = s[2] = a > 0.0f ? 65535 : 0;
      s[3] = v;
    }
  }
  return image;
}

// The layer at render resolution: every downsample x downsample block averaged, as the host
// hands the layer to an effect at reduced resolution.
World LayerWorld(const Rgba16Image& layer, PixelDepth depth, int32_t downsample) {
  const int32_t w = layer.width / downsample, h = layer.height / downsample;
  World world(w, h, depth);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (int32_t j = 0; j < downsample; ++j) {
        for (int32_t i = 0; i < downsample; ++i) {
          const uint16_t* s =
              &layer.samples[(static_cast<size_t>(y * downsample + j) * layer.width +
                              x * downsample + i) *
                             4];
          const double a = s[3] / 65535.0;
          for (int c = 0; c < 3; ++c) sum[c] += s[c] / 65535.0 * a;
          sum[3] += a;
        }
      }
      const double a = sum[3] / (downsample * downsample);
      const auto straight = [&](int c) {
        return a > 0.0 ? static_cast<float>(sum[c] / sum[3]) : 0.0f;
      };
      world.Set(x, y, PF_PixelFloat{static_cast<float>(a), straight(0), straight(1), straight(2)});
    }
  }
  return world;
}

const Rgba16Image& LoadLayer(Layer layer) {
  static const Rgba16Image word = [] {
    Rgba16Image image;
    EXPECT_TRUE(testing::ReadPng16(GoldenPath("lv_layer"), image)) << "cannot read the layer";
    return image;
  }();
  static const Rgba16Image logo = PaintLogo();
  return layer == Layer::kWord ? word : logo;
}

// The frame as the host stores it, each value scaled from the host's steps to 16 bits.
Rgba16Image Render(const Frame& frame) {
  const Rgba16Image& layer = LoadLayer(frame.layer);
  Rgba16Image out;
  if (layer.width == 0) return out;
  host::MinimalHost host;
  std::string error;
  if (!host.LoadModule(LUSTROVIA_MODULE_PATH, &error)) {
    ADD_FAILURE() << error;
    return out;
  }
  EXPECT_EQ(host.GlobalSetup().err, PF_Err_NONE);
  host::EffectInstance& instance = host.NewInstance(layer.width, layer.height);
  EXPECT_EQ(instance.ParamsSetup().err, PF_Err_NONE);
  EXPECT_TRUE(instance.params().SetValueById(kParamStyle, host::ParamValue::Number(frame.style)));
  EXPECT_TRUE(
      instance.params().SetValueById(kParam3DEnable, host::ParamValue::Number(frame.threeD)));
  const World input = LayerWorld(layer, frame.depth, frame.downsample);
  host::FrameRequest request;
  request.currentTime = kTime;
  request.timeScale = 30;
  request.downsampleX = request.downsampleY = {1, frame.downsample};
  request.bitDepth = frame.depth == PixelDepth::k8 ? 8 : 16;
  request.input = &input;
  const host::FrameResult result = instance.RenderFrame(request);
  if (result.err != PF_Err_NONE || !result.output.valid()) {
    ADD_FAILURE() << frame.name << ": render failed with " << result.err;
    return out;
  }
  const World& world = result.output;
  const double hostMax = HostMax(frame.depth);
  out.width = world.width();
  out.height = world.height();
  out.samples.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      const PF_PixelFloat p = world.Get(x, y);
      const float straight[4] = {p.red, p.green, p.blue, p.alpha};
      for (int c = 0; c < 4; ++c) {
        const double steps = std::round(straight[c] * hostMax);
        out.samples[(static_cast<size_t>(y) * out.width + x) * 4 + c] =
            static_cast<uint16_t>(std::lround(steps * 65535.0 / hostMax));
      }
    }
  }
  return out;
}

class LookGolden : public ::testing::TestWithParam<Frame> {};

TEST_P(LookGolden, MatchesStoredFrame) {
  const Frame& frame = GetParam();
  const Rgba16Image actual = Render(frame);
  ASSERT_GT(actual.width, 0);
  // Tolerance: the Linux build renders the same values it stored, so none. The Windows build's
  // float maths round differently in the last bit (at most 3e-5 premultiplied), which now and
  // then lands a value one host step away: one step (1/255 at 8 bits, 1/32768 at 16 bits). The
  // scalar reference maths (within 5e-6 of the vector maths that rendered the goldens) moves a
  // straight colour and its alpha by one host step at most: two steps premultiplied.
  const double step = 1.0 / HostMax(frame.depth);
  const testing::Tolerance tolerance{
      testing::kWindowsBuild ? step : (testing::kScalarMathsBuild ? 2.0 * step : 0.0),
      "exact on Linux; with the scalar reference maths one host step of colour and alpha; on "
      "Windows one host step from the float maths' last-bit noise"};
  testing::ExpectMatchesGolden(actual, GoldenPath(frame.name), frame.name, tolerance,
                               HostMax(frame.depth));
}

INSTANTIATE_TEST_SUITE_P(Frames, LookGolden, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<Frame>& info) {
                           return std::string(info.param.name);
                         });

// The margins reach the frame: the bloom and the walls spread well past the layer.
TEST(LookGoldenFrames, OutputHasTheFullMargins) {
  const Rgba16Image flat = Render(kFrames[1]), deep = Render(kFrames[5]);
  const Rgba16Image& layer = LoadLayer(Layer::kWord);
  EXPECT_GT(flat.width, layer.width + 200);
  EXPECT_GT(flat.height, layer.height + 200);
  EXPECT_GE(deep.width, flat.width);
  EXPECT_GE(deep.height, flat.height);
}

TEST(LookGolden, DISABLED_Regenerate) {
#ifdef LUSTROVIA_TEXT_LAYER
  cli::TextLayerOptions text;
  text.text = "LV";
  text.sizePixels = 120;
  const cli::RgbaImage word = cli::RenderTextLayer(text);
  Rgba16Image layer;
  layer.width = word.width;
  layer.height = word.height;
  for (float v : word.pixels) {
    layer.samples.push_back(static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535)));
  }
  ASSERT_TRUE(testing::WritePng16(GoldenPath("lv_layer"), layer));
#endif
  for (const Frame& frame : kFrames) {
    ASSERT_TRUE(testing::WritePng16(GoldenPath(frame.name), Render(frame))) << frame.name;
  }
}

}  // namespace
}  // namespace lustrovia
