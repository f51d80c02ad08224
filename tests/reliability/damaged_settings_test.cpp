// Settings a damaged project can carry (values far outside the control ranges, infinities, not a
// number) reaching the render core: each stage stays inside its buffers, ends, and answers
// with a sound value. One case per fault the fuzzers and sanitizers found.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/core/float_image.h"
#include "render/core/frame_geometry.h"
#include "render/extrusion/extrusion_geometry.h"
#include "render/setup/render_settings.h"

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

}  // namespace
}  // namespace lustrovia::reliability
