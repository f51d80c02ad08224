// The 3D look through the whole pipeline with the real style renderers: golden images of an
// extruded text fixture in both styles (centred and off-centre vanishing point, Perspective 0
// and 100), and the 2D image left bit for bit unchanged when the look does not run.
// Regenerate the goldens only on purpose, and look at them before committing:
//   build/tests/test_extrusion --gtest_also_run_disabled_tests
//       --gtest_filter=Look3dGolden.DISABLED_Regenerate   (one command line)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "support/frame_fixture.h"
#include "render/chrome/prism_chrome.h"
#include "render/frame/pipeline.h"
#include "render/extrusion/extrusion_geometry.h"
#include "render/metal/prism_metal.h"
#include "support/golden_image.h"

namespace lustrovia {
namespace {

std::string GoldenPath(const std::string& name) { return testing::GoldenPath(__FILE__, name); }

struct Look {
  const char* name;
  bool metal;
  float perspective;       // fraction
  float vanishX, vanishY;  // relative to the working image
  bool centred;
};

const Look kLooks[] = {
    {"metal_centred", true, 0.6f, 32.0f, 32.0f, true},
    {"metal_off_centre", true, 0.6f, 60.0f, 4.0f, false},
    {"metal_parallel_walls", true, 0.0f, 32.0f, 32.0f, true},
    {"metal_full_convergence", true, 1.0f, 32.0f, 32.0f, true},
    {"chrome_centred", false, 0.6f, 32.0f, 32.0f, true},
    {"chrome_off_centre", false, 0.6f, 60.0f, 4.0f, false},
    {"chrome_parallel_walls", false, 0.0f, 32.0f, 32.0f, true},
    {"chrome_full_convergence", false, 1.0f, 32.0f, 32.0f, true},
};

struct Rendered {
  FloatImage output;
  OutputMargins margins;
};

RenderSettings SettingsFor(const Look& look) {
  RenderSettings settings = look.metal ? MetalDefaults() : ChromeDefaults();
  settings.ShapeSource = 0;
  settings.ThreeD = true;
  settings.Depth = 30.0f;
  settings.Perspective = look.perspective;
  settings.Downsample = 1.0f;
  return settings;
}

Rendered RenderLook(const Look& look, const RowRunner& runner) {
  FloatImage source(64, 64);
  testing::PaintTextBlocks(source, 8, 8, 20);
  const RenderSettings settings = SettingsFor(look);
  FrameGeometry geometry;
  geometry.time = 0.8;
  geometry.vanishingPointCentred = look.centred ? 1 : 0;
  geometry.vanishingPointX = look.vanishX;
  geometry.vanishingPointY = look.vanishY;
  Rendered r;
  // The margins come from the same function the frame routine calls.
  r.margins = ExtrusionMargins(settings, geometry, source, 64, 64);
  RenderPipelineWith(look.metal ? &RenderPrismMetal : &RenderPrismChrome, settings, geometry,
                     source, 64, 64, r.output, runner, r.margins);
  return r;
}

TEST(Look3dGolden, MatchesStoredImages) {
  for (const Look& look : kLooks) {
    testing::ExpectMatchesGolden(
        testing::ToStraight16(RenderLook(look, testing::SerialRunner()).output),
        GoldenPath(look.name), look.name,
        testing::kFloatFrameTolerance);  // exact on Linux, 1e-4 premultiplied on Windows
  }
}

TEST(Look3dGolden, DISABLED_Regenerate) {
  for (const Look& look : kLooks) {
    ASSERT_TRUE(testing::WritePng16(
        GoldenPath(look.name),
        testing::ToStraight16(RenderLook(look, testing::SerialRunner()).output)));
  }
}

// The walls lie behind the face: every pixel the 2D front covers fully keeps its front colour,
// and the extrusion adds coverage only around it, on the side away from the vanishing point.
TEST(Look3d, WallsAddCoverageBehindTheFace) {
  for (const Look& look : kLooks) {
    const Rendered r = RenderLook(look, testing::SerialRunner());
    RenderSettings flat = SettingsFor(look);
    flat.ThreeD = false;
    FloatImage source(64, 64);
    testing::PaintTextBlocks(source, 8, 8, 20);
    FloatImage front;
    // Same time for both renders.
    FrameGeometry geometry;
    geometry.time = 0.8;
    RenderPipelineWith(look.metal ? &RenderPrismMetal : &RenderPrismChrome, flat, geometry, source,
                       64, 64, front, testing::SerialRunner(), r.margins);
    ASSERT_EQ(front.width, r.output.width) << look.name;
    double addedAlpha = 0.0;
    for (int32_t y = 0; y < front.height; ++y) {
      for (int32_t x = 0; x < front.width; ++x) {
        const float* f = front.At(x, y);
        const float* e = r.output.At(x, y);
        if (f[3] >= 1.0f) {
          for (int c = 0; c < 4; ++c) ASSERT_EQ(f[c], e[c]) << look.name << " " << x << "," << y;
        }
        ASSERT_GE(e[3], f[3] - 1e-6f) << look.name << " " << x << "," << y;
        addedAlpha += e[3] - f[3];
      }
    }
    EXPECT_GT(addedAlpha, 20.0) << look.name << ": the extrusion drew no walls";
  }
}

TEST(Look3d, DepthZeroOrLookOffRendersTheFlatImageBitForBit) {
  FloatImage source(64, 64);
  testing::PaintTextBlocks(source, 8, 8, 20);
  for (bool metal : {true, false}) {
    RenderSettings off = metal ? MetalDefaults() : ChromeDefaults();
    off.ShapeSource = 0;
    RenderSettings depthZero = off;
    depthZero.ThreeD = true;
    depthZero.Depth = 0.0f;
    FrameGeometry geometry;
    geometry.time = 0.8;
    // No output margins arise either.
    const OutputMargins margins = ExtrusionMargins(depthZero, geometry, source, 64, 64);
    EXPECT_EQ(margins.left + margins.top + margins.right + margins.bottom, 0);
    FloatImage a, b;
    const StyleRenderFunc renderer = metal ? &RenderPrismMetal : &RenderPrismChrome;
    RenderPipelineWith(renderer, off, geometry, source, 64, 64, a, testing::SerialRunner(),
                       OutputMargins{});
    RenderPipelineWith(renderer, depthZero, geometry, source, 64, 64, b, testing::SerialRunner(),
                       margins);
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.pixels.size() * sizeof(float)))
        << (metal ? "metal" : "chrome");
  }
}

// With the look off or Depth at 0 the renderer is handed no exchange record.
TEST(Look3d, NoExchangeRecordWithoutTheLook) {
  static const ExtrusionExchange* seen;
  static int calls;
  const StyleRenderFunc spy = [](const RenderSettings&, const StyleContext& context, FloatImage&,
                                 GlowPlanes&, ShapeOpacity&, const RowRunner&) {
    seen = context.extrusion;
    ++calls;
  };
  FloatImage source(32, 32);
  testing::PaintDisc(source, 16, 16, 8);
  struct Case {
    const char* name;
    bool threeD;
    float depth;
    bool expectRecord;
  };
  const Case kCases[] = {
      {"off", false, 8.0f, false}, {"depth 0", true, 0.0f, false}, {"on", true, 8.0f, true}};
  for (const Case& c : kCases) {
    RenderSettings settings = MetalDefaults();
    settings.ThreeD = c.threeD;
    settings.Depth = c.depth;
    seen = nullptr;
    calls = 0;
    FloatImage out;
    RenderPipelineWith(spy, settings, FrameGeometry{}, source, 32, 32, out, testing::SerialRunner(),
                       OutputMargins{});
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_EQ(seen != nullptr, c.expectRecord) << c.name;
  }
}

}  // namespace
}  // namespace lustrovia
