/*
 * Checks the numbers that the chrome light set-up derives from the look settings and a shape
 * frame, without rendering an image. Most tests start from the chrome defaults, change a few
 * fields, build a frame by hand and run the set-up on the serial runner. The results are then
 * compared with worked values, either as scalars, as per-column arrays or as colour ramps looked
 * up by position. Some tests call one stage directly: the scalars, the spectral band or the pulse
 * field. Settings are read when the light is built, so a test that changes a field builds the
 * light again before looking at it.
 */
#include "render/chrome/chrome_light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "chrome/chrome_fixtures.h"
#include "render/chrome/chrome_pulse_field.h"

namespace lustrovia {
namespace {

using chrometest::Look;
using chrometest::SerialRunner;

// A shape frame without pixels: the light set-up reads only the frame fields.
StyleContext Frame(int32_t width, float centreX, float extent, float shapeWidth, double time) {
  // The height is fixed at 8 with the centre at 4, and the shape is as high as its extent. A test
  // that needs another resolutionScale sets it on the returned frame.
  StyleContext c;
  c.width = width;
  c.height = 8;
  c.centreX = centreX;
  c.centreY = 4.0f;
  c.extent = extent;
  c.shapeHeight = extent;
  c.shapeWidth = shapeWidth;
  c.time = time;
  return c;
}

// The third argument is the edge sigma, held at 1 here; ShaderConstants varies it to test
// gradFloor.
ChromeLight Light(const RenderSettings& s, const StyleContext& c) {
  return SetUpChromeLight(s, c, 1.0f, SerialRunner());
}

// Index of the largest value of channel ch over the table.
int32_t PeakEntry(const ColorRamp& ramp, int ch) {
  // Entries are three interleaved floats, hence j * 3 + ch. The strict comparison keeps the first
  // of equal peaks, and an empty ramp gives 0 without reading the table.
  int32_t best = 0;
  for (int32_t j = 1; j < ramp.count; ++j)
    if (ramp.table[j * 3 + ch] > ramp.table[best * 3 + ch]) best = j;
  return best;
}

// Turns an entry index back into a ramp position. With offset -1.6 and scale 639.6875, entry 2047
// lies at 2047 / 639.6875 - 1.6 = 1.6.
float EntryPosition(const ColorRamp& ramp, int32_t j) { return j / ramp.scale + ramp.offset; }

TEST(ChromeLightScalars, FrostSplitsAndBandFactors) {
  struct Case {
    const char* name;
    float frost, low, mid, high, spread;
  };
  // The rows follow three consecutive ramps, each 0.5 of frost long and clamped to 0..1: low over
  // 0..0.5, mid over 0.5..1, high over 1..1.5. Frost 0.75 gives low 1, mid (0.75 - 0.5) x 2 = 0.5
  // and high 0. The spread is 0.75 + 0.5 x low, so it stops growing at half frost.
  const Case cases[] = {
      {"no frost", 0.0f, 0.0f, 0.0f, 0.0f, 0.75f},
      {"quarter", 0.25f, 0.5f, 0.0f, 0.0f, 1.0f},
      {"half", 0.5f, 1.0f, 0.0f, 0.0f, 1.25f},
      {"three quarters", 0.75f, 1.0f, 0.5f, 0.0f, 1.25f},
      {"full", 1.0f, 1.0f, 1.0f, 0.0f, 1.25f},
      {"125 %", 1.25f, 1.0f, 1.0f, 0.5f, 1.25f},
      {"150 %", 1.5f, 1.0f, 1.0f, 1.0f, 1.25f},
  };
  for (const Case& c : cases) {
    RenderSettings s = Look();
    s.Frost = c.frost;
    const ChromeLightScalars v = ComputeChromeLightScalars(s, Frame(64, 32, 40, 40, 0));
    EXPECT_FLOAT_EQ(v.frostLow, c.low) << c.name;
    EXPECT_FLOAT_EQ(v.frostMid, c.mid) << c.name;
    EXPECT_FLOAT_EQ(v.frostHigh, c.high) << c.name;
    EXPECT_FLOAT_EQ(v.bandSpread, c.spread) << c.name;
    EXPECT_EQ(v.bandWidthFactor, 1.0f) << c.name << ": the fixed band width 7 gives exactly 1";
  }
  RenderSettings narrow = Look();
  // Even a band width of 0 leaves a factor of 0.2, so the bands keep some width.
  narrow.BandWidth = 0.0f;
  EXPECT_FLOAT_EQ(ComputeChromeLightScalars(narrow, Frame(64, 32, 40, 40, 0)).bandWidthFactor,
                  0.2f);
}

TEST(ChromeLightScalars, AnimationTimeAndDirection) {
  RenderSettings s = Look();
  const StyleContext frame = Frame(64, 32, 40, 10, 2.5);
  ChromeLightScalars v = ComputeChromeLightScalars(s, frame);
  // The time comes through unscaled, although the chrome look has Speed 0.86.
  EXPECT_EQ(v.t, 2.5);
  EXPECT_EQ(v.dirSign, 1.0f);
  EXPECT_EQ(v.boxWidth, 10.0f);
  s.Pulse = 0.0f;
  s.LeftToRight = 1;
  v = ComputeChromeLightScalars(s, frame);
  EXPECT_EQ(v.t, 0.0) << "without pulse the light stands at time 0";
  EXPECT_EQ(v.dirSign, -1.0f);
  // A shape 0.25 pixels wide counts as 1 pixel wide.
  EXPECT_EQ(ComputeChromeLightScalars(s, Frame(64, 32, 40, 0.25f, 0)).boxWidth, 1.0f);
}

TEST(ChromeBandPath, WithoutPulseTheBandIsTheLightPositionPlusRipple) {
  RenderSettings s = Look();
  // With pulse and ripple off, the look's LightPosition of 32 is left alone as 0.32 in each
  // column. The frame time of 3.7 must not show, because the light then stands at time 0.
  s.Pulse = 0.0f;
  s.Ripple = 0.0f;
  const StyleContext frame = Frame(96, 48, 40, 80, 3.7);
  ChromeLight light = Light(s, frame);
  EXPECT_EQ(light.phases.pulseFactor, 1.0f);
  EXPECT_EQ(light.pulseGain, 0.0f);
  for (int32_t x = 0; x < 96; ++x) {
    EXPECT_EQ(light.bandCentre[x], 0.32f) << x;
    EXPECT_EQ(light.columnBrightness[x], 1.0f) << x;
  }

  // The ripple alone bends the band by at most its amplitude; 96 columns span more than one
  // ripple period (1.479 x extent), so it reaches most of that amplitude too.
  s.Ripple = 0.05f;
  light = Light(s, frame);
  float largest = 0.0f;
  for (int32_t x = 0; x < 96; ++x) {
    const float bend = std::fabs(light.bandCentre[x] - 0.32f);
    EXPECT_LE(bend, 0.05f + 1e-6f) << x;
    largest = std::max(largest, bend);
  }
  // The upper limit alone would also pass with no ripple at all. One period is 1.479 x 40, about
  // 59 of the 96 columns, so a crest is reached and nine tenths of the amplitude 0.05 can be
  // demanded.
  EXPECT_GT(largest, 0.045f);
}

TEST(ChromeBandPath, LeftToRightMirrorsTheBandAndReversesTheShimmerPhases) {
  RenderSettings s = Look();
  const int32_t w = 80;
  // The shape centre lies at half the width, so column x and column w - 1 - x are equally far from
  // it. With an off-centre shape this pairing would not be the mirror image.
  const StyleContext frame = Frame(w, w * 0.5f, 40, 60, 1.3);
  const ChromeLight rightToLeft = Light(s, frame);
  s.LeftToRight = 1;
  const ChromeLight leftToRight = Light(s, frame);

  // A phase of zero equals its own negative, so the sign check on phase1 would prove nothing
  // without this.
  EXPECT_NE(rightToLeft.phases.phase1, 0.0f);
  EXPECT_EQ(leftToRight.phases.phase1, -rightToLeft.phases.phase1);
  EXPECT_EQ(leftToRight.phases.phase2, -rightToLeft.phases.phase2);
  // phase0 keeps its sign in both directions; just the other two phases are reversed.
  EXPECT_EQ(leftToRight.phases.phase0, rightToLeft.phases.phase0);
  for (int32_t x = 0; x < w; ++x) {
    EXPECT_NEAR(leftToRight.bandCentre[x], rightToLeft.bandCentre[w - 1 - x], 1e-5f) << x;
    EXPECT_NEAR(leftToRight.columnBrightness[x], rightToLeft.columnBrightness[w - 1 - x], 1e-5f)
        << x;
  }
  // Not symmetric in itself: the mirror above is a real test.
  float asymmetry = 0.0f;
  for (int32_t x = 0; x < w; ++x)
    asymmetry = std::max(asymmetry,
                         std::fabs(rightToLeft.bandCentre[x] - rightToLeft.bandCentre[w - 1 - x]));
  EXPECT_GT(asymmetry, 1e-3f);
}

TEST(ChromeEnvironment, GlassColourSetsTheTint) {
  struct Case {
    const char* name;
    float glass, tint;
    float tolerance;
  };
  // The mid grey 191 is the neutral point with tint 1. The tint grows faster than the stored
  // value: 238 / 191 is about 1.25, yet the tint is 1.617.
  const Case cases[] = {
      {"mid grey 191", 191.0f / 255.0f, 1.0f, 1e-6f},
      {"chrome default 238", 238.0f / 255.0f, 1.617f, 1e-3f},
  };
  for (const Case& c : cases) {
    RenderSettings s = Look();
    for (float& g : s.GlassColor) g = c.glass;
    const ChromeLight light = Light(s, Frame(32, 16, 40, 20, 0));
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(light.envTint[ch], c.tint, c.tolerance) << c.name;
    // Between the two brightest stops (1.3: 0xD4D4D4, 4.0: 0xD8D8D8) the ramp is the straight
    // blend of the two decoded colours, times the tint.
    const Rgb mid = RampLookup(light.environment, 2.65f);
    // Position 2.65 is halfway between the stops at 1.3 and 4.0, so the blend is the plain mean,
    // 0.67253. The two terms are 212 / 255 and 216 / 255 decoded from sRGB to linear light.
    const float expected = (0.658375f + 0.686685f) * 0.5f;
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(mid[ch], expected * light.envTint[ch], 2e-4f) << c.name;
    // The dark base is the tint times 0x26263A.
    EXPECT_NEAR(light.envTintDark[0], 0.019382f * light.envTint[0], 1e-5f) << c.name;
    // Red and green share the byte 0x26, so checking red and blue covers both distinct values of
    // the dark base.
    EXPECT_NEAR(light.envTintDark[2], 0.042311f * light.envTint[2], 1e-5f) << c.name;
  }
}

TEST(ChromeEnvironment, FrostSmoothsTheSoftCopyOnlyAboveHalf) {
  for (float frost : {0.0f, 0.3f, 0.5f, 0.6f, 1.0f, 1.5f}) {
    RenderSettings s = Look();
    s.Frost = frost;
    const ChromeLight light = Light(s, Frame(32, 16, 40, 20, 0));
    ASSERT_EQ(light.softEnvironment.count, 1024);
    // Offset and scale must agree so that one position addresses the same place in both tables.
    EXPECT_EQ(light.softEnvironment.offset, light.environment.offset);
    EXPECT_EQ(light.softEnvironment.scale, light.environment.scale);
    // Up to half frost the mid factor is 0 and the soft table must be an exact copy, hence the
    // comparison without tolerance.
    if (frost <= 0.5f) {
      EXPECT_EQ(light.softEnvironment.table, light.environment.table) << frost;
    } else {
      // Smoothed and pulled towards the mean: the dark floor brightens, the sky darkens.
      EXPECT_GT(light.softEnvironment.table[0], light.environment.table[0]) << frost;
      // Entry 1023 is the last of the 1024, the bright end of the ramp; the check before it looks
      // at entry 0, the dark end.
      EXPECT_LT(light.softEnvironment.table[1023 * 3], light.environment.table[1023 * 3]) << frost;
    }
  }
}

TEST(ChromeSpectralBand, ElevenEvenlyShiftedLobes) {
  // Narrow lobes, widely dispersed: each of the eleven lobes shows as its own peak, 0.2 apart.
  ColorRamp ramp;
  // The arguments are the width below the line, the width above it, the dispersion and the tint.
  ChromeSpectralBand(ramp, 0.01f, 0.01f, 1.0f, Rgb{1, 1, 1});
  ASSERT_EQ(ramp.count, 2048);
  EXPECT_FLOAT_EQ(ramp.offset, -1.6f);
  // The 2048 entries span -1.6 to 1.6, so the scale is 2047 / 3.2 = 639.6875 entries per unit.
  EXPECT_FLOAT_EQ(ramp.scale, 639.6875f);
  std::vector<float> peaks;
  for (int32_t j = 1; j + 1 < ramp.count; ++j) {
    const float g = ramp.table[j * 3 + 1];
    // Strictly above the left neighbour but at least equal to the right one: a crest shared by two
    // equal entries counts once. The last condition drops peaks that are practically zero.
    if (g > ramp.table[(j - 1) * 3 + 1] && g >= ramp.table[(j + 1) * 3 + 1] && g > 1e-6f)
      peaks.push_back(EntryPosition(ramp, j));
  }
  ASSERT_EQ(peaks.size(), 11u);
  // Lobe k lies at 0.2 k - 1, from -1 for k = 0 to 1 for k = 10. The tolerance is one and a half
  // table entries, since a crest can fall between entries.
  for (int k = 0; k < 11; ++k) EXPECT_NEAR(peaks[k], k * 0.2f - 1.0f, 1.5f / 639.6875f) << k;

  // Red is strongest in the lobe nearest a = 1.62 (k = 8), green at a = 1 (k = 5), blue at
  // a = 0.38 (k = 2).
  EXPECT_NEAR(EntryPosition(ramp, PeakEntry(ramp, 0)), 0.6f, 1.5f / 639.6875f);
  // Lobe k has a = 0.2 k and is drawn at a - 1. So a = 1.6, the nearest to 1.62, appears at 0.6,
  // and a = 0.4, the nearest to 0.38, at -0.6.
  EXPECT_NEAR(EntryPosition(ramp, PeakEntry(ramp, 1)), 0.0f, 1.5f / 639.6875f);
  EXPECT_NEAR(EntryPosition(ramp, PeakEntry(ramp, 2)), -0.6f, 1.5f / 639.6875f);
}

TEST(ChromeSpectralBand, UndispersedBandIsOneProfileWithTwoWidths) {
  ColorRamp ramp;
  // With dispersion 0 the lobes fall on one another, which leaves a single grey profile, 0.2 wide
  // below the line and 0.4 above it.
  ChromeSpectralBand(ramp, 0.2f, 0.4f, 0.0f, Rgb{1, 1, 1});
  for (float d : {-0.5f, -0.2f, 0.0f, 0.1f, 0.4f, 0.9f}) {
    const Rgb c = RampLookup(ramp, d);
    EXPECT_NEAR(c[0], c[1], 1e-5f) << d;
    EXPECT_NEAR(c[2], c[1], 1e-5f) << d;
  }
  EXPECT_NEAR(RampLookup(ramp, 0.0f, 1), 1.0f, 1e-5f);
  // The profile is exp(-(d / w)^2), so at a distance of one width it has fallen to exp(-1), about
  // 0.368.
  EXPECT_NEAR(RampLookup(ramp, -0.2f, 1), std::exp(-1.0f), 2e-3f) << "width below";
  EXPECT_NEAR(RampLookup(ramp, 0.4f, 1), std::exp(-1.0f), 2e-3f) << "width above";

  // The tint scales the channels.
  ColorRamp tinted;
  ChromeSpectralBand(tinted, 0.2f, 0.4f, 0.0f, Rgb{1.0f, 0.5f, 0.25f});
  const Rgb c = RampLookup(tinted, 0.1f);
  // Dividing by red cancels the profile and leaves the tint ratio. At 0.1 the band is still
  // bright, so the divisor is not near zero.
  EXPECT_NEAR(c[1] / c[0], 0.5f, 1e-4f);
  EXPECT_NEAR(c[2] / c[0], 0.25f, 1e-4f);
}

TEST(ChromeSpectralBand, FringeFansTheBandOut) {
  for (float fringe : {0.0f, 1.62f}) {
    RenderSettings s = Look();
    s.Fringe = fringe;
    const ChromeLight light = Light(s, Frame(32, 16, 40, 20, 0.7));
    for (const ColorRamp* ramp : {&light.mainBand, &light.narrowBand, &light.rimBand}) {
      const int32_t red = PeakEntry(*ramp, 0), blue = PeakEntry(*ramp, 2);
      if (fringe == 0.0f) {
        EXPECT_EQ(red, blue) << "no fringe: undispersed";
        for (int32_t j = 0; j < ramp->count; j += 97) {
          EXPECT_NEAR(ramp->table[j * 3], ramp->table[j * 3 + 1], 1e-5f) << j;
          EXPECT_NEAR(ramp->table[j * 3 + 2], ramp->table[j * 3 + 1], 1e-5f) << j;
        }
      } else {
        // Entry indices grow with position, so a larger index means further above the band line.
        EXPECT_GT(red, blue) << "red fans out above the band, blue below";
      }
    }
  }
}

TEST(ChromeSpectralBand, WidthsFollowFrostAndSharpness) {
  // Without Fringe every band is one undispersed profile exp(-(d / w)^2), with the width w
  // below the line and another above; it falls to 1/e at d = -below and d = +above.
  struct Case {
    const char* name;
    float frost, sharpness;
    float mainBelow, mainAbove, rimBelow, rimAbove;
  };
  // The main widths below the line fit (0.03 + 0.02 low)(1 + 4.2 mid^2)(1 + 1.5 high^2), with the
  // frost factors of the scalar test. Frost 75 % has low 1 and mid 0.5: 0.05 x 2.05 = 0.1025. The
  // width above is 1.4 times that, 0.1435. The rim ignores frost: 0.18 - 0.14 x sharpness below,
  // and 0.006 more above.
  const Case cases[] = {
      {"no frost, soft bevel", 0.0f, 0.0f, 0.03f, 0.042f, 0.18f, 0.186f},
      {"frost 25 %", 0.25f, 0.5f, 0.04f, 0.056f, 0.11f, 0.116f},
      {"frost 50 %: widened by frostLow alone", 0.5f, 1.0f, 0.05f, 0.07f, 0.04f, 0.046f},
      {"frost 75 %", 0.75f, 1.0f, 0.1025f, 0.1435f, 0.04f, 0.046f},
      {"frost 100 %", 1.0f, 0.0f, 0.26f, 0.364f, 0.18f, 0.186f},
      {"frost 125 %", 1.25f, 0.0f, 0.3575f, 0.5005f, 0.18f, 0.186f},
      {"frost 150 %", 1.5f, 0.0f, 0.65f, 0.91f, 0.18f, 0.186f},
  };
  for (const Case& c : cases) {
    RenderSettings s = Look();
    // Any dispersion would spread the lobes and the 1/e points would no longer give the widths.
    s.Fringe = 0.0f;
    s.Frost = c.frost;
    s.BevelSharpness = c.sharpness;
    const ChromeLight light = Light(s, Frame(32, 16, 40, 20, 0.7));
    struct Band {
      const char* name;
      const ColorRamp& ramp;
      float below, above;
    };
    // The narrow band keeps 0.05 and 0.07 in each case: neither frost nor sharpness changes it.
    const Band bands[] = {{"main", light.mainBand, c.mainBelow, c.mainAbove},
                          {"narrow", light.narrowBand, 0.05f, 0.07f},
                          {"rim", light.rimBand, c.rimBelow, c.rimAbove}};
    for (const Band& b : bands) {
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(RampLookup(b.ramp, 0.0f, ch), 1.0f, 1e-3f) << c.name << " " << b.name;
        EXPECT_NEAR(RampLookup(b.ramp, -b.below, ch), std::exp(-1.0f), 1e-3f)
            << c.name << " " << b.name << " below";
        EXPECT_NEAR(RampLookup(b.ramp, b.above, ch), std::exp(-1.0f), 1e-3f)
            << c.name << " " << b.name << " above";
      }
    }
  }
}

TEST(ChromeLight, ShaderConstants) {
  struct Case {
    const char* name;
    float frost, sharpness, fringe, variation, pulse, grain, extent, resolutionScale;
    float grainAmount, grainCell, faceBandGain, faceFloor, dispersionGain, pulseGain;
  };
  const Case cases[] = {
      {"plain", 0.5f, 0.0f, 1.62f, 0.5f, 0.5f, 1.0f, 100.0f, 1.0f,  //
       0.0028f, 1.0f, 1.0f, 0.7f, 0.004374f, 0.15f},
      {"large shape, full frost", 1.0f, 0.5f, 1.62f, 2.0f, 2.0f, 0.5f, 900.0f, 1.0f,  //
       0.0014f, 2.0f, 1.0f / 4.36f, 0.35f, 0.008748f, 0.3f},
      {"half resolution, frost 150 %", 1.5f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1800.0f, 0.5f,  //
       0.0f, 4.0f, 0.65f / 4.36f, 0.0f, 0.0f, 0.0f},
      {"quarter resolution, small cells", 0.0f, 1.0f, 2.0f, 0.25f, 1.0f, 2.0f, 300.0f, 0.25f,  //
       0.0056f, 2.0f / 3.0f, 1.0f, 0.0f, 0.0027f, 0.3f},
  };
  for (const Case& c : cases) {
    RenderSettings s = Look();
    s.Frost = c.frost;
    s.BevelSharpness = c.sharpness;
    s.Fringe = c.fringe;
    s.Variation = c.variation;
    s.Pulse = c.pulse;
    s.Grain = c.grain;
    StyleContext frame = Frame(32, 16, c.extent, 20, 0.4);
    frame.resolutionScale = c.resolutionScale;
    const ChromeLight light = Light(s, frame);
    // Proportional to Grain: 0.0028 x 0.5 = 0.0014 in the second case.
    EXPECT_NEAR(light.grainAmount, c.grainAmount, 1e-7f) << c.name;
    // The cell is extent / 450, so 900 gives 2, with a lower limit that depends on the resolution.
    // At full resolution extent 100 gives 1 rather than 0.22, while at quarter resolution extent
    // 300 keeps its 2 / 3.
    EXPECT_NEAR(light.grainCell, c.grainCell, 1e-5f) << c.name;
    // The gain stays 1 up to half frost, drops to 1 / 4.36 at full frost and is cut by a further
    // 0.65 at 150 %.
    EXPECT_NEAR(light.faceBandGain, c.faceBandGain, 1e-6f) << c.name;
    // The floor is 0.7 x (1 - sharpness), so a fully sharp bevel has none.
    EXPECT_NEAR(light.faceFloor, c.faceFloor, 1e-6f) << c.name;
    // The rows fit 0.0054 x Fringe x Variation, with Variation counting as at most 1. The second
    // case has Variation 2 and still gives 0.0054 x 1.62 = 0.008748.
    EXPECT_NEAR(light.dispersionGain, c.dispersionGain, 1e-7f) << c.name;
    // The gain is 0.3 x Pulse, with Pulse limited to 1: both 1 and 2 give 0.3.
    EXPECT_NEAR(light.pulseGain, c.pulseGain, 1e-7f) << c.name;
  }
  // The outward direction never divides by less than 0.03 / max(edgeSigma, 0.5).
  EXPECT_FLOAT_EQ(
      SetUpChromeLight(Look(), Frame(32, 16, 40, 20, 0), 3.0f, SerialRunner()).gradFloor, 0.01f);
  // A sigma of 0.2 is raised to 0.5, which gives 0.03 / 0.5 = 0.06; sigma 3 is used as it is and
  // gives 0.01.
  EXPECT_FLOAT_EQ(
      SetUpChromeLight(Look(), Frame(32, 16, 40, 20, 0), 0.2f, SerialRunner()).gradFloor, 0.06f);
}

TEST(ChromeEdgeGlow, CoolBelowWarmAboveAndFrostedOnlyAbove100) {
  RenderSettings s = Look();
  s.Frost = 1.0f;
  ChromeLight light = Light(s, Frame(32, 16, 40, 20, 0));
  EXPECT_EQ(light.frostedEdgeGlow.count, 0) << "frostHigh 0: no frosted ramp";
  const ColorRamp& plain = light.plainEdgeGlow;
  ASSERT_EQ(plain.count, 1024);
  // The glow fades in from nothing at the band line.
  const Rgb nearLine = RampLookup(plain, 0.0f), inside = RampLookup(plain, 0.05f);
  for (int ch = 0; ch < 3; ++ch) EXPECT_LT(nearLine[ch], 0.01f * inside[ch]) << ch;

  // Beyond the ramp-in the colours are the decoded edge colours, decaying with 0.065 below and
  // 0.085 above.
  const Rgb below = RampLookup(plain, -0.3f), below2 = RampLookup(plain, -0.365f);
  // The second positions lie one decay length further out, 0.3 + 0.065 below and 0.3 + 0.085
  // above, so the brightness must fall by a factor of e.
  const Rgb above = RampLookup(plain, 0.3f), above2 = RampLookup(plain, 0.385f);
  const float cool[3] = {0.114435f, 0.174647f, 0.323143f};
  const float warm[3] = {0.514918f, 0.309469f, 0.191202f};
  // Channels are divided by the strongest one, blue for the cool side and red for the warm side.
  // That cancels the glow's strength and leaves the hue to compare.
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_NEAR(below[ch] / below[2], cool[ch] / cool[2], 1e-3f) << ch;
    EXPECT_NEAR(above[ch] / above[0], warm[ch] / warm[0], 1e-3f) << ch;
    EXPECT_NEAR(below[ch] / below2[ch], std::exp(1.0f), 0.02f) << ch;
    EXPECT_NEAR(above[ch] / above2[ch], std::exp(1.0f), 0.02f) << ch;
  }

  // Frost 150 %: the frosted ramp fades in over 0.4, so at 0.2 it is half the plain ramp.
  s.Frost = 1.5f;
  // The light holds finished ramps, so the new Frost takes effect through a fresh set-up.
  light = Light(s, Frame(32, 16, 40, 20, 0));
  ASSERT_EQ(light.frostedEdgeGlow.count, 1024);
  for (float x : {-0.2f, 0.2f})
    EXPECT_NEAR(RampLookup(light.frostedEdgeGlow, x, 1) / RampLookup(light.plainEdgeGlow, x, 1),
                0.5f, 0.01f)
        << x;
  // Position 0.6 lies past the 0.4 fade, where both ramps must be the same.
  EXPECT_NEAR(RampLookup(light.frostedEdgeGlow, 0.6f, 1), RampLookup(light.plainEdgeGlow, 0.6f, 1),
              1e-6f);
}

TEST(ChromePulseField, GridFollowsTheExtent) {
  struct Case {
    const char* name;
    float centreX, extent;
    int32_t width;
    float cell, originX;
    int32_t columns;
  };
  // The cell is extent / 50 but at least 2 pixels, so extent 40 gives 2 and not 0.8. The origin is
  // the shape centre moved left by whole cells until it is at or before 0: 100 - 13 x 8 = -4. The
  // columns cover the image from there plus two: 204 / 8 = 25.5, rounded up to 26, makes 28.
  const Case cases[] = {
      {"extent 400", 100.0f, 400.0f, 200, 8.0f, -4.0f, 28},
      {"extent 100: 2-pixel cells", 31.0f, 100.0f, 64, 2.0f, -1.0f, 35},
      {"extent 40: still 2 pixels", 32.0f, 40.0f, 64, 2.0f, 0.0f, 34},
      {"extent 1000: 20 pixels", 500.0f, 1000.0f, 1000, 20.0f, 0.0f, 52},
  };
  RenderSettings s = Look();
  for (const Case& c : cases) {
    const PulseField f = BuildChromePulseField(s, c.width, 16, c.centreX, 8.0f, c.extent, 50.0f,
                                               0.0, SerialRunner());
    EXPECT_FLOAT_EQ(f.inverseCell, 1.0f / c.cell) << c.name;
    EXPECT_FLOAT_EQ(f.originX, c.originX) << c.name;
    EXPECT_EQ(f.columns, c.columns) << c.name;
    EXPECT_EQ(f.sheenB.size(), static_cast<size_t>(f.rows) * f.columns) << c.name;
    EXPECT_TRUE(f.columnPulse.empty()) << c.name << ": chrome has no column pulse";
  }
}

TEST(ChromePulseField, PulseZeroLeavesTheSheensDark) {
  RenderSettings s = Look();
  s.Pulse = 0.0f;
  const PulseField f =
      BuildChromePulseField(s, 64, 32, 32.0f, 16.0f, 40.0f, 40.0f, 2.0, SerialRunner());
  for (float v : f.sheenA.values) ASSERT_EQ(v, 0.0f);
  for (float v : f.sheenB.values) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(f.pulsePhase, 0.0f);
  EXPECT_EQ(f.pulseFrequency, 0.0f);
  bool varied = false;
  // The mask must not be blank here: it does not depend on Pulse, unlike the two sheens.
  for (float v : f.variationMask.values) varied |= v != 0.0f;
  EXPECT_TRUE(varied) << "the side mix is computed without pulse";

  // With pulse the sheens light up and the pulse travels across the extent.
  s.Pulse = 1.0f;
  const PulseField g =
      BuildChromePulseField(s, 64, 32, 32.0f, 16.0f, 40.0f, 40.0f, 2.0, SerialRunner());
  float brightest = 0.0f;
  for (float v : g.sheenA.values) brightest = std::max(brightest, v);
  EXPECT_GT(brightest, 0.1f);
  // The frequency is per pixel and shrinks as the extent grows, so the pulse scales with the
  // shape.
  EXPECT_FLOAT_EQ(g.pulseFrequency, 0.63f / 40.0f);
}

TEST(ChromePulseField, VariationZeroGivesThePlainSideLean) {
  RenderSettings s = Look();
  s.Variation = 0.0f;
  const PulseField f =
      BuildChromePulseField(s, 64, 16, 32.0f, 8.0f, 40.0f, 40.0f, 1.0, SerialRunner());
  // The grid column through the shape centre has w = 0 and so exactly 0.97.
  const int32_t centre = static_cast<int32_t>(std::lround((32.0f - f.originX) * f.inverseCell));
  // Here the cell is 2 and the origin 0, so the centre falls exactly on column 32 / 2 = 16. That
  // is why 0.97 can be compared without tolerance.
  for (int32_t r = 0; r < f.rows; ++r) {
    EXPECT_EQ(f.variationMask.At(centre, r), 0.97f) << r;
    EXPECT_GT(f.variationMask.At(0, r), f.variationMask.At(f.columns - 1, r)) << r;
  }

  // Nor do the sheens vary: no wave bends them (every grid row is the same) and no cycle gets a
  // random strength, so the first sheen reaches the full pulse. (An extent of 200 gives grid
  // points 0.144 radians of the pulse apart, over more than one pulse period.)
  s.Pulse = 1.0f;
  // The cell is 200 / 50 = 4 pixels and 256 pixels need 66 columns. Their 65 steps of 0.144
  // radians make about 9.4, more than one period of 6.28, so a crest lies inside the grid.
  const PulseField g =
      BuildChromePulseField(s, 256, 16, 128.0f, 8.0f, 200.0f, 200.0f, 1.0, SerialRunner());
  float brightest = 0.0f;
  for (int32_t r = 0; r < g.rows; ++r)
    for (int32_t i = 0; i < g.columns; ++i) {
      // Comparing with row 0 shows that the height has no influence, which a wave across the rows
      // would break.
      ASSERT_EQ(g.sheenA.At(i, r), g.sheenA.At(i, 0)) << i << "," << r;
      ASSERT_EQ(g.sheenB.At(i, r), g.sheenB.At(i, 0)) << i << "," << r;
      brightest = std::max(brightest, g.sheenA.At(i, r));
    }
  // Grid points can lie beside the crest rather than on it, so the test asks for more than 0.99
  // instead of exactly 1.
  EXPECT_GT(brightest, 0.99f);
  EXPECT_LE(brightest, 1.0f);
}

}  // namespace
}  // namespace lustrovia
