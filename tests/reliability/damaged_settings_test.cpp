// Settings a damaged project can carry (values far outside the control ranges, infinities, not a
// number) reaching the render core: each stage stays inside its buffers, ends, and answers
// with a sound value. One case per fault the fuzzers and sanitizers found.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "host/minimal_host.h"
#include "reliability_fixture.h"
#include "render/core/float_image.h"
#include "render/core/frame_geometry.h"
#include "render/frame/render_frame.h"
#include "render/extrusion/extrusion_geometry.h"
#include "render/settings/render_settings.h"

namespace lustrovia::reliability {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// A 12 x 10 bar in a 20 x 16 working image.
FloatImage Bar() {
  FloatImage image(20, 16);
  for (int32_t y = 3; y < 13; ++y)
    for (int32_t x = 4; x < 16; ++x) image.At(x, y)[3] = image.At(x, y)[0] = 1.0f;
  return image;
}

// The 3D margins of a damaged Depth, Perspective or vanishing point: never a negative side, and
// a push no image could hold saturates (the frame then fails as too large) instead of wrapping
// round to a small margin.
TEST(DamagedSettings, ExtrusionMarginsSaturateOrStaySmall) {
  enum class Saturates { kNo, kYes, kEither };
  struct Case {
    const char* name;
    float depth, perspective, vanishX, vanishY;
    bool centred;
    Saturates saturates;  // whether some side must be the largest int32
  };
  const Case cases[] = {
      {"Depth 1e12, parallel", 1e12f, 0.0f, 0, 0, true, Saturates::kYes},
      {"Depth 1e12, perspective", 1e12f, 1.0f, 0, 0, true, Saturates::kYes},
      {"Depth 1e12, vanishing point far off", 1e12f, 1.0f, 1e6f, -1e6f, false, Saturates::kYes},
      {"Depth in range", 8.0f, 0.6f, 0, 0, true, Saturates::kNo},
      {"Depth the largest float", 3.4e38f, 0.6f, 0, 0, true, Saturates::kEither},
      {"Depth infinite", kInf, 0.6f, 0, 0, true, Saturates::kEither},
      {"Perspective not a number", 8.0f, kNaN, 0, 0, true, Saturates::kNo},
      {"Perspective infinite", 8.0f, kInf, 0, 0, true, Saturates::kNo},
      {"vanishing point infinitely far", 8.0f, 0.6f, kInf, -kInf, false, Saturates::kEither},
      {"vanishing point not a number", 8.0f, 0.6f, kNaN, kNaN, false, Saturates::kNo},
  };
  const FloatImage image = Bar();
  for (const Case& c : cases) {
    RenderSettings s = MetalDefaults();
    s.ThreeD = true;
    s.Depth = c.depth;
    s.Perspective = c.perspective;
    FrameGeometry g;
    g.vanishingPointCentred = c.centred ? 1 : 0;
    g.vanishingPointX = c.vanishX;
    g.vanishingPointY = c.vanishY;
    const OutputMargins m = ExtrusionMargins(s, g, image, image.width, image.height);
    EXPECT_GE(m.left, 0) << c.name;
    EXPECT_GE(m.top, 0) << c.name;
    EXPECT_GE(m.right, 0) << c.name;
    EXPECT_GE(m.bottom, 0) << c.name;
    const bool saturated = m.left == kMax || m.top == kMax || m.right == kMax || m.bottom == kMax;
    if (c.saturates != Saturates::kEither) {
      EXPECT_EQ(saturated, c.saturates == Saturates::kYes) << c.name;
    }
  }
}

// Whole frames whose settings a damaged project left outside every control range: each case is
// a fault found once (an index from a value that is not a number, a loop that never ends). The
// frame ends, fails at most as out of memory or too large, and leaves the output's padding alone.
TEST(DamagedSettings, FramesEndAndStayInsideTheirBuffers) {
  struct Case {
    const char* name;
    void (*damage)(RenderSettings&);
  };
  const Case cases[] = {
      {"Speed not a number (pulse cycle index)", [](RenderSettings& s) { s.Speed = kNaN; }},
      {"Perspective not a number (extrusion march)",
       [](RenderSettings& s) { s.Perspective = kNaN; }},
      {"Depth infinite (extrusion march)", [](RenderSettings& s) { s.Depth = kInf; }},
      {"Depth the largest float (extrusion march)", [](RenderSettings& s) { s.Depth = 3.4e38f; }},
  };
  for (const Case& c : cases) {
    for (const bool metal : {true, false}) {
      for (const bool threeD : {false, true}) {
        for (const PixelDepth depth : {PixelDepth::k8, PixelDepth::k16, PixelDepth::k32}) {
          const std::string at = std::string(c.name) + (metal ? ", metal" : ", chrome") +
                                 (threeD ? " 3D" : "") + ", " +
                                 std::to_string(static_cast<int>(depth)) + " bits";
          RenderSettings s = metal ? MetalDefaults() : ChromeDefaults();
          s.ThreeD = threeD;
          s.Downsample = 1.0f;
          s.TimeSeconds = 1.25;
          const World input = RingLayer(depth);
          s.InputRect[0] = s.InputRect[1] = 0;
          s.InputRect[2] = input.width();
          s.InputRect[3] = input.height();
          c.damage(s);
          s.BaseMargin = BaseMarginFor(s, 1.0f, 14.0f);
          World output(64, 60, depth, 12);
          output.FillBytes(0xA5);
          const World untouched = output.Clone();
          try {
            switch (depth) {
              case PixelDepth::k8:
                RenderFrame8(s, input.def(), output.def(), -22, -23, nullptr);
                break;
              case PixelDepth::k16:
                RenderFrame16(s, input.def(), output.def(), -22, -23, nullptr);
                break;
              case PixelDepth::k32:
                RenderFrameFloat(s, input.def(), output.def(), -22, -23, nullptr);
                break;
            }
          } catch (const std::bad_alloc&) {
          } catch (const std::length_error&) {
          }
          const size_t pixels = static_cast<size_t>(output.width()) * host::PixelBytes(depth);
          for (int32_t y = 0; y < output.height(); ++y) {
            ASSERT_EQ(
                std::memcmp(output.Row<uint8_t>(y) + pixels, untouched.Row<uint8_t>(y) + pixels,
                            static_cast<size_t>(output.rowbytes()) - pixels),
                0)
                << at << ": written beyond row " << y;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace lustrovia::reliability
