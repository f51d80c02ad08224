#include "render/chrome/chrome_shader.h"

#include <gtest/gtest.h>

namespace lustrovia {
namespace {

// A two-entry ramp over [-1.6, 1.6] whose every channel reads back its input.
ColorRamp IdentityRamp() {
  ColorRamp r;
  r.table = {-1.6f, -1.6f, -1.6f, 1.6f, 1.6f, 1.6f};
  r.offset = -1.6f;
  r.scale = 1.0f / 3.2f;
  r.count = 2;
  return r;
}

TEST(BandColour, RedAndBlueAreReadApartByTheSpread) {
  struct Case {
    const char* name;
    float strength;
    Rgb base;
    BandSample sample;  // bandDist, spread, sideMix, bandLevel, desat
    Rgb expected;
  };
  const Case cases[] = {
      {"upper side", 1.0f, {0, 0, 0}, {0.2f, 0.1f, 1.0f, 1.0f, 0.0f}, {0.3f, 0.2f, 0.1f}},
      {"lower side", 1.0f, {0, 0, 0}, {0.2f, 0.1f, 0.0f, 1.0f, 0.0f}, {-0.1f, -0.2f, -0.3f}},
      {"both sides evenly", 1.0f, {0, 0, 0}, {0.2f, 0.1f, 0.5f, 1.0f, 0.0f}, {0.1f, 0.0f, -0.1f}},
      {"strength, level and base",
       2.0f,
       {1, 2, 3},
       {0.2f, 0.1f, 1.0f, 0.5f, 0.0f},
       {1.3f, 2.2f, 3.1f}},
      {"fully desaturated",
       1.0f,
       {0, 0, 0},
       {0.2f, 0.1f, 1.0f, 1.0f, 1.0f},
       {0.21404f, 0.21404f, 0.21404f}},
  };
  const ColorRamp ramp = IdentityRamp();
  for (const Case& c : cases) {
    const Rgb got = BandColour(ramp, c.strength, c.base, c.sample);
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(got[ch], c.expected[ch], 1e-5f) << c.name << " " << ch;
  }
}

}  // namespace
}  // namespace lustrovia
