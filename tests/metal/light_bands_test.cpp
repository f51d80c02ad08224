/*
 * Checks the functions that turn render settings into moving light bands: the seed hash, the waves
 * at a given time, the glass and light tints, the ramp smoothing and the column brightness. The
 * tests that take settings start from MetalDefaults() and change only the fields they need, so a
 * change to those defaults can move their expected values. The ramp tests use small linear tables
 * instead, whose window means can be worked out by hand. No state passes between tests, so their
 * order does not matter.
 */
#include "render/look/light_bands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lustrovia {
namespace {

TEST(Hash24, KnownValues) {
  // Values worked out independently of this code.
  struct Case {
    uint32_t x, expected;
  };
  // Every expected value is below 2^24 (16777216). The last input is an unsigned subtraction that
  // wraps modulo 2^32 to 3331051608.
  const Case kCases[] = {{0u, 0u},
                         {1u, 15848592u},
                         {2u, 14919969u},
                         {12345u, 12445573u},
                         {0xFFFFFFFFu, 16254200u},
                         {374761393u - 1338677081u, 649295u}};
  for (const Case& c : kCases) EXPECT_EQ(Hash24(c.x), c.expected) << c.x;
}

TEST(SeedIndex, RoundsHalfUp) {
  struct Case {
    float seed;
    int32_t expected;
  };
  // Adding a half and taking the floor gives these: 1.49 becomes floor(1.99) = 1, and -0.6 becomes
  // floor(-0.1) = -1, where truncation would give 0.
  const Case kCases[] = {{1.0f, 1}, {1.49f, 1}, {1.5f, 2}, {0.5f, 1}, {0.0f, 0}, {-0.6f, -1}};
  for (const Case& c : kCases) {
    RenderSettings s = MetalDefaults();
    s.Seed = c.seed;
    EXPECT_EQ(SeedIndex(s), c.expected) << c.seed;
  }
}

TEST(BandWaves, SeedOneGivesTheCanonicalWaves) {
  // All three seeds round to index 1, so the fixed waves must come out exactly alike; a seed
  // slider slightly off 1 must not switch to hashed ones.
  for (float seed : {1.0f, 1.25f, 1.49f}) {
    RenderSettings s = MetalDefaults();
    s.Seed = seed;
    s.Pulse = 1.0f;
    s.Variation = 1.0f;
    const BandWaves b = ComputeBandWaves(s, 0.0);
    EXPECT_FLOAT_EQ(b.frequency[0], 2.0f) << seed;
    EXPECT_FLOAT_EQ(b.frequency[1], -3.1f) << seed;
    EXPECT_FLOAT_EQ(b.frequency[2], 1.2f) << seed;
    EXPECT_FLOAT_EQ(b.modulationFrequency, 4.0f) << seed;
    EXPECT_FLOAT_EQ(b.amplitude[0], 0.02f) << seed;
    EXPECT_FLOAT_EQ(b.amplitude[1], 0.0035f) << seed;
    EXPECT_FLOAT_EQ(b.amplitude[2], 0.0025f) << seed;
    EXPECT_FLOAT_EQ(b.modulationDepth, 0.3f) << seed;
    // At time 0 each phase is the fixed offset plus the canonical advance, 2 pi frac(k / p).
    const double kTwoPi = 6.28318530717958;
    const float offsets[3] = {0.0f, 1.7f, 4.1f};
    const float periods[3] = {0.86f, 1.473f, 2.251f};
    for (int i = 0; i < 3; ++i) {
      // The factor is 1 / 0.86, so the first wave has p = 1 and c = 12.9907; its fraction 0.9907
      // times 2 pi gives a phase of about 6.2247. The offset is added after the wrap, so a phase
      // may exceed 2 pi.
      const double p = periods[i] * 1.1627906976744187;
      const double c = 12.990697674418605 / p;
      EXPECT_NEAR(b.phase[i], kTwoPi * (c - std::floor(c)) + offsets[i], 1e-5) << i;
    }
  }
}

TEST(BandWaves, OtherSeedsAreHashed) {
  RenderSettings canonical = MetalDefaults();
  const BandWaves c = ComputeBandWaves(canonical, 0.0);
  // 1.5 rounds up to index 2 and so shares its waves with 2.0; zero and negative seeds must hash
  // as well.
  for (float seed : {0.0f, 1.5f, 2.0f, 7.0f, -3.0f}) {
    RenderSettings s = MetalDefaults();
    s.Seed = seed;
    const BandWaves b = ComputeBandWaves(s, 0.0);
    EXPECT_GE(b.modulationFrequency, 3.2f) << seed;
    EXPECT_LE(b.modulationFrequency, 4.8f) << seed;
    EXPECT_NE(b.modulationFrequency, 4.0f) << seed;
    const float base[3] = {2.0f, -3.1f, 1.2f};
    for (int i = 0; i < 3; ++i) {
      // Dividing by the signed base leaves a positive factor only if the wave keeps its direction:
      // the second frequency may run from -3.72 to -2.48 but never change sign.
      const float m = b.frequency[i] / base[i];
      EXPECT_GE(m, 0.8f) << seed;
      EXPECT_LE(m, 1.2f) << seed;
    }
    EXPECT_NE(b.phase[0], c.phase[0]) << seed;
    // The amplitudes do not depend on the seed.
    EXPECT_EQ(b.amplitude[0], c.amplitude[0]) << seed;
  }
}

TEST(BandWaves, NoPulseMeansNoWavesAndFullBrightness) {
  for (float seed : {1.0f, 5.0f}) {
    RenderSettings s = MetalDefaults();
    s.Seed = seed;
    // Zero pulse has to win over a variation of 2, and exactly so: the comparisons below allow no
    // rounding.
    s.Pulse = 0.0f;
    s.Variation = 2.0f;
    for (double t : {0.0, 1.7, 13.25}) {
      const BandWaves b = ComputeBandWaves(s, t);
      for (float a : b.amplitude) EXPECT_EQ(a, 0.0f);
      EXPECT_EQ(b.brightness, 1.0f);
    }
  }
}

TEST(BandWaves, BrightnessStaysWithinItsSwing) {
  RenderSettings s = MetalDefaults();
  // The 22 samples cover nearly two loops of 4.1 s. As 0.37 does not divide the loop evenly, the
  // second pass samples other points than the first.
  for (double t = 0.0; t < 8.0; t += 0.37) {
    const float b = ComputeBandWaves(s, t).brightness;
    EXPECT_LE(b, 1.0f);
    EXPECT_GE(b, 0.95f);
  }
}

TEST(BandWaves, RepeatAfterOneLoop) {
  RenderSettings s = MetalDefaults();  // Speed 1, loop 4.1 s
  for (double t : {0.3, 2.0}) {
    const BandWaves a = ComputeBandWaves(s, t);
    // The raw phases are compared, so they have to be wrapped to one turn and not grow with time.
    // When picking other times, avoid one where a phase sits right on the wrap: rounding could put
    // the two sides a whole turn apart.
    const BandWaves b = ComputeBandWaves(s, t + s.LoopSeconds);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.phase[i], b.phase[i], 1e-4f) << i;
    EXPECT_NEAR(a.modulationPhase, b.modulationPhase, 1e-4f);
    EXPECT_NEAR(a.brightness, b.brightness, 1e-6f);
  }
}

TEST(GlassTint, KnownGlasses) {
  struct Case {
    const char* name;
    float glass[3];
    float expected[3];
    float tolerance;
  };
  // Black has a tolerance of 0 and must give exactly 0. The out of range glass shows that channels
  // are limited to 1 before the tint is computed.
  const Case kCases[] = {
      {"metal default grey 191", {0.7490196f, 0.7490196f, 0.7490196f}, {1.0f, 1.0f, 1.0f}, 1e-5f},
      {"chrome default grey 238",
       {0.9333333f, 0.9333333f, 0.9333333f},
       {1.617f, 1.617f, 1.617f},
       1e-3f},
      {"black", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.0f},
      {"out of range reads as white", {3.0f, 3.0f, 3.0f}, {1.88349f, 1.88349f, 1.88349f}, 1e-4f},
  };
  for (const Case& c : kCases) {
    RenderSettings s = MetalDefaults();
    for (int i = 0; i < 3; ++i) s.GlassColor[i] = c.glass[i];
    const Rgb t = GlassTint(s);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t[i], c.expected[i], c.tolerance) << c.name;
  }
  // A coloured glass keeps its hue, at 60 % saturation.
  RenderSettings s = MetalDefaults();
  s.GlassColor[0] = 0.8f;
  s.GlassColor[1] = 0.3f;
  s.GlassColor[2] = 0.2f;
  const Rgb t = GlassTint(s);
  EXPECT_GT(t[0], t[1]);
  EXPECT_GT(t[1], t[2]);
}

TEST(LightColour, AutomaticAndCustom) {
  struct Case {
    const char* name;
    bool automatic;
    float glass[3], light[3];
    float expected[3];
  };
  // Each case also sets the colour that must be ignored: a red light under automatic, a coloured
  // glass under custom. Black has no hue to keep, so it falls back to white in both modes.
  const Case kCases[] = {
      {"black glass, automatic: white", true, {0, 0, 0}, {1, 0, 0}, {1, 1, 1}},
      {"grey glass, automatic: white", true, {0.5f, 0.5f, 0.5f}, {1, 0, 0}, {1, 1, 1}},
      {"custom pure red", false, {0.5f, 0.5f, 0.5f}, {1, 0, 0}, {1.8f, 0.18f, 0.18f}},
      {"custom black: white", false, {0.2f, 0.5f, 0.9f}, {0, 0, 0}, {1, 1, 1}},
  };
  for (const Case& c : kCases) {
    RenderSettings s = MetalDefaults();
    s.LightColorAuto = c.automatic;
    for (int i = 0; i < 3; ++i) {
      s.GlassColor[i] = c.glass[i];
      s.LightColor[i] = c.light[i];
    }
    const Rgb l = LightColour(s);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(l[i], c.expected[i], 1e-5f) << c.name << " " << i;
  }
  // Automatic keeps 30 % of the glass hue, custom 90 %: a blue glass gives a paler blue.
  RenderSettings s = MetalDefaults();
  s.LightColorAuto = true;
  s.GlassColor[0] = 0.0f;
  s.GlassColor[1] = 0.0f;
  s.GlassColor[2] = 1.0f;
  const Rgb l = LightColour(s);
  // Ratios leave out the overall brightness: with 30 % of the hue kept, a channel at 0 ends at 1 -
  // 0.3 = 0.7 of the strongest one. The custom red above follows the same rule, 0.18 / 1.8 = 1 -
  // 0.9.
  EXPECT_NEAR(l[0] / l[2], 0.7f, 1e-5f);
  EXPECT_NEAR(l[1] / l[2], 0.7f, 1e-5f);
}

// Builds an interleaved table of three channels per entry: rising, constant and falling. With
// offset 0 and scale 1, a position equals its entry index.
ColorRamp LinearRamp(int32_t n) {
  ColorRamp r;
  r.count = n;
  r.offset = 0.0f;
  r.scale = 1.0f;
  for (int32_t i = 0; i < n; ++i) r.table.insert(r.table.end(), {float(i), 2.0f, float(n - i)});
  return r;
}

TEST(BoxMeanRamp, CutWindowMeans) {
  ColorRamp r = LinearRamp(10);
  BoxMeanRamp(r, 2);
  // Inside, a linear ramp and a constant are unchanged; at the ends the window is cut.
  for (int i = 2; i < 8; ++i) EXPECT_FLOAT_EQ(r.table[i * 3], float(i)) << i;
  // The constant channel shows that the divisor is the number of entries really inside the window:
  // at entry 0 three values of 2 sum to 6, and dividing by the full width of 5 would give 1.2.
  for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(r.table[i * 3 + 1], 2.0f) << i;
  EXPECT_FLOAT_EQ(r.table[0], 1.0f);   // mean of 0, 1, 2
  EXPECT_FLOAT_EQ(r.table[3], 1.5f);   // mean of 0 .. 3
  EXPECT_FLOAT_EQ(r.table[27], 8.0f);  // mean of 7, 8, 9
  ColorRamp unchanged = LinearRamp(10);
  BoxMeanRamp(unchanged, 0);
  EXPECT_EQ(unchanged.table, LinearRamp(10).table);
}

TEST(FrostSmoothRamp, OnlyWithFrostAboveHalf) {
  ColorRamp env = LinearRamp(64);
  // With scale 4 a position p reads entry 4p, so positions 1 to 4 read entries 4, 8, 12 and 16,
  // whose mean is 10.
  env.scale = 4.0f;
  const float positions[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  ColorRamp soft = env;
  FrostSmoothRamp(soft, env, 0.0f, 0.0f, positions, 1.0f);
  EXPECT_EQ(soft.table, env.table);

  // A full pull replaces every entry by the mean of the four reads.
  FrostSmoothRamp(soft, env, 0.0f, 1.0f, positions, 1.0f);
  for (int i = 0; i < 64; ++i) {
    EXPECT_NEAR(soft.table[i * 3], 10.0f, 1e-4f) << i;  // reads at 4, 8, 12, 16
    EXPECT_NEAR(soft.table[i * 3 + 1], 2.0f, 1e-5f) << i;
  }

  // Without a pull the three passes only soften: the linear middle stays, the ends move in.
  ColorRamp softened = env;
  FrostSmoothRamp(softened, env, 0.0f, 1.0f, positions, 0.0f);
  EXPECT_NEAR(softened.table[32 * 3], 32.0f, 1e-4f);
  // Entry 0 has only larger neighbours in its cut window, so softening must raise it above 0.
  EXPECT_GT(softened.table[0], 0.0f);
}

TEST(ColumnBrightness, NoVariationIsOne) {
  for (float u : {0.0f, 0.33f, 0.7f, 1.0f})
    EXPECT_FLOAT_EQ(ColumnBrightnessAt(u, 0.0f, 2.5f), 1.0f);
  // At full variation it swings by about 10 % either way, squared.
  for (float u = 0.0f; u <= 1.0f; u += 0.05f) {
    const float b = ColumnBrightnessAt(u, 1.0f, 0.4f);
    // The bounds are 0.9 squared and 1.1 squared, with a little slack for float rounding.
    EXPECT_GE(b, 0.81f - 1e-5f);
    EXPECT_LE(b, 1.21f + 1e-5f);
  }
}

}  // namespace
}  // namespace lustrovia
