#include "render/chrome/chrome_shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

// A flat, uniform patch of chrome: every map is constant, so the shading of a pixel depends
// only on the values set here. Row 1 of a 16 x 3 patch is shaded; its pixel 0 is uncovered.
// The light runs straight down (lightSin 0, lightCos 1) and the shape centre sits on row 1, so
// the band line of every pixel there is 0.5; the band coordinate w is the band centre.
struct FlatPatch {
  static constexpr int32_t kW = 16, kH = 3;
  FloatImage source{kW, kH};
  FloatPlane filled{kW, kH, 100.0f};
  StyleContext context;
  ShapeScalars scalars;
  ShapeMaps maps;
  ChromeLight light;
  FloatImage out{kW, kH};
  GlowPlanes glow{FloatPlane(kW, kH), FloatPlane(kW, kH), FloatPlane(kW, kH)};
  ShapeOpacity opacity{FloatPlane(kW, kH, 1.0f)};
  ChromeShadeInputs in;

  static ColorRamp Constant(const Rgb& c) {
    ColorRamp r;
    r.table = {c[0], c[1], c[2], c[0], c[1], c[2]};
    r.offset = -4.0f;
    r.scale = 0.125f;
    r.count = 2;
    return r;
  }

  // The wave-field planes hold t (sheenA), u (sheenB), v (variationMask) and n (bumpField).
  void Waves(float t, float u, float v, float n) {
    light.pulse.sheenA = FloatPlane(2, 2, t);
    light.pulse.sheenB = FloatPlane(2, 2, u);
    light.pulse.variationMask = FloatPlane(2, 2, v);
    light.pulse.bumpField = FloatPlane(2, 2, n);
  }

  FlatPatch() {
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 1; x < kW; ++x) source.At(x, y)[3] = 1.0f;
    light.pulse.columns = light.pulse.rows = 2;
    Waves(0.0f, 0.0f, 0.0f, 0.0f);
    context.width = kW;
    context.height = kH;
    context.source = &source;
    context.centreX = 8.0f;
    context.centreY = 1.5f;
    context.extent = 40.0f;
    context.shapeWidth = 15.0f;
    context.filledDistance = &filled;
    context.strokeSize = 10.0f;
    light.scalars.lightSin = 0.0f;
    light.scalars.lightCos = 1.0f;
    maps.bevelHeight = FloatPlane(kW, kH, 0.0f);
    maps.alphaRamp = FloatPlane(kW, kH, 1.0f);
    maps.rowThickness = FloatPlane(kW, kH, 0.5f);
    maps.bevelSlope = FloatPlane(kW, kH, 0.2f);
    maps.thinStrokeMask = std::vector<uint8_t>(kW * kH, 1);
    maps.edgeOffsets = {0.0f, 10.0f};  // alpha ramp 1 reads 10 pixels inside
    maps.thinThicknessMean = 0.5f;
    scalars.bevelWidth = 4.0f;
    scalars.edgeSigma = 2.16f;
    light.bandCentre = std::vector<float>(kW, 0.7f);  // above the band line
    light.columnBrightness = std::vector<float>(kW, 1.0f);
    light.waves.brightness = 1.0f;
    light.softEnvironment = Constant({0.4f, 0.5f, 0.6f});
    light.environment = Constant({0.3f, 0.2f, 0.1f});
    light.mainBand = Constant({0.8f, 0.8f, 0.8f});
    light.narrowBand = Constant({0.9f, 0.7f, 0.5f});
    light.rimBand = Constant({0.6f, 0.6f, 0.6f});
    light.plainEdgeGlow = Constant({0.2f, 0.3f, 0.4f});
    light.frostedEdgeGlow = Constant({0.4f, 0.3f, 0.2f});
    light.envTintDark = {0.05f, 0.05f, 0.08f};
    light.scalars.intensity = 0.0f;  // no band light: the face is the tinted soft environment
    light.gradFloor = 0.06f;
    in.context = &context;
    in.scalars = &scalars;
    in.maps = &maps;
    in.light = &light;
    in.out = &out;
    in.glow = &glow;
    in.opacity = &opacity;
  }

  // Shades row 1, runs its glow pass and returns the colour of pixel x.
  Rgb Shade(int32_t x = 5) {
    ShadeChromeRow(in, 1);
    ChromeGlowRow(in, 1);
    const float* p = out.At(x, 1);
    return {p[0], p[1], p[2]};
  }
};

void ExpectRgbNear(const Rgb& got, const Rgb& expected, float tolerance, const char* name) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[c], tolerance) << name << " " << c;
}

TEST(ChromeShader, UncoveredPixelsAreNotWritten) {
  FlatPatch p;
  p.out.At(0, 1)[0] = 0.25f;
  p.glow.green.At(0, 1) = 3.0f;
  p.opacity.plane.At(0, 1) = 0.5f;
  p.light.scalars.intensity = 5.0f;
  p.light.grainAmount = 0.01f;
  p.Shade();
  EXPECT_EQ(p.out.At(0, 1)[0], 0.25f);
  EXPECT_EQ(p.out.At(0, 1)[3], 0.0f);
  EXPECT_EQ(p.glow.green.At(0, 1), 3.0f);
  EXPECT_EQ(p.opacity.plane.At(0, 1), 0.5f);
  EXPECT_EQ(p.out.At(1, 1)[3], 1.0f) << "its covered neighbour is shaded";
  EXPECT_EQ(p.out.At(5, 0)[3], 0.0f) << "other rows are not touched";
}

TEST(ChromeShader, TintFlipsWarmToCoolAcrossTheBandLine) {
  // Deep inside the shape with no band light the colour is the soft environment times the
  // tint; warm (1.08, 1, 0.91) and cool (0.93, 1, 1.12) sides swap with the side mix v.
  const Rgb warm{1.08f, 1.0f, 0.91f}, cool{0.93f, 1.0f, 1.12f};
  const Rgb mean{1.005f, 1.0f, 1.015f};
  const Rgb none{1.0f, 1.0f, 1.0f};
  struct Case {
    const char* name;
    float w, v, fringe, frostHigh;
    Rgb tint;
  };
  const Case cases[] = {
      {"above the line, v 0", 0.7f, 0.0f, 1.0f, 0.0f, warm},
      {"above the line, v 1", 0.7f, 1.0f, 1.0f, 0.0f, cool},
      {"on the line counts as below, v 0", 0.5f, 0.0f, 1.0f, 0.0f, cool},
      {"on the line counts as below, v 1", 0.5f, 1.0f, 1.0f, 0.0f, warm},
      {"far below, the flick has faded", -1.5f, 0.0f, 1.0f, 0.0f, none},
      {"half the fringe, half the tint", 0.7f, 0.0f, 0.5f, 0.0f, {1.04f, 1.0f, 0.955f}},
      {"Fringe 0: no tint above", 0.7f, 0.0f, 0.0f, 0.0f, none},
      {"Fringe 0: no tint below", 0.5f, 1.0f, 0.0f, 0.0f, none},
      {"frost above 100 %: on the line both sides mix", 0.5f, 0.0f, 1.0f, 1.0f, mean},
      {"frost above 100 %: on the line both sides mix, v 1", 0.5f, 1.0f, 1.0f, 0.5f, mean},
      {"frost above 100 %: beyond the ramp the side is kept", 0.85f, 0.0f, 1.0f, 0.5f, warm},
  };
  for (const Case& c : cases) {
    FlatPatch p;
    std::fill(p.light.bandCentre.begin(), p.light.bandCentre.end(), c.w);
    p.Waves(0.0f, 0.0f, c.v, 0.0f);
    p.light.scalars.fringeUnit = c.fringe;
    p.light.scalars.frostHigh = c.frostHigh;
    const Rgb got = p.Shade();
    const Rgb env{0.4f, 0.5f, 0.6f};
    ExpectRgbNear(got, {env[0] * c.tint[0], env[1] * c.tint[1], env[2] * c.tint[2]}, 2e-6f, c.name);
  }
}

TEST(ChromeShader, FringeGlowOnlyWithFringe) {
  // With band light but a black band profile, the face gains the fringe glow colour times the
  // light; without Fringe that glow is zero, whichever edge-glow ramp is in use.
  struct Case {
    const char* name;
    float fringe, frostHigh;
    bool glows;
  };
  const Case cases[] = {{"plain glow", 1.0f, 0.0f, true},
                        {"frosted glow", 1.0f, 1.0f, true},
                        {"Fringe 0", 0.0f, 0.0f, false},
                        {"Fringe 0, frosted", 0.0f, 1.0f, false}};
  Rgb plain{}, frosted{};
  for (const Case& c : cases) {
    FlatPatch p;
    p.light.mainBand = FlatPatch::Constant({0.0f, 0.0f, 0.0f});
    p.light.softEnvironment = FlatPatch::Constant({0.0f, 0.0f, 0.0f});
    p.light.scalars.intensity = 3.0f;
    p.light.scalars.fringeUnit = c.fringe;
    p.light.scalars.frostHigh = c.frostHigh;
    const Rgb got = p.Shade();
    for (int ch = 0; ch < 3; ++ch) {
      if (c.glows)
        EXPECT_GT(got[ch], 0.0f) << c.name;
      else
        EXPECT_EQ(got[ch], 0.0f) << c.name;
    }
    if (c.glows) (c.frostHigh > 0.0f ? frosted : plain) = got;
  }
  // The glow takes the colour of the ramp in use: the plain ramp is bluish, the frosted reddish.
  EXPECT_LT(plain[0], plain[2]);
  EXPECT_GT(frosted[0], frosted[2]);
}

TEST(ChromeShader, BevelPositionPicksFaceEdgeOrRim) {
  // Each layer reads ramps of its own: changing the ramps of a layer that does not contribute
  // must leave the colour unchanged, and changing those of one that does must change it.
  struct Case {
    const char* name;
    float edgeOffset;  // pixels inside the edge; the bevel is 4 wide
    float faceFloor;
    bool faceShows, edgeShows, rimShows;
  };
  const Case cases[] = {
      {"deep inside: the face alone", 10.0f, 0.0f, true, false, false},
      {"deep inside, soft bevel: still the face alone", 4.0f, 0.7f, true, false, false},
      {"mid bevel: face and edge over the rim", 2.6f, 0.0f, true, true, true},
      {"outer edge, sharp bevel: the rim alone", 1.6f, 0.0f, false, false, true},
      {"outer edge, soft bevel: the edge shows through the face floor", 0.0f, 0.7f, false, true,
       true},
  };
  for (const Case& c : cases) {
    auto shade = [&](int layer) {
      FlatPatch p;
      p.maps.edgeOffsets = {0.0f, c.edgeOffset};
      p.light.faceFloor = c.faceFloor;
      p.light.scalars.intensity = 2.0f;
      p.light.scalars.fringeUnit = 0.5f;
      p.Waves(0.3f, 0.2f, 0.4f, 0.5f);
      const Rgb other{1.7f, 0.1f, 0.9f};
      if (layer == 1) p.light.softEnvironment = p.light.mainBand = FlatPatch::Constant(other);
      if (layer == 2) p.light.narrowBand = FlatPatch::Constant(other);
      if (layer == 3) {
        p.light.rimBand = FlatPatch::Constant(other);
        p.light.envTintDark = other;
        p.light.phases.phase1 = 1.0f;
        p.light.phases.phase2 = 2.0f;
      }
      return p.Shade();
    };
    const Rgb base = shade(0);
    const bool shows[3] = {c.faceShows, c.edgeShows, c.rimShows};
    for (int layer = 1; layer <= 3; ++layer) {
      const Rgb changed = shade(layer);
      const bool same = changed == base;
      EXPECT_EQ(same, !shows[layer - 1]) << c.name << ", layer " << layer;
    }
  }
}

TEST(ChromeShader, FlatRimReflectsTheEnvironmentAtNormalIncidence) {
  // On the outer edge of a flat patch every rim sample looks straight out (r = 0), where the
  // Fresnel factor is 0.82; without band light each reflects the environment, so the rim is
  // 0.82 times the environment whatever the spot, since the dark base is the same colour.
  FlatPatch p;
  p.maps.edgeOffsets = {0.0f, 0.0f};
  p.light.envTintDark = {0.3f, 0.2f, 0.1f};
  ExpectRgbNear(p.Shade(), {0.82f * 0.3f, 0.82f * 0.2f, 0.82f * 0.1f}, 2e-6f, "rim");
}

TEST(ChromeShader, GrainScalesTheColourAndIsFixedToTheLayer) {
  // Without Fringe the face deep inside is the soft environment itself.
  FlatPatch plain;
  ExpectRgbNear(plain.Shade(), {0.4f, 0.5f, 0.6f}, 1e-6f, "no grain");

  auto shadeRow = [](float bufferX, float cell) {
    FlatPatch p;
    p.light.grainAmount = 0.05f;
    p.light.grainCell = cell;
    p.context.originX = bufferX;
    p.context.originY = 40.0f;
    p.Shade();
    return p;
  };
  for (float cell : {1.0f, 2.5f}) {
    const FlatPatch at0 = shadeRow(0.0f, cell);
    const FlatPatch at5 = shadeRow(5.0f, cell);
    int varied = 0;
    for (int32_t x = 1; x < FlatPatch::kW; ++x) {
      const float* g = at0.out.At(x, 1);
      // The same factor on every channel of the face colour.
      const float k = g[0] / 0.4f;
      EXPECT_NEAR(g[1] / 0.5f, k, 1e-5f) << x;
      EXPECT_NEAR(g[2] / 0.6f, k, 1e-5f) << x;
      varied += std::fabs(k - 1.0f) > 1e-3f;
      // Moving the buffer 5 pixels right moves the grain 5 pixels left in the buffer.
      if (x + 5 < FlatPatch::kW) {
        EXPECT_EQ(at5.out.At(x, 1)[1], at0.out.At(x + 5, 1)[1]) << "cell " << cell << ", " << x;
      }
    }
    EXPECT_GT(varied, 5) << cell;
  }
}

TEST(ChromeShader, OpacityAndGlow) {
  // Opacity: 1 on thin structures and for narrow bevels; otherwise the coverage the blurred
  // edge implies, relative to the pixel's alpha. Glow: the colour above 1, at most 16, times
  // the alpha factors and the opacity.
  struct Case {
    const char* name;
    bool thin;
    float edgeSigma, edgeOffset, alpha, alphaScale, env;
    float opacity, glow;
  };
  const Case cases[] = {
      {"thin structure", true, 3.0f, -1.5f, 1.0f, 1.0f, 0.5f, 1.0f, 0.0f},
      {"narrow bevel", false, 1.9f, -1.5f, 1.0f, 1.0f, 0.5f, 1.0f, 0.0f},
      {"bevel just wide enough", false, 2.0f, -1.5f, 1.0f, 1.0f, 0.5f, 0.07f, 0.0f},
      {"wide bevel, well inside", false, 2.5f, 0.0f, 1.0f, 1.0f, 0.5f, 1.0f, 0.0f},
      {"wide bevel, thinned edge", false, 2.5f, -1.5f, 1.0f, 1.0f, 0.5f, 0.15f, 0.0f},
      {"wide bevel, thinned, half alpha", false, 2.5f, -1.5f, 0.5f, 1.0f, 0.5f, 0.3f, 0.0f},
      {"wide bevel, coverage above the alpha", false, 2.5f, -1.5f, 0.1f, 1.0f, 0.5f, 1.0f, 0.0f},
      {"wide bevel, far outside", false, 2.5f, -2.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.0f},
      {"light above white", true, 3.0f, 10.0f, 0.5f, 2.0f, 2.5f, 1.0f, 1.5f},
      {"light far above white is capped", true, 3.0f, 10.0f, 0.5f, 2.0f, 40.0f, 1.0f, 16.0f},
      {"capped glow, thinned", false, 2.5f, -1.5f, 1.0f, 1.0f, 40.0f, 0.15f, 2.4f},
  };
  for (const Case& c : cases) {
    FlatPatch p;
    std::fill(p.maps.thinStrokeMask.begin(), p.maps.thinStrokeMask.end(), c.thin ? 1 : 0);
    p.scalars.edgeSigma = c.edgeSigma;
    p.maps.edgeOffsets = {0.0f, c.edgeOffset};
    for (int32_t x = 1; x < FlatPatch::kW; ++x) p.source.At(x, 1)[3] = c.alpha;
    p.scalars.alphaScale = c.alphaScale;
    // The colour is the environment: the face (soft) deep inside, the rim (0.82 x the
    // environment) on the edge; tint and band light are off.
    const float env = c.edgeOffset >= 4.0f ? c.env : c.env / 0.82f;
    p.light.softEnvironment = p.light.environment = FlatPatch::Constant({env, env, env});
    p.light.envTintDark = {env, env, env};
    p.Shade();
    EXPECT_NEAR(p.opacity.plane.At(5, 1), c.opacity, 1e-6f) << c.name;
    EXPECT_NEAR(p.out.At(5, 1)[0], c.env, 1e-5f * std::max(c.env, 1.0f)) << c.name;
    EXPECT_EQ(p.out.At(5, 1)[3], c.alpha) << c.name;
    EXPECT_NEAR(p.glow.red.At(5, 1), c.glow, 1e-5f * std::max(c.glow, 1.0f)) << c.name;
    EXPECT_NEAR(p.glow.blue.At(5, 1), c.glow, 1e-5f * std::max(c.glow, 1.0f)) << c.name;
  }
}

}  // namespace
}  // namespace lustrovia
