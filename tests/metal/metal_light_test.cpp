/*
 * Checks how the metal look's light is set up from the render settings. BeginMetalLight derives
 * the scalars from the controls, then FinishMetalLight uses them to fill the per-column band
 * arrays and the colour ramps, which the tests read through RampLookup. Most checks compare
 * shapes, orderings or limits of those ramps, so they depend on the default settings only where a
 * colour or position is named.
 */
#include "render/metal/metal_light.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lustrovia {
namespace {

// Runs both steps in their required order and with the same time, since the second completes the
// object the first returns. The arrays that result have one entry per column of the given width.
MetalLight LightFor(const RenderSettings& s, int32_t width = 64, double t = 0.0) {
  MetalLight l = BeginMetalLight(s, t);
  FinishMetalLight(l, s, width, 0.5f * width, 0.8f * width, 24.0f, t, RowRunner{});
  return l;
}

TEST(MetalLight, ControlScalars) {
  struct Case {
    const char* name;
    float frost;
    float low, mid, high;
  };
  // The three scalars split the frost control into consecutive ranges 0.5 wide, each clamped at 0
  // and 1 within the values tested. Frost 0.7 fills the low one and gives (0.7 - 0.5) / 0.5 = 0.4
  // in the middle; 1.25 gives (1.25 - 1) / 0.5 = 0.5 in the high one.
  const Case kCases[] = {
      {"none", 0.0f, 0.0f, 0.0f, 0.0f},         {"quarter", 0.25f, 0.5f, 0.0f, 0.0f},
      {"default", 0.7f, 1.0f, 0.4f, 0.0f},      {"full", 1.0f, 1.0f, 1.0f, 0.0f},
      {"beyond full", 1.25f, 1.0f, 1.0f, 0.5f},
  };
  for (const Case& c : kCases) {
    RenderSettings s = MetalDefaults();
    s.Frost = c.frost;
    const MetalLight l = BeginMetalLight(s, 0.0);
    EXPECT_NEAR(l.frostLow, c.low, 1e-6f) << c.name;
    EXPECT_NEAR(l.frostMid, c.mid, 1e-6f) << c.name;
    EXPECT_NEAR(l.frostHigh, c.high, 1e-6f) << c.name;
  }
  RenderSettings s = MetalDefaults();
  s.LightAngle = -90.0f;  // the control's 90 degrees
  s.LeftToRight = 1;
  const MetalLight l = BeginMetalLight(s, 0.0);
  EXPECT_NEAR(l.lightSin, -1.0f, 1e-6f);
  EXPECT_NEAR(l.lightCos, 0.0f, 1e-6f);
  EXPECT_EQ(l.dirSign, -1.0f);
  EXPECT_FLOAT_EQ(l.bandPosition, 0.22f);
}

TEST(MetalLight, NoPulseGivesAStraightEvenBand) {
  RenderSettings s = MetalDefaults();
  s.Pulse = 0.0f;
  s.Ripple = 0.0f;
  const MetalLight l = LightFor(s);
  // Without waves or ripple each column's offset is just the band position, 0.22.
  for (float v : l.bandOffset) EXPECT_FLOAT_EQ(v, 0.22f);
  for (float v : l.columnBrightness) EXPECT_EQ(v, 1.0f);
  // The ripple alone still bends it, by at most 0.05 line heights.
  s.Ripple = 0.036f;
  const MetalLight rippled = LightFor(s);
  float spread = 0.0f;
  for (float v : rippled.bandOffset) {
    EXPECT_LE(std::fabs(v - 0.22f), 0.05f);
    spread = std::max(spread, std::fabs(v - 0.22f));
  }
  // Guards against a ripple that does nothing, which would pass the upper limit above.
  EXPECT_GT(spread, 0.01f);
  for (float v : rippled.columnBrightness) EXPECT_EQ(v, 1.0f);
}

TEST(MetalLight, SoftEnvironmentOnlyWithFrostAboveHalf) {
  RenderSettings s = MetalDefaults();
  // 0.5 itself belongs to the unsmoothed side, because the middle frost scalar is still 0 there.
  for (float frost : {0.0f, 0.3f, 0.5f}) {
    s.Frost = frost;
    const MetalLight l = LightFor(s);
    EXPECT_EQ(l.softEnvironment.table, l.environment.table) << frost;
    EXPECT_EQ(l.softEnvironment.count, 1024);
  }
  for (float frost : {0.7f, 1.0f, 1.5f}) {
    s.Frost = frost;
    const MetalLight l = LightFor(s);
    EXPECT_NE(l.softEnvironment.table, l.environment.table) << frost;
    // Smoothing may change only the colours. Both ramps keep the same mapping from position to
    // entry, so one coordinate can be used to read either.
    EXPECT_EQ(l.softEnvironment.offset, l.environment.offset);
    EXPECT_EQ(l.softEnvironment.scale, l.environment.scale);
  }
}

TEST(MetalLight, EnvironmentRisesFromFloorToSky) {
  RenderSettings s = MetalDefaults();
  const MetalLight l = LightFor(s);
  // With the default grey glass the tint is about 1, so the stop colours show as they are.
  const Rgb floor = RampLookup(l.environment, -2.5f);
  const Rgb sky = RampLookup(l.environment, 3.0f);
  const Rgb sky0 = SrgbColour(0xE4E4E2);
  for (int c = 0; c < 3; ++c) {
    EXPECT_LT(floor[c], 0.01f);
    EXPECT_NEAR(sky[c], sky0[c], 0.02f);
  }
  // Neighbouring samples of the green channel may never fall as x rises; 1e-6 absorbs the rounding
  // of the interpolated reads.
  for (float x = -2.9f; x < 3.9f; x += 0.1f)
    EXPECT_LE(RampLookup(l.environment, x, 1), RampLookup(l.environment, x + 0.1f, 1) + 1e-6f);
}

TEST(SpectralBand, UndispersedProfileHasTwoWidths) {
  ColorRamp r;
  SpectralBandRamp(r, 0.1f, 0.2f, 0.0f, Rgb{1.0f, 1.0f, 1.0f});
  EXPECT_EQ(r.count, 2048);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(RampLookup(r, 0.0f, c), 1.0f, 1e-4f) << c;
    // The first width belongs to negative distances and the second to positive ones. Each side
    // drops to 1 / e, about 0.368, at its own width, so swapped widths would fail here.
    EXPECT_NEAR(RampLookup(r, -0.1f, c), std::exp(-1.0f), 2e-3f) << c;
    EXPECT_NEAR(RampLookup(r, 0.2f, c), std::exp(-1.0f), 2e-3f) << c;
    EXPECT_LT(RampLookup(r, 1.5f, c), 1e-6f) << c;
  }
}

TEST(SpectralBand, DispersionFansRedUpAndBlueDown) {
  ColorRamp r;
  SpectralBandRamp(r, 0.03f, 0.03f, 0.2f, Rgb{1.0f, 1.0f, 1.0f});
  // Scans the ramp in steps of 0.002 and returns the position of the channel's highest value. The
  // strict comparison keeps the first position when several tie.
  auto peak = [&](int channel) {
    float best = -1.0f, at = 0.0f;
    for (float d = -1.0f; d <= 1.0f; d += 0.002f) {
      const float v = RampLookup(r, d, channel);
      if (v > best) best = v, at = d;
    }
    return at;
  };
  EXPECT_GT(peak(0), peak(1));
  EXPECT_GT(peak(1), peak(2));
  // A tint scales the channels.
  ColorRamp tinted;
  SpectralBandRamp(tinted, 0.03f, 0.03f, 0.2f, Rgb{1.0f, 0.5f, 0.25f});
  // Widths and dispersion match the white ramp, so at one position the two can differ only by the
  // tint factor.
  EXPECT_NEAR(RampLookup(tinted, 0.05f, 1), 0.5f * RampLookup(r, 0.05f, 1), 1e-6f);
  EXPECT_NEAR(RampLookup(tinted, 0.05f, 2), 0.25f * RampLookup(r, 0.05f, 2), 1e-6f);
}

TEST(MetalLight, EdgeGlowIsCoolBelowAndWarmAbove) {
  RenderSettings s = MetalDefaults();
  const MetalLight l = LightFor(s);
  for (const ColorRamp* r : {&l.plainGlow, &l.frostedGlow}) {
    const Rgb below = RampLookup(*r, -0.1f);
    const Rgb above = RampLookup(*r, 0.1f);
    EXPECT_GT(below[2], below[0]);
    EXPECT_GT(above[0], above[2]);
    // The glow changes from cool to warm through darkness, so red must nearly vanish at 0.
    EXPECT_NEAR(RampLookup(*r, 0.0f, 0), 0.0f, 0.01f);
  }
  // Frost dims the frosted glow.
  s.Frost = 1.0f;
  const MetalLight frosted = LightFor(s);
  // Both ramps come from the same light, so frost is the only thing that separates them here.
  EXPECT_LT(RampLookup(frosted.frostedGlow, 0.3f, 0), RampLookup(frosted.plainGlow, 0.3f, 0));
}

TEST(MetalLight, NoFringeMeansAWhiteBand) {
  RenderSettings s = MetalDefaults();
  s.Fringe = 0.0f;
  const MetalLight l = LightFor(s);
  for (const ColorRamp* r : {&l.mainBand, &l.narrowBand, &l.edgeBand}) {
    for (float d = -0.5f; d <= 0.5f; d += 0.05f) {
      const Rgb v = RampLookup(*r, d);
      // Equal channels are what is tested, not their height, so the check holds on the slopes of
      // each band as well as at its peak.
      EXPECT_NEAR(v[0], v[1], 1e-5f);
      EXPECT_NEAR(v[1], v[2], 1e-5f);
    }
  }
}

TEST(MetalLight, PhasesRepeatAfterOneLoop) {
  RenderSettings s = MetalDefaults();
  const MetalLight a = LightFor(s, 64, 0.9);
  // The loop is added as a double while the setting holds 4.1 as a float, so the two times are not
  // exactly one loop apart; the tolerances cover that and the rounding of the phases.
  const MetalLight b = LightFor(s, 64, 0.9 + 4.1);
  EXPECT_NEAR(a.phase0, b.phase0, 1e-4f);
  EXPECT_NEAR(a.phase1, b.phase1, 1e-4f);
  EXPECT_NEAR(a.phase2, b.phase2, 1e-4f);
  for (size_t x = 0; x < a.bandOffset.size(); ++x)
    EXPECT_NEAR(a.bandOffset[x], b.bandOffset[x], 1e-5f);
}

}  // namespace
}  // namespace lustrovia
