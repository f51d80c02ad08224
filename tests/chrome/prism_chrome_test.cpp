/*
 * Renders small drawn shapes with RenderPrismChrome and checks the colour, glow and opacity it
 * writes, along with the shape sizes and the light data it hands over. A captured frame supplies
 * the source and the context, the settings come from Look() with a few fields changed, and the
 * outputs land in a Frame that can be compared as a whole. Tests of the hand-off first point the
 * context at an ExtrusionExchange, which the render then fills. Several tests also count the
 * pixels that took each branch, so a fixture that misses the case it was made for fails.
 */
#include "render/chrome/prism_chrome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "chrome/chrome_fixtures.h"
#include "render/chrome/chrome_light.h"
#include "render/chrome/chrome_pulse_field.h"
#include "render/look/extrusion_exchange.h"

namespace lustrovia {
namespace {

using chrometest::CaptureFrame;
using chrometest::CapturedFrame;
using chrometest::Disc;
using chrometest::Look;
using chrometest::SerialRunner;

using Frame = testing::StyleOutputs;

// Each call starts from a newly built Frame, so two results can be compared with no trace of an
// earlier render. A test that needs other entry values must build the Frame itself and call
// RenderPrismChrome directly.
Frame Render(const RenderSettings& s, const StyleContext& c,
             const RowRunner& runner = SerialRunner()) {
  Frame f(c);
  RenderPrismChrome(s, c, f.out, f.glow, f.opacity, runner);
  return f;
}

// Takes the maximum over every stored float, alpha included. Both frames must have the same size,
// because only the length of a is used as the bound.
float LargestColourDifference(const Frame& a, const Frame& b) {
  float d = 0.0f;
  for (size_t i = 0; i < a.out.pixels.size(); ++i)
    d = std::max(d, std::fabs(a.out.pixels[i] - b.out.pixels[i]));
  return d;
}

// Only the context fields set here vary, so each expected size can be worked out by hand without
// capturing a frame.
TEST(ChromeShapeScalars, BevelAndLineSpanBounds) {
  struct Case {
    const char* name;
    float bevelWidthControl, strokeSize, extent, resolutionScale;
    float lineSpan, bevelWidth;
  };
  // The expected lineSpan is the smaller of the extent and 7.3 x S: S 10 gives 73, which wins over
  // an extent of 500 but not over 40. The bevel control acts as a percentage of lineSpan, so 1.9
  // of 73 is 1.387 and 10 of 40 is 4. The floor is 1.1 pixels x resolutionScale and the cap 0.85 x
  // S. The cap wins over the floor: at scale 2 the floor would be 2.2, yet S 1 gives 0.85.
  const Case cases[] = {
      {"bevel 0 keeps 1.1 pixels", 0.0f, 10.0f, 40.0f, 1.0f, 40.0f, 1.1f},
      {"bevel 0 at half resolution", 0.0f, 10.0f, 40.0f, 0.5f, 40.0f, 0.55f},
      {"a thin stroke caps it at 0.85 S", 0.0f, 1.0f, 40.0f, 2.0f, 7.3f, 0.85f},
      {"a tall shape takes lineSpan from the stroke", 1.9f, 10.0f, 500.0f, 1.0f, 73.0f, 1.387f},
      {"a short shape takes lineSpan from the extent", 10.0f, 10.0f, 40.0f, 1.0f, 40.0f, 4.0f},
      {"wide bevels stop at 0.85 S", 50.0f, 10.0f, 40.0f, 1.0f, 40.0f, 8.5f},
  };
  // The context holds a plain pointer to this image, so it is declared outside the loop and
  // outlives each context.
  FloatImage source = Disc(16, 5.0f);
  for (const Case& c : cases) {
    RenderSettings s = Look();
    s.BevelWidth = c.bevelWidthControl;
    StyleContext context;
    context.source = &source;
    context.width = context.height = 16;
    context.strokeSize = c.strokeSize;
    context.extent = c.extent;
    context.resolutionScale = c.resolutionScale;
    const ShapeScalars v = ChromeShapeScalars(s, context);
    EXPECT_NEAR(v.lineSpan, c.lineSpan, 1e-4f) << c.name;
    EXPECT_NEAR(v.bevelWidth, c.bevelWidth, 1e-5f) << c.name;
    EXPECT_NEAR(v.edgeSigma, 0.54f * c.bevelWidth, 1e-5f) << c.name;
    // Shoulder 0.52: (0.52 + 1) x 0.085 x lineSpan.
    EXPECT_NEAR(v.shoulderWidth, 1.52f * 0.085f * c.lineSpan, 1e-4f) << c.name;
  }
}

TEST(PrismChrome, TransparentPixelsKeepEveryOutputsEntryValue) {
  // A small disc off-centre on a wider layer, so most of it is transparent.
  FloatImage image(40, 24);
  testing::PaintDisc(image, 12.0f, 12.0f, 6.0f, 1.0f, 1);
  CapturedFrame fx = CaptureFrame(image);
  ASSERT_TRUE(fx.captured);
  ExtrusionExchange exchange;
  fx.context.extrusion = &exchange;
  // Red and blue glow keep the zeros they were built with, while the other planes get values
  // unlike their defaults. A renderer that cleared or reset a transparent pixel would therefore
  // show up.
  Frame f(fx.context);
  // Entry values a renderer must not touch where the alpha is 0.
  std::fill(f.out.pixels.begin(), f.out.pixels.end(), 0.25f);
  std::fill(f.glow.green.values.begin(), f.glow.green.values.end(), 3.0f);
  std::fill(f.opacity.plane.values.begin(), f.opacity.plane.values.end(), 0.5f);
  const Frame before = f;
  RenderPrismChrome(Look(), fx.context, f.out, f.glow, f.opacity, SerialRunner());
  int transparent = 0;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      if (fx.source.Alpha(x, y) > 0.0f) {
        // Alpha tells whether a pixel was shaded, since the renderer writes the source alpha over
        // the entry value 0.25. The fixture must therefore have no covered pixel whose alpha is
        // exactly 0.25.
        ASSERT_NE(f.out.At(x, y)[3], before.out.At(x, y)[3]) << "shaded at " << x << "," << y;
        continue;
      }
      ++transparent;
      for (int c = 0; c < 4; ++c) ASSERT_EQ(f.out.At(x, y)[c], 0.25f) << x << "," << y;
      ASSERT_EQ(f.glow.red.At(x, y), 0.0f) << x << "," << y;
      ASSERT_EQ(f.glow.green.At(x, y), 3.0f) << x << "," << y;
      ASSERT_EQ(f.glow.blue.At(x, y), 0.0f) << x << "," << y;
      ASSERT_EQ(f.opacity.plane.At(x, y), 0.5f) << x << "," << y;
    }
  // More than 480 of the 960 pixels must have been checked as transparent, so the loop cannot pass
  // on an image that is mostly covered.
  EXPECT_GT(transparent, 40 * 24 / 2);
}

TEST(PrismChrome, ShadesEveryCoveredPixelAndNothingElse) {
  CapturedFrame fx = CaptureFrame(Disc(40, 14.0f));
  const Frame f = Render(Look(), fx.context);
  float brightest = 0.0f;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const float a = fx.source.Alpha(x, y);
      const float* p = f.out.At(x, y);
      if (a > 0.0f) {
        EXPECT_EQ(p[3], a);
        for (int c = 0; c < 3; ++c)
          ASSERT_TRUE(std::isfinite(p[c]) && p[c] >= 0.0f) << x << "," << y;
        brightest = std::max(brightest, p[1]);
        const float o = f.opacity.plane.At(x, y);
        EXPECT_TRUE(o >= 0.0f && o <= 1.0f);
      } else {
        for (int c = 0; c < 4; ++c) ASSERT_EQ(p[c], 0.0f);
        ASSERT_EQ(f.glow.red.At(x, y), 0.0f);
        // An uncovered pixel keeps opacity 1, the value a new Frame starts with, not 0.
        ASSERT_EQ(f.opacity.plane.At(x, y), 1.0f);
      }
    }
  // All-black output would satisfy the finite and non-negative checks above, so some green value
  // must also be clearly lit.
  EXPECT_GT(brightest, 0.2f) << "a lit chrome disc";
}

// Either control at zero must stop the motion by itself, and the two frames must then be exactly
// equal. The times 0 and 2.3 are not a whole loop apart, so the animated case has a visible change
// to find.
TEST(PrismChrome, StillWithoutPulseOrSpeed) {
  struct Case {
    const char* name;
    float pulse, speed;
    bool still;
  };
  const Case cases[] = {
      {"Pulse 0", 0.0f, 0.86f, true},
      {"Speed 0", 1.0f, 0.0f, true},
      {"animated", 1.0f, 0.86f, false},
  };
  for (const Case& c : cases) {
    RenderSettings s = Look();
    s.Pulse = c.pulse;
    s.Speed = c.speed;
    CapturedFrame early = CaptureFrame(Disc(32, 11.0f), 0.0);
    CapturedFrame late = CaptureFrame(Disc(32, 11.0f), 2.3);
    const bool same = Render(s, early.context) == Render(s, late.context);
    EXPECT_EQ(same, c.still) << c.name;
  }
}

TEST(PrismChrome, RepeatsAfterOneLoop) {
  RenderSettings s = Look();
  // The times below are written out for a loop of 4.1 seconds. If the default changes, this stops
  // the test before it compares the wrong moments.
  ASSERT_EQ(s.LoopSeconds, 4.1f);
  CapturedFrame at = CaptureFrame(Disc(32, 11.0f), 1.3);
  CapturedFrame loopLater = CaptureFrame(Disc(32, 11.0f), 1.3 + 4.1f);
  CapturedFrame halfLoop = CaptureFrame(Disc(32, 11.0f), 1.3 + 2.05f);
  const Frame a = Render(s, at.context);
  EXPECT_LT(LargestColourDifference(a, Render(s, loopLater.context)), 2e-3f);
  // Half a loop away the picture must differ by ten times the tolerance allowed above, which shows
  // that the match after a full loop is not just a lack of motion.
  EXPECT_GT(LargestColourDifference(a, Render(s, halfLoop.context)), 2e-2f);
}

TEST(PrismChrome, SameOnOneAndFifteenThreads) {
  RenderSettings s = Look();
  s.Frost = 1.3f;  // the frosted tint and glow ramp too
  CapturedFrame fx = CaptureFrame(chrometest::Ring(48, 20.0f, 7.0f), 0.9);
  // Each render fills an exchange of its own, so the second cannot overwrite the values the first
  // is compared by.
  ExtrusionExchange serialExchange, threadedExchange;
  fx.context.extrusion = &serialExchange;
  const Frame serial = Render(s, fx.context, SerialRunner());
  fx.context.extrusion = &threadedExchange;
  const Frame threaded = Render(s, fx.context, chrometest::FifteenThreads());
  // Equality is exact, so the result of a row must not depend on which thread runs it or on the
  // order in which rows finish.
  EXPECT_TRUE(serial == threaded);
  EXPECT_EQ(serialExchange.bandGrid.values, threadedExchange.bandGrid.values);
  EXPECT_TRUE(serialExchange.rampFromAlpha);
  EXPECT_EQ(serialExchange.rampAlphaScale, threadedExchange.rampAlphaScale);
  EXPECT_EQ(serialExchange.rampEdgeSigma, threadedExchange.rampEdgeSigma);
}

TEST(PrismChrome, GlowIsTheLightAboveWhiteCappedAt16) {
  RenderSettings s = Look();
  // Strong enough to push some channels above 17, which the capped branch below needs.
  s.Intensity = 600.0f;
  s.Grain = 0.0f;
  CapturedFrame fx = CaptureFrame(Disc(32, 12.0f));
  const Frame f = Render(s, fx.context);
  int capped = 0, belowWhite = 0;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      if (fx.source.Alpha(x, y) <= 0.0f) continue;
      const float o = f.opacity.plane.At(x, y);
      const float glow[3] = {f.glow.red.At(x, y), f.glow.green.At(x, y), f.glow.blue.At(x, y)};
      for (int c = 0; c < 3; ++c) {
        const float colour = f.out.At(x, y)[c];
        EXPECT_LE(glow[c], 16.0f * o) << x << "," << y;
        // The glow is min(colour - 1, 16) x opacity, so the cap is reached at colour 17. With
        // opacity 0.5, a colour of 3.5 gives 1.25 and a colour of 20 gives 8.
        if (colour > 17.0f) {
          EXPECT_EQ(glow[c], 16.0f * o);
          ++capped;
        } else if (colour <= 1.0f) {
          EXPECT_EQ(glow[c], 0.0f);
          ++belowWhite;
        } else {
          EXPECT_NEAR(glow[c], (colour - 1.0f) * o, 1e-4f * colour);
        }
      }
    }
  EXPECT_GT(capped, 0) << "the fixture must reach above 17";
  EXPECT_GT(belowWhite, 0);
}

TEST(PrismChrome, ThinStructureOpacityNeedsAWideBevel) {
  // A bar: with a wide bevel its sharp corners blur away and turn partly see-through.
  struct Case {
    const char* name;
    float bevelWidth;
    bool allOpaque;
  };
  const Case cases[] = {{"narrow bevel: edgeSigma below 2", 1.9f, true},
                        {"wide bevel: edgeSigma above 2", 30.0f, false}};
  for (const Case& c : cases) {
    RenderSettings s = Look();
    s.BevelWidth = c.bevelWidth;
    CapturedFrame fx = CaptureFrame(chrometest::Bar(48, 32, 4, 8, 44, 24));
    // Checks the premise on the real shape, because the bevel in pixels also depends on its stroke
    // and extent. With edgeSigma at 0.54 x the bevel, the limit of 2 is a bevel of about 3.7
    // pixels.
    ASSERT_EQ(ChromeShapeScalars(s, fx.context).edgeSigma < 2.0f, c.allOpaque) << c.name;
    const Frame f = Render(s, fx.context);
    // The minimum runs over uncovered pixels too, which does no harm because they stay at 1.
    float least = 1.0f;
    for (float o : f.opacity.plane.values) least = std::min(least, o);
    if (c.allOpaque)
      EXPECT_EQ(least, 1.0f) << c.name;
    else
      EXPECT_LT(least, 0.9f) << c.name;
    EXPECT_GE(least, 0.0f) << c.name;
  }
}

TEST(PrismChrome, GrainScalesTheColourEvenly) {
  RenderSettings plain = Look();
  plain.Grain = 0.0f;
  RenderSettings grained = Look();
  grained.Grain = 1.0f;
  CapturedFrame fx = CaptureFrame(Disc(32, 12.0f));
  const Frame a = Render(plain, fx.context), b = Render(grained, fx.context);
  int changed = 0;
  for (size_t p = 0; p < a.out.pixels.size(); p += 4) {
    const float* ca = &a.out.pixels[p];
    const float* cb = &b.out.pixels[p];
    // Skips uncovered pixels and channels near black, where the ratios below would divide by zero
    // or magnify rounding errors.
    if (ca[3] <= 0.0f || ca[0] < 1e-3f || ca[1] < 1e-3f || ca[2] < 1e-3f) continue;
    // The factor is taken from red, and green and blue must show the same one: grain changes
    // brightness, never hue.
    const float k = cb[0] / ca[0];
    EXPECT_NEAR(cb[1] / ca[1], k, 1e-5f);
    EXPECT_NEAR(cb[2] / ca[2], k, 1e-5f);
    changed += std::fabs(k - 1.0f) > 1e-4f;
  }
  EXPECT_GT(changed, 100);
  EXPECT_EQ(a.opacity.plane.values, b.opacity.plane.values);
}

TEST(PrismChrome, HandsItsLightToThe3DLook) {
  struct Case {
    const char* name;
    float frost, fringe;
    float faceBlur, exchangeFringe;
  };
  // faceBlur stays 0 at 40 % frost, is halfway at 75 % and holds at 1 from 100 % on. A fringe of
  // 1.62 is handed over as 1.
  const Case cases[] = {
      {"frost 40 %", 0.4f, 0.3f, 0.0f, 0.3f},
      {"frost 75 %", 0.75f, 1.62f, 0.5f, 1.0f},
      {"frost 100 %", 1.0f, 1.0f, 1.0f, 1.0f},
      {"frost 150 %", 1.5f, 0.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    RenderSettings s = Look();
    s.Frost = c.frost;
    s.Fringe = c.fringe;
    CapturedFrame fx = CaptureFrame(Disc(36, 12.0f), 0.8);
    // Must be rendered before the exchange is attached, as both renders share one context.
    const Frame without = Render(s, fx.context);
    ExtrusionExchange x;
    fx.context.extrusion = &x;
    const Frame with = Render(s, fx.context);
    EXPECT_TRUE(with == without) << c.name << ": the hand-off does not change the shading";

    const float cool[3] = {0.114435f, 0.174647f, 0.323143f};
    // Linear light, decoded with the sRGB curve: the red byte 0xBE is 190, and 190 / 255 = 0.745
    // decodes to about 0.515.
    const float warm[3] = {0.514918f, 0.309469f, 0.191202f};
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(x.coolEdge[ch], cool[ch], 2e-5f) << c.name;
      EXPECT_NEAR(x.warmEdge[ch], warm[ch], 2e-5f) << c.name << ": 0xBE9779 decoded";
    }
    EXPECT_FLOAT_EQ(x.faceBlur, c.faceBlur) << c.name;
    EXPECT_FLOAT_EQ(x.fringe, c.exchangeFringe) << c.name;

    // Sets the light up again from the same inputs, so the exact comparisons below need the setup
    // to give the same result on every run.
    const ChromeLight light = SetUpChromeLight(
        s, fx.context, ChromeShapeScalars(s, fx.context).edgeSigma, SerialRunner());
    EXPECT_EQ(x.envRamp.table, light.softEnvironment.table) << c.name;
    EXPECT_EQ(x.envRamp.count, 1024) << c.name;
    EXPECT_EQ(x.envRamp.offset, light.softEnvironment.offset) << c.name;
    EXPECT_EQ(x.envRamp.scale, light.softEnvironment.scale) << c.name;
    // The names cross here: baseTint carries envTintDark, while the exchange's envTint carries the
    // light's envTint.
    EXPECT_EQ(x.baseTint, light.envTintDark) << c.name;
    EXPECT_EQ(x.lightColor, light.lightColor) << c.name;
    EXPECT_EQ(x.envTint, light.envTint) << c.name;
    EXPECT_EQ(x.grainAmount, 0.62f * 0.0028f) << c.name;
    EXPECT_EQ(x.grainCell, 1.0f) << c.name << ": a small shape keeps 1-pixel grain";

    // The alpha ramp asked for (made from the recipe, it is the maps' ramp), and the second
    // sheen, with the grid's geometry.
    const ShapeScalars scalars = ChromeShapeScalars(s, fx.context);
    const ShapeMaps maps = BuildShapeMaps(fx.context, scalars, SerialRunner());
    // The ramp travels as a flag and two numbers, with its own plane left empty. Whoever needs it
    // calls AlphaRamp on the source with those numbers, and the result must match the shader's map
    // exactly.
    EXPECT_TRUE(x.rampFromAlpha) << c.name;
    EXPECT_EQ(x.alphaRamp.size(), 0u) << c.name;
    const FloatPlane ramp =
        AlphaRamp(*fx.context.source, x.rampAlphaScale, x.rampEdgeSigma, SerialRunner());
    EXPECT_EQ(ramp.width, 36) << c.name;
    EXPECT_EQ(ramp.values, maps.alphaRamp.values) << c.name;
    const PulseField& grid = light.pulse;
    EXPECT_EQ(x.bandGridWidth, grid.columns) << c.name;
    EXPECT_EQ(x.bandGridHeight, grid.rows) << c.name;
    EXPECT_EQ(x.bandGridInvCell, grid.inverseCell) << c.name;
    EXPECT_EQ(x.bandGridOriginX, grid.originX) << c.name;
    EXPECT_EQ(x.bandGridOriginY, grid.originY) << c.name;
    EXPECT_EQ(x.bandGrid.values, grid.sheenB.values) << c.name;
    // Two grids of zeros would also compare equal, so at least one value must be above 0.
    float brightest = 0.0f;
    for (float v : x.bandGrid.values) brightest = std::max(brightest, v);
    EXPECT_GT(brightest, 0.0f) << c.name << ": the sheen is lit";
  }
}

}  // namespace
}  // namespace lustrovia
