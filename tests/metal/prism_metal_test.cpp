#include "render/metal/prism_metal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/frame_fixture.h"
#include "render/look/extrusion_exchange.h"
#include "render/metal/metal_shader.h"
#include "render/look/pulse_field.h"

namespace lustrovia {
namespace {

using testing::CapturedFrame;
using testing::StyleOutputs;

FloatImage Letters() {
  FloatImage image(56, 52);
  testing::PaintTextBlocks(image, 6, 5, 16);
  return image;
}

StyleOutputs Render(const RenderSettings& s, const CapturedFrame& frame, double time,
                    const RowRunner& runner = testing::SerialRunner(),
                    ExtrusionExchange* exchange = nullptr) {
  StyleContext context = frame.context;
  context.time = time;
  context.extrusion = exchange;
  StyleOutputs o(context.width, context.height);
  RenderPrismMetal(s, context, o.out, o.glow, o.opacity, runner);
  return o;
}

void ExpectIdentical(const StyleOutputs& a, const StyleOutputs& b, const char* what) {
  EXPECT_EQ(a.out.pixels, b.out.pixels) << what;
  EXPECT_EQ(a.glow.red.values, b.glow.red.values) << what;
  EXPECT_EQ(a.glow.green.values, b.glow.green.values) << what;
  EXPECT_EQ(a.glow.blue.values, b.glow.blue.values) << what;
  EXPECT_EQ(a.opacity.plane.values, b.opacity.plane.values) << what;
}

float LargestDifference(const FloatValues& a, const FloatValues& b) {
  float worst = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

TEST(PrismMetal, ShadesTheShapeAndLeavesTransparentPixelsClear) {
  const CapturedFrame frame = testing::CaptureFrame(Letters(), 0.8);
  ASSERT_TRUE(frame.captured);
  const StyleOutputs o = Render(MetalDefaults(), frame, 0.8);
  size_t haloPixels = 0, lit = 0;
  for (size_t i = 0; i < o.opacity.plane.size(); ++i) {
    const float a = frame.source.pixels[i * 4 + 3];
    const float* px = o.out.pixels.data() + i * 4;
    if (a > 0.0f) {
      EXPECT_EQ(px[3], a) << i;
      for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(px[c]) && px[c] >= 0.0f) << i;
      if (px[0] + px[1] + px[2] > 0.3f) ++lit;
      EXPECT_GE(o.opacity.plane.values[i], 0.0f);
      EXPECT_LE(o.opacity.plane.values[i], 1.0f);
    } else {
      for (int c = 0; c < 4; ++c) EXPECT_EQ(px[c], 0.0f) << i;
      EXPECT_EQ(o.opacity.plane.values[i], 1.0f) << i;
      if (o.glow.red.values[i] > 0.0f) ++haloPixels;
    }
  }
  EXPECT_GT(lit, 100u);
  EXPECT_GT(haloPixels, 0u) << "the band glow reaches outside the shape";
}

TEST(PrismMetal, NoBandGlowWithoutPulseOrIntensity) {
  const CapturedFrame frame = testing::CaptureFrame(Letters(), 0.8);
  for (const char* which : {"pulse", "intensity"}) {
    RenderSettings s = MetalDefaults();
    (which[0] == 'p' ? s.Pulse : s.Intensity) = 0.0f;
    const StyleOutputs o = Render(s, frame, 0.8);
    for (size_t i = 0; i < o.opacity.plane.size(); ++i) {
      if (frame.source.pixels[i * 4 + 3] > 0.0f) continue;
      EXPECT_EQ(o.glow.red.values[i], 0.0f) << which;
      EXPECT_EQ(o.glow.blue.values[i], 0.0f) << which;
    }
  }
}

TEST(PrismMetal, StillImagesWithoutPulseOrSpeed) {
  const CapturedFrame frame = testing::CaptureFrame(Letters());
  RenderSettings noPulse = MetalDefaults();
  noPulse.Pulse = 0.0f;
  ExpectIdentical(Render(noPulse, frame, 0.0), Render(noPulse, frame, 3.7), "pulse 0");
  RenderSettings noSpeed = MetalDefaults();
  noSpeed.Speed = 0.0f;
  ExpectIdentical(Render(noSpeed, frame, 0.4), Render(noSpeed, frame, 2.9), "speed 0");
  // With both, the band does move.
  const RenderSettings moving = MetalDefaults();
  EXPECT_GT(LargestDifference(Render(moving, frame, 0.4).out.pixels,
                              Render(moving, frame, 1.4).out.pixels),
            0.05f);
}

TEST(PrismMetal, LoopsExactly) {
  const CapturedFrame frame = testing::CaptureFrame(Letters());
  struct Case {
    float loop, speed;
    double t;
  };
  const Case kCases[] = {{4.1f, 1.0f, 0.35}, {2.0f, 0.7f, 1.6}, {4.1f, 1.0f, -1.2}};
  for (const Case& c : kCases) {
    RenderSettings s = MetalDefaults();
    s.LoopSeconds = c.loop;
    s.Speed = c.speed;
    const StyleOutputs a = Render(s, frame, c.t);
    const StyleOutputs b = Render(s, frame, c.t + c.loop);
    // Equal up to the float rounding of phases taken at a later time.
    EXPECT_LT(LargestDifference(a.out.pixels, b.out.pixels), 2e-3f) << c.loop << " " << c.t;
    EXPECT_LT(LargestDifference(a.glow.red.values, b.glow.red.values), 2e-3f) << c.loop;
    EXPECT_EQ(a.opacity.plane.values, b.opacity.plane.values);
  }
}

TEST(PrismMetal, SameImageOnOneAndFifteenThreads) {
  FloatImage image(61, 45);
  testing::PaintTextBlocks(image, 4, 3, 15);
  testing::PaintBar(image, 50, 4, 50.5f, 40, 0.7f);
  const CapturedFrame frame = testing::CaptureFrame(image, 1.3);
  RenderSettings s = MetalDefaults();
  s.BevelWidth = 12.0f;  // a wide bevel brings in the thin-structure opacity
  ExtrusionExchange one, many;
  const StyleOutputs a = Render(s, frame, 1.3, testing::SerialRunner(), &one);
  const StyleOutputs b = Render(s, frame, 1.3, testing::ThreadPoolSuite<15>::Runner(), &many);
  ExpectIdentical(a, b, "threads");
  EXPECT_EQ(one.bandGrid.values, many.bandGrid.values);
  EXPECT_TRUE(one.rampFromAlpha);
  EXPECT_EQ(one.rampAlphaScale, many.rampAlphaScale);
  EXPECT_EQ(one.rampEdgeSigma, many.rampEdgeSigma);
}

TEST(PrismMetal, OnlyLightAboveWhiteAndTheBevelBandFeedTheGlow) {
  FloatImage image(64, 64);
  testing::PaintDisc(image, 32, 32, 26);
  const CapturedFrame frame = testing::CaptureFrame(image, 0.5);
  RenderSettings s = MetalDefaults();
  s.Pulse = 0.0f;  // no band glow, and the bevel glow needs the column pulse
  const StyleOutputs o = Render(s, frame, 0.5);
  size_t checked = 0;
  for (size_t i = 0; i < o.opacity.plane.size(); ++i) {
    if (frame.source.pixels[i * 4 + 3] <= 0.0f) continue;
    const float* px = o.out.pixels.data() + i * 4;
    const float over = std::max({px[0], px[1], px[2]}) - 1.0f;
    if (over <= 0.0f) {
      EXPECT_EQ(o.glow.red.values[i], 0.0f) << i;
      EXPECT_EQ(o.glow.green.values[i], 0.0f) << i;
      EXPECT_EQ(o.glow.blue.values[i], 0.0f) << i;
      ++checked;
    } else {
      EXPECT_GT(o.glow.red.values[i] + o.glow.green.values[i] + o.glow.blue.values[i], 0.0f);
    }
  }
  EXPECT_GT(checked, 100u);
}

TEST(PrismMetal, OnTheFaceOnlyLightAboveWhiteFeedsTheGlowEvenWithTheBandPassing) {
  // With the band running, bevel pixels below white glow (the bevel's band glow), but a fully
  // opaque face pixel below white gets neither bevel glow nor band glow, also where the
  // blurred alpha ramp still slopes. The bevel is 6.24 pixels wide here (12 % of the 52-pixel
  // line) and the ramp, blurred with sigma 3.4, slopes up to about 10 pixels inside.
  FloatImage image(64, 64);
  testing::PaintDisc(image, 32, 32, 26);
  const CapturedFrame frame = testing::CaptureFrame(image, 0.5);
  RenderSettings s = MetalDefaults();
  s.BevelWidth = 12.0f;
  const StyleOutputs o = Render(s, frame, 0.5);
  size_t face = 0, slopingFace = 0, glowingBevel = 0;
  for (size_t i = 0; i < o.opacity.plane.size(); ++i) {
    if (frame.source.pixels[i * 4 + 3] < 1.0f) continue;
    const float* px = o.out.pixels.data() + i * 4;
    if (std::max({px[0], px[1], px[2]}) > 1.0f) continue;
    const float glow = o.glow.red.values[i] + o.glow.green.values[i] + o.glow.blue.values[i];
    const float depth = std::sqrt(frame.insideDistance.values[i]) - 0.5f;
    if (depth >= 8.0f) {
      EXPECT_EQ(glow, 0.0f) << i;
      ++face;
      if (depth <= 10.0f) ++slopingFace;
    } else if (depth < 5.0f && glow > 0.0f) {
      ++glowingBevel;
    }
  }
  EXPECT_GT(slopingFace, 100u);
  EXPECT_GT(face, slopingFace);
  EXPECT_GT(glowingBevel, 100u);
}

TEST(PrismMetal, OneTextLineTakesTheExtentAroundTheCentre) {
  // A bar 3 rows tall (rows 20..22) is one text line: every row, inside the bar or not, belongs
  // to a line of the extent's 8 rows whose top lies 4 rows above the centre, row 21.5. The band
  // grid shows it: grid rows lie at y = -0.5 + 2j, and across the line the band's brightness
  // follows exp(-14.7929 v^2) with v = (y - 17.5) / 8 - 0.295 (Light Position 22 % plus 0.075).
  FloatImage image(48, 44);
  testing::PaintBar(image, 8, 20, 40, 23);
  const CapturedFrame frame = testing::CaptureFrame(image, 0.8);
  ASSERT_EQ(frame.context.extent, 8.0f);
  ExtrusionExchange x;
  Render(MetalDefaults(), frame, 0.8, testing::SerialRunner(), &x);
  ASSERT_FLOAT_EQ(x.bandGridOriginY, -0.5f);
  ASSERT_FLOAT_EQ(x.bandGridInvCell, 0.5f);
  int32_t k = 0;  // the brightest column
  for (int32_t c = 0; c < x.bandGridWidth; ++c)
    if (x.bandGrid.At(c, 10) > x.bandGrid.At(k, 10)) k = c;
  ASSERT_GT(x.bandGrid.At(k, 10), 0.0f);
  struct Case {
    int32_t row;
    float relative;  // brightness relative to grid row 10 (y 19.5)
  };
  const Case kCases[] = {{9, 0.2843935f}, {11, 0.5533769f}, {12, 0.0481929f}};
  for (const Case& c : kCases) {
    EXPECT_NEAR(x.bandGrid.At(k, c.row) / x.bandGrid.At(k, 10), c.relative, 1e-4f) << c.row;
  }
}

TEST(PrismMetal, TheFaceIgnoresTheBevelSharpness) {
  // Deep inside the letters the bevel depth is full: no rim, and the face colour alone, so the
  // sharpness (which only weighs the rim against the face on the bevel) changes nothing there.
  FloatImage disc(48, 48);
  testing::PaintDisc(disc, 24, 24, 18);
  const CapturedFrame frame = testing::CaptureFrame(disc, 0.9);
  RenderSettings soft = MetalDefaults(), sharp = MetalDefaults();
  soft.BevelSharpness = 0.0f;
  sharp.BevelSharpness = 1.0f;
  const StyleOutputs a = Render(soft, frame, 0.9);
  const StyleOutputs b = Render(sharp, frame, 0.9);
  size_t face = 0, bevelDiffers = 0;
  for (size_t i = 0; i < a.opacity.plane.size(); ++i) {
    const float d2 = frame.insideDistance.values[i];
    const float* pa = a.out.pixels.data() + i * 4;
    const float* pb = b.out.pixels.data() + i * 4;
    if (d2 > 16.0f) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(pa[c], pb[c]) << i;
      ++face;
    } else if (frame.source.pixels[i * 4 + 3] > 0.0f && pa[0] != pb[0]) {
      ++bevelDiffers;
    }
  }
  EXPECT_GT(face, 50u);
  EXPECT_GT(bevelDiffers, 50u);
}

TEST(PrismMetal, NarrowBevelsKeepFullOpacity) {
  const CapturedFrame frame = testing::CaptureFrame(Letters(), 0.3);
  RenderSettings s = MetalDefaults();  // a 1.1-pixel bevel: edge sigma below 2
  const StyleOutputs narrow = Render(s, frame, 0.3);
  for (float v : narrow.opacity.plane.values) EXPECT_EQ(v, 1.0f);
  // With a wide bevel, a faint short mark that the blurred ramp cannot carry fades out, while
  // the disc's solid body keeps full opacity.
  FloatImage image(64, 64);
  testing::PaintDisc(image, 26, 32, 20);
  testing::PaintBar(image, 54, 10, 56, 16, 0.45f);
  const CapturedFrame big = testing::CaptureFrame(image, 0.3);
  s.BevelWidth = 20.0f;
  const StyleOutputs wide = Render(s, big, 0.3);
  EXPECT_LT(wide.opacity.plane.At(55, 13), 0.5f);
  EXPECT_GE(wide.opacity.plane.At(55, 13), 0.0f);
  EXPECT_EQ(wide.opacity.plane.At(26, 32), 1.0f);
}

TEST(PrismMetal, ZeroBevelWidthStillShadesABevel) {
  const CapturedFrame frame = testing::CaptureFrame(Letters(), 0.3);
  RenderSettings s = MetalDefaults();
  s.BevelWidth = 0.0f;
  const StyleOutputs zero = Render(s, frame, 0.3);
  const StyleOutputs standard = Render(MetalDefaults(), frame, 0.3);
  // The default 1.9 % of a short line is also below 1.1 pixels, so both get the same bevel.
  ExpectIdentical(zero, standard, "bevel width 0");
}

TEST(PrismMetal, GrainChangesOnlyTheColour) {
  const CapturedFrame frame = testing::CaptureFrame(Letters(), 0.3);
  RenderSettings s = MetalDefaults();
  s.BevelWidth = 12.0f;
  const StyleOutputs grained = Render(s, frame, 0.3);
  s.Grain = 0.0f;
  const StyleOutputs plain = Render(s, frame, 0.3);
  EXPECT_EQ(grained.opacity.plane.values, plain.opacity.plane.values);
  EXPECT_GT(LargestDifference(grained.out.pixels, plain.out.pixels), 1e-3f);
  // Grain is fixed to the layer: it moves with the buffer origin.
  StyleContext shifted = frame.context;
  shifted.originX += 37.0f;
  StyleOutputs moved(shifted.width, shifted.height);
  s.Grain = 0.62f;
  RenderPrismMetal(s, shifted, moved.out, moved.glow, moved.opacity, testing::SerialRunner());
  EXPECT_GT(LargestDifference(grained.out.pixels, moved.out.pixels), 1e-3f);
}

TEST(PrismMetal, HandsItsLightToTheExtrusion) {
  const CapturedFrame frame = testing::CaptureFrame(Letters(), 0.8);
  struct Case {
    const char* name;
    float frost, pulse;
    float faceBlur;
    bool bandLit;
  };
  const Case kCases[] = {
      {"default", 0.7f, 1.0f, 0.4f, true},
      {"no frost, no pulse", 0.5f, 0.0f, 0.0f, false},
      {"full frost", 1.2f, 0.5f, 1.0f, true},
  };
  for (const Case& c : kCases) {
    RenderSettings s = MetalDefaults();
    s.Frost = c.frost;
    s.Pulse = c.pulse;
    ExtrusionExchange x;
    const StyleOutputs o = Render(s, frame, 0.8, testing::SerialRunner(), &x);
    EXPECT_EQ(x.envRamp.count, 1024) << c.name;
    EXPECT_EQ(x.envRamp.table.size(), 1024u * 3) << c.name;
    EXPECT_FLOAT_EQ(x.envRamp.offset, -3.0f) << c.name;
    const Rgb cool = SrgbColour(0x5F749A), warm = SrgbColour(0xD09060);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(x.coolEdge[i], cool[i]) << c.name;
      EXPECT_EQ(x.warmEdge[i], warm[i]) << c.name;
      EXPECT_GT(x.lightColor[i], 0.0f) << c.name;
      EXPECT_GT(x.envTint[i], 0.0f) << c.name;
      EXPECT_LT(x.baseTint[i], x.envTint[i]) << c.name;
    }
    EXPECT_FLOAT_EQ(x.fringe, 1.0f) << c.name;
    EXPECT_NEAR(x.faceBlur, c.faceBlur, 1e-6f) << c.name;
    EXPECT_NEAR(x.grainAmount, 0.62f * 0.0028f, 1e-7f) << c.name;
    EXPECT_GE(x.grainCell, 1.0f) << c.name;
    // The alpha ramp is asked for and left for the pipeline to make: made from the request, it
    // is the maps' ramp.
    MetalFrame prepared;
    PrepareMetalFrame(s, frame.context, testing::SerialRunner(), prepared);
    EXPECT_TRUE(x.rampFromAlpha) << c.name;
    EXPECT_EQ(x.alphaRamp.size(), 0u) << c.name;
    const FloatPlane ramp = AlphaRamp(*frame.context.source, x.rampAlphaScale, x.rampEdgeSigma,
                                      testing::SerialRunner());
    EXPECT_EQ(ramp.values, prepared.maps.alphaRamp.values) << c.name;
    EXPECT_NEAR(ramp.At(7, 12), 1.0f, 1e-3f) << c.name;
    // The band grid sits on the pulse field.
    const PulseField f = BuildPulseField(
        s, frame.context.width, frame.context.height, frame.context.centreX, frame.context.centreY,
        16.0f, frame.context.shapeWidth, 0.295f, 0.8, testing::SerialRunner());
    EXPECT_EQ(x.bandGridWidth, f.columns) << c.name;
    EXPECT_EQ(x.bandGridHeight, f.rows) << c.name;
    EXPECT_EQ(x.bandGrid.width, f.columns) << c.name;
    EXPECT_EQ(x.bandGrid.height, f.rows) << c.name;
    EXPECT_FLOAT_EQ(x.bandGridInvCell, f.inverseCell) << c.name;
    EXPECT_FLOAT_EQ(x.bandGridOriginX, f.originX) << c.name;
    EXPECT_FLOAT_EQ(x.bandGridOriginY, f.originY) << c.name;
    float brightest = 0.0f;
    for (float v : x.bandGrid.values) {
      EXPECT_GE(v, 0.0f);
      brightest = std::max(brightest, v);
    }
    EXPECT_EQ(brightest > 0.0f, c.bandLit) << c.name;
    (void)o;
  }
}

// The band glow row alone, on a plain field where the band lies on every row.
struct BandGlowFixture {
  static constexpr int32_t kSize = 40;
  FloatImage source{kSize, kSize};
  FloatPlane filled{kSize, kSize, 0.0f};
  FloatPlane distance{kSize, kSize, 0.0f};  // signed: minus the outside distance outside
  LineBands lines;
  MetalLight light;
  MetalColumns columns;
  StyleContext context;
  GlowPlanes glow;

  BandGlowFixture() {
    lines.rowTop.assign(kSize, 0.0f);
    lines.rowInvHeight.assign(kSize, 0.0f);
    lines.lineHeight = kSize;
    light.bandOffset.assign(kSize, -0.075f);
    light.lightTint = {0.86f, 0.92f, 1.0f};
    columns.colP.assign(kSize, 1.0f);
    context.source = &source;
    context.filledDistance = &filled;
    context.width = context.height = kSize;
    context.resolutionScale = 1.0f;  // full strength 16 pixels inside the border
    glow.red = FloatPlane(kSize, kSize);
    glow.green = FloatPlane(kSize, kSize);
    glow.blue = FloatPlane(kSize, kSize);
  }
  BandGlowInputs Inputs() {
    BandGlowInputs in;
    in.context = &context;
    in.lines = &lines;
    in.signedDistance = &distance;
    in.light = &light;
    in.columns = &columns;
    in.alphaScale = 1.0f;
    in.lineSpan = 10.0f;
    in.glowGain = 0.15f;
    in.glow = &glow;
    return in;
  }
  void Run() {
    const BandGlowInputs in = Inputs();
    for (int32_t y = 0; y < kSize; ++y) BandGlowRow(in, y);
  }
};

TEST(BandGlow, FadesAtTheBorderHalvesInHolesSkipsOpaquePixels) {
  BandGlowFixture f;
  // Pixels 16 or more from every border get the full halo.
  f.filled.At(21, 19) = 4.0f;     // inside a hole
  f.source.At(22, 20)[3] = 1.0f;  // opaque
  f.source.At(18, 21)[3] = 0.5f;  // half covered
  f.distance.At(17, 17) = -36.0f;  // 6 pixels from the shape: exp(-6 / 0.6)
  f.glow.red.At(22, 20) = 0.25f;  // what the shader left is kept
  f.Run();
  const float full = 0.15f * 0.86f;
  struct Case {
    const char* name;
    int x, y;
    float expected;
  };
  const Case kCases[] = {
      {"on the border", 0, 20, 0.0f},
      {"corner", 39, 39, 0.0f},
      {"full strength 16 pixels in", 16, 20, full},
      {"halfway in", 20, 8, full * 0.5f},
      {"outer background", 20, 20, full},
      {"inside a hole", 21, 19, full * 0.5f},
      {"opaque keeps the shader's glow", 22, 20, 0.25f},
      {"half covered", 18, 21, full * 0.5f},
      {"away from the shape", 17, 17, full * std::exp(-10.0f)},
  };
  for (const Case& c : kCases) EXPECT_NEAR(f.glow.red.At(c.x, c.y), c.expected, 1e-6f) << c.name;
  EXPECT_NEAR(f.glow.blue.At(20, 20), 0.15f, 1e-6f);
}

TEST(BandGlow, WritesOnlyThePixelsItLightsOnItsOwnRow) {
  // Row 20 alone over glow planes already holding 0.25: the 40-pixel row ends in a block of 8,
  // so a write past the row's pixels would land on row 21, and a pixel passed over that is
  // written at all would lose the bits of what it held.
  BandGlowFixture f;
  constexpr int32_t kRow = 20;
  constexpr float kHeld = 0.25f;
  for (FloatPlane* plane : {&f.glow.red, &f.glow.green, &f.glow.blue})
    std::fill(plane->values.begin(), plane->values.end(), kHeld);
  f.source.At(3, kRow)[3] = 1.0f;                              // opaque
  f.light.bandOffset[9] = 1.0f;                                // beyond the band's reach
  f.light.bandOffset[21] = std::sqrt(4.65f) * 0.16f - 0.075f;  // under 1 % of the band
  f.light.bandOffset[36] = f.light.bandOffset[21];             // the same in the last block
  BandGlowRow(f.Inputs(), kRow);
  for (int32_t y : {kRow - 1, kRow + 1}) {
    for (int32_t x = 0; x < BandGlowFixture::kSize; ++x) {
      EXPECT_EQ(f.glow.red.At(x, y), kHeld) << x << "," << y;
      EXPECT_EQ(f.glow.blue.At(x, y), kHeld) << x << "," << y;
    }
  }
  for (int32_t x : {3, 9, 21, 36}) {
    EXPECT_EQ(f.glow.red.At(x, kRow), kHeld) << x;
    EXPECT_EQ(f.glow.green.At(x, kRow), kHeld) << x;
  }
  // Lit pixels in the first, a middle and the last block (16 or more in from every border but
  // the last, which fades towards the right border).
  for (int32_t x : {16, 20, 33}) EXPECT_GT(f.glow.green.At(x, kRow), kHeld) << x;
}

TEST(BandGlow, FollowsTheBandAcrossTheLine) {
  // One text line over the whole height; the band centre lies 0.075 line heights below the
  // offset, which puts it on the centre of row 20 (0.5125 x 40 = 20.5).
  BandGlowFixture f;
  f.lines.rowInvHeight.assign(BandGlowFixture::kSize, 1.0f / 40.0f);
  f.light.bandOffset.assign(BandGlowFixture::kSize, 0.4375f);
  f.light.bandOffset[16] = 0.0f;  // this column's band runs far above row 20
  f.Run();
  EXPECT_NEAR(f.glow.red.At(20, 20), 0.15f * 0.86f, 1e-6f);
  EXPECT_LT(f.glow.red.At(20, 23), f.glow.red.At(20, 21));
  EXPECT_GT(f.glow.red.At(20, 23), 0.0f);
  EXPECT_EQ(f.glow.red.At(16, 20), 0.0f);
}

TEST(BandGlow, ReachesAcrossTheLineToWhereItStartsAtOnePercent) {
  // With rowInvHeight 0 every row sits at 0 across the line, so f = (-offset - 0.075) / 0.16:
  // f^2 = 4.55 gives exp(-f^2) = 0.0106, over the 0.01 the glow starts at; 4.65 gives 0.0096.
  BandGlowFixture f;
  const float glowing = std::sqrt(4.55f) * 0.16f - 0.075f;
  const float dark = std::sqrt(4.65f) * 0.16f - 0.075f;
  f.light.bandOffset[19] = glowing;
  f.light.bandOffset[21] = dark;
  f.Run();
  const float fIn = (-glowing - 0.075f) / 0.16f;
  // The products' rounding on a value of 1.4e-3: a few 1e-10.
  EXPECT_NEAR(f.glow.red.At(19, 20), 0.15f * 0.86f * std::exp(-(fIn * fIn)), 1e-9f);
  EXPECT_EQ(f.glow.red.At(21, 20), 0.0f);
}

}  // namespace
}  // namespace lustrovia
