// Reading the chosen Style's controls into RenderSettings, through the host's check-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "setup_fixture.h"

namespace lustrovia::setup_test {
namespace {


// Checks both default sets against literal values. In the table only Frost, Speed and
// LightPosition differ; the renderer and the two colours are checked after it.
TEST(LookDefaults, TheTwoSetsDifferOnlyWhereTheLooksDo) {
  const RenderSettings metal = MetalDefaults();
  const RenderSettings chrome = ChromeDefaults();
  struct Case {
    const char* name;
    float metal, chrome;
    // A pointer to the member lets one row read the same field from both sets.
    float RenderSettings::*field;
  };
  const Case cases[] = {
      {"Frost", 0.7f, 1.0f, &RenderSettings::Frost},
      {"Bloom", 1.02f, 1.02f, &RenderSettings::Bloom},
      {"Speed", 1.0f, 0.86f, &RenderSettings::Speed},
      {"LightPosition", 22.0f, 32.0f, &RenderSettings::LightPosition},
      {"BandWidth", 7.0f, 7.0f, &RenderSettings::BandWidth},
      {"Fringe", 1.62f, 1.62f, &RenderSettings::Fringe},
      {"BloomSize", 40.0f, 40.0f, &RenderSettings::BloomSize},
      {"BevelWidth", 1.9f, 1.9f, &RenderSettings::BevelWidth},
      {"Grain", 0.62f, 0.62f, &RenderSettings::Grain},
      {"Pulse", 1.0f, 1.0f, &RenderSettings::Pulse},
      {"Variation", 1.44f, 1.44f, &RenderSettings::Variation},
      {"Ripple", 0.036f, 0.036f, &RenderSettings::Ripple},
      {"BevelSharpness", 0.36f, 0.36f, &RenderSettings::BevelSharpness},
      {"Shoulder", 0.52f, 0.52f, &RenderSettings::Shoulder},
      {"Intensity", 7.1f, 7.1f, &RenderSettings::Intensity},
      {"Seed", 1.0f, 1.0f, &RenderSettings::Seed},
      {"LoopSeconds", 4.1f, 4.1f, &RenderSettings::LoopSeconds},
      {"Depth", 8.0f, 8.0f, &RenderSettings::Depth},
      {"Perspective", 0.6f, 0.6f, &RenderSettings::Perspective},
      {"SideLight", 1.0f, 1.0f, &RenderSettings::SideLight},
      {"Rim", 1.0f, 1.0f, &RenderSettings::Rim},
      {"LightAngle", 0.0f, 0.0f, &RenderSettings::LightAngle},
      {"SideLightAngle", 0.0f, 0.0f, &RenderSettings::SideLightAngle},
  };
  // Compared exactly: no control or scaling lies between these literals and the defaults.
  for (const Case& c : cases) {
    EXPECT_EQ(metal.*c.field, c.metal) << c.name;
    EXPECT_EQ(chrome.*c.field, c.chrome) << c.name;
  }
  EXPECT_EQ(metal.Renderer, StyleRenderer::kMetal);
  EXPECT_EQ(chrome.Renderer, StyleRenderer::kChrome);
  for (int ch = 0; ch < 3; ++ch) {
    // The default glass is a neutral grey in both looks, with the three channels equal.
    EXPECT_EQ(metal.GlassColor[ch], 191.0f / 255.0f);
    EXPECT_EQ(chrome.GlassColor[ch], 238.0f / 255.0f);
  }
  EXPECT_EQ(metal.LightColor[1], 0.62f);
  EXPECT_EQ(chrome.LightColor[2], 0.86f);
  EXPECT_TRUE(metal.LightColorAuto && chrome.LightColorAuto);
  // 2 is the value the Shape Source popup's Auto entry is turned into, as the mapping test below
  // shows.
  EXPECT_EQ(metal.ShapeSource, 2);
  EXPECT_FALSE(metal.ThreeD);
  EXPECT_EQ(metal.LeftToRight, 0);
  EXPECT_EQ(metal.SpeedTrack, nullptr);
}

// ApplyLookDefaults replaces the look and leaves what belongs to the frame, such as margins and
// rectangles. The settings are given both kinds of value first, so a field on the wrong side of
// that line would show.
TEST(LookDefaults, ApplyCopiesLookFieldsOnly) {
  RenderSettings s;
  s.Margin = 77;
  s.InputRect[2] = 5;
  s.SpeedSamples.assign(3, 1.0f);
  // The track pointer aims into the same object, so it is only meaningful for the settings that
  // own the record.
  s.SpeedTrack = &s.SpeedTrackRecord;
  s.ThreeD = true;
  ApplyLookDefaults(ChromeDefaults(), s);
  EXPECT_EQ(s.Renderer, StyleRenderer::kChrome);
  EXPECT_EQ(s.Frost, 1.0f);
  EXPECT_FALSE(s.ThreeD);
  EXPECT_EQ(s.SpeedTrack, nullptr);
  EXPECT_EQ(s.Margin, 77);
  EXPECT_EQ(s.InputRect[2], 5);
  // The samples stay although the pointer is now null: whether a track is in use is told by
  // SpeedTrack, not by the size of the sample list.
  EXPECT_EQ(s.SpeedSamples.size(), 3u);
}

// Every style control gets a value of its own, so that a field shows which control it came
// from.
struct StyleValues {
  // The two tables below fill these members by position, so a change of order here must be made in
  // both.
  ParamId frost, bloom, speed, position, bevelWidth, fringe, grain, pulse, variation, ripple,
      sharpness, shoulder, intensity, seed, loop, glass, lightColor, lightMode, direction, angle;
};
// Apart from Style and the shared controls, this is also the order in which the ids are read, as
// the check-out test shows. The ids do not rise steadily: the colour after its mode, 102 before
// 101 here, and the angle's id 42 comes last.
constexpr StyleValues kMetalIds{99,  103, 104, 105, 106, 107, 108, 109, 110, 111,
                                113, 114, 115, 116, 117, 100, 102, 101, 112, 42};
constexpr StyleValues kChromeIds{54, 58, 59, 81, 83, 84, 85, 89, 90, 91,
                                 93, 94, 95, 96, 97, 55, 57, 56, 92, 6};

// Writes one style's controls in the units the user sees, such as percent and degrees. The tests
// pass 0 for one style and 1 for the other, which moves each number by one unit and flips the two
// popups.
void SetStyleControls(SetupHost& h, const StyleValues& ids, double offset) {
  h.Set(ids.frost, 50 + offset);
  h.Set(ids.bloom, 200 + offset);
  h.Set(ids.speed, 2.5 + offset);
  h.Set(ids.position, 40 + offset);
  h.Set(ids.bevelWidth, 3 + offset);
  h.Set(ids.fringe, 25 + offset);
  h.Set(ids.grain, 75 + offset);
  h.Set(ids.pulse, 150 + offset);
  h.Set(ids.variation, 10 + offset);
  h.Set(ids.ripple, 5 + offset);
  h.Set(ids.sharpness, 20 + offset);
  h.Set(ids.shoulder, 80 + offset);
  h.Set(ids.intensity, 3.5 + offset);
  h.Set(ids.seed, 7 + offset);
  h.Set(ids.loop, 2 + offset);
  const auto c = static_cast<A_u_char>(offset);
  // The components are alpha, red, green, blue. Only red moves with the offset; 102 and 255 stay
  // at 0.4 and 1.0, which pins the order of the channels.
  h.Set(ids.glass, ParamValue::Color({255, static_cast<A_u_char>(51 + c), 102, 255}));
  // Green goes down with the offset, because 255 + 1 would not fit in the byte. Alpha is 0 here
  // and must not affect the colour that is read.
  h.Set(ids.lightColor, ParamValue::Color({0, 0, static_cast<A_u_char>(255 - c), 51}));
  // Entry 2 is a custom light colour and 1 is automatic, so the two styles end up with opposite
  // settings.
  h.Set(ids.lightMode, offset == 0 ? 2 : 1);
  // Entry 2 becomes LeftToRight 1 and entry 1 becomes 0.
  h.Set(ids.direction, offset == 0 ? 2 : 1);
  h.Set(ids.angle, ParamValue::Angle(90 + offset));
}

// Both styles' controls are filled at once with different values, so a field read from the other
// style is off by one unit. Frost, for example, must be 0.50 for Prism Metal and 0.51 for Prism
// Chrome.
TEST(ReadRenderSettings, TheStylePicksItsOwnControls) {
  SetupHost h(64, 32);
  SetStyleControls(h, kMetalIds, 0);
  SetStyleControls(h, kChromeIds, 1);
  World input(8, 8, PixelDepth::k8);
  for (int32_t style : {kStyleMetal, kStyleChrome, kStyleSeparator}) {
    h.Set(kParamStyle, style);
    const PreRendered frame(h.instance, RequestAt(0, 30, &input));
    // The settings are only there to be read after a successful pre-render, so an error ends the
    // test before the pointer is followed.
    ASSERT_EQ(frame.err(), PF_Err_NONE);
    const RenderSettings& s = *frame.settings();
    const float d = style == kStyleMetal ? 0.0f : 1.0f;  // the separator counts as Prism Chrome
    EXPECT_EQ(s.Renderer, style == kStyleMetal ? StyleRenderer::kMetal : StyleRenderer::kChrome);
    struct Case {
      const char* name;
      float actual, expected;
    };
    // Percent controls arrive divided by 100 and colour bytes by 255, while Speed, LightPosition,
    // BevelWidth, Intensity, Seed and LoopSeconds keep their numbers. LightAngle changes sign.
    const Case cases[] = {
        {"Frost", s.Frost, (50 + d) / 100},
        {"Bloom", s.Bloom, (200 + d) / 100},
        {"Speed", s.Speed, 2.5f + d},
        {"LightPosition", s.LightPosition, 40 + d},
        {"BevelWidth", s.BevelWidth, 3 + d},
        {"Fringe", s.Fringe, (25 + d) / 100},
        {"Grain", s.Grain, (75 + d) / 100},
        {"Pulse", s.Pulse, (150 + d) / 100},
        {"Variation", s.Variation, (10 + d) / 100},
        {"Ripple", s.Ripple, (5 + d) / 100},
        {"BevelSharpness", s.BevelSharpness, (20 + d) / 100},
        {"Shoulder", s.Shoulder, (80 + d) / 100},
        {"Intensity", s.Intensity, 3.5f + d},
        {"Seed", s.Seed, 7 + d},
        {"LoopSeconds", s.LoopSeconds, 2 + d},
        {"LightAngle", s.LightAngle, -(90 + d)},
        {"GlassColor red", s.GlassColor[0], (51 + d) / 255},
        {"GlassColor green", s.GlassColor[1], 0.4f},
        {"GlassColor blue", s.GlassColor[2], 1.0f},
        {"LightColor green", s.LightColor[1], (255 - d) / 255},
        {"LightColor blue", s.LightColor[2], 0.2f},
    };
    // EXPECT_FLOAT_EQ allows a few units in the last place; the exact rounding is the next test's
    // business.
    for (const Case& c : cases)
      EXPECT_FLOAT_EQ(c.actual, c.expected) << c.name << " style " << style;
    EXPECT_EQ(s.LightColorAuto, style != kStyleMetal) << "Custom only for Prism Metal here";
    EXPECT_EQ(s.LeftToRight, style == kStyleMetal ? 1 : 0);
  }
}

// Percent controls are scaled by the float 0.01 and colour bytes by the float nearest 1/255, each
// product rounded once to single precision. For these values that product lands one step away
// from the nearest float of the exact quotient, so a division, a double product or a differently
// rounded constant shows.
TEST(ReadRenderSettings, ScalingIsOneSinglePrecisionProduct) {
  SetupHost h(64, 32);
  World input(8, 8, PixelDepth::k8);
  // The Style is set explicitly, since four of the controls below belong to Prism Metal.
  h.Set(kParamStyle, kStyleMetal);
  h.Set(kParamMetalShoulder, 80);
  h.Set(kParamMetalFrost, 10);
  h.Set(kParamMetalVariation, 144);
  h.Set(kParam3DPerspective, 20);
  h.Set(kParamMetalGlassColor, ParamValue::Color({255, 13, 0, 0}));
  const PreRendered frame(h.instance, RequestAt(0, 30, &input));
  ASSERT_EQ(frame.err(), PF_Err_NONE);
  const RenderSettings& s = *frame.settings();
  struct Case {
    const char* name;
    float actual, expected;
  };
  // std::nextafter steps to the neighbouring float. The four percent values land one step below
  // the decimal literal and the colour one step above its quotient.
  const Case cases[] = {
      {"Shoulder 80 %", s.Shoulder, std::nextafter(0.8f, 0.0f)},
      {"Frost 10", s.Frost, std::nextafter(0.1f, 0.0f)},
      {"Variation 144 %", s.Variation, std::nextafter(1.44f, 0.0f)},
      {"Perspective 20 %", s.Perspective, std::nextafter(0.2f, 0.0f)},
      {"Glass Color red 13", s.GlassColor[0], std::nextafter(13.0f / 255.0f, 1.0f)},
  };
  // Exact equality is the point here: a tolerance would hide the single step being tested.
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(ReadRenderSettings, ReadsEachControlOnceInOrderAndNoLegacyControl) {
  SetupHost h(64, 32);
  World input(8, 8, PixelDepth::k8);
  struct Case {
    int32_t style;
    std::vector<ParamId> order;
  };
  // Style comes first because it decides which block of twenty controls follows. The last seven
  // ids, 61 to 5, are the same for both styles: they are the shared controls, from Shape Source to
  // Side Light Angle. A control added to the reader has to be added here at its place.
  const Case cases[] = {
      {kStyleMetal, {53,  99,  103, 104, 105, 106, 107, 108, 109, 110, 111, 113, 114, 115,
                     116, 117, 100, 102, 101, 112, 42,  61,  120, 121, 122, 124, 125, 5}},
      {kStyleChrome, {53, 54, 58, 59, 81, 83, 84, 85, 89,  90,  91,  93,  94,  95,
                      96, 97, 55, 57, 56, 92, 6,  61, 120, 121, 122, 124, 125, 5}},
  };
  for (const Case& c : cases) {
    h.Set(kParamStyle, c.style);
    const PreRendered frame(h.instance, RequestAt(0, 30, &input));
    ASSERT_EQ(frame.err(), PF_Err_NONE);
    const std::vector<ParamId> ids = frame.CheckedOutIds();
    // At time 0 the motion controls are not sampled.
    EXPECT_EQ(ids, c.order) << c.style;
    // Every check-out needs its check-in, or the host would be left holding the parameter.
    EXPECT_EQ(frame.report.paramCheckins, frame.report.paramCheckouts);
    // Compares positions in the parameter list, not ids: ids 5, 6 and 42 are smaller than Style's
    // 53, yet their controls must not stand before it.
    for (ParamId id : ids) EXPECT_GE(IndexOfParam(id), IndexOfParam(kParamStyle)) << id;
    // The request is for time 0, so each control must be read at that time.
    for (const auto& checkout : frame.report.checkouts) EXPECT_EQ(checkout.what_time, 0);
  }
}

// The defaults exist twice, as the controls' starting values and as the functions that fill
// RenderSettings. This holds the two together, so a change to one has to be made in the other.
TEST(ReadRenderSettings, UntouchedControlsGiveTheStylesDefaults) {
  SetupHost h(64, 32);
  World input(8, 8, PixelDepth::k8);
  for (int32_t style : {kStyleMetal, kStyleChrome}) {
    h.Set(kParamStyle, style);
    const PreRendered frame(h.instance, RequestAt(0, 30, &input));
    ASSERT_EQ(frame.err(), PF_Err_NONE);
    const RenderSettings& s = *frame.settings();
    const RenderSettings d = style == kStyleMetal ? MetalDefaults() : ChromeDefaults();
    // BandWidth and BloomSize have no control in StyleValues, so they check that the style's
    // defaults are applied beneath the values that are read.
    const float RenderSettings::*fields[] = {
        &RenderSettings::Frost,          &RenderSettings::Bloom,       &RenderSettings::Speed,
        &RenderSettings::LightPosition,  &RenderSettings::BandWidth,   &RenderSettings::Fringe,
        &RenderSettings::BloomSize,      &RenderSettings::BevelWidth,  &RenderSettings::Grain,
        &RenderSettings::Pulse,          &RenderSettings::Variation,   &RenderSettings::Ripple,
        &RenderSettings::BevelSharpness, &RenderSettings::Shoulder,    &RenderSettings::Intensity,
        &RenderSettings::Seed,           &RenderSettings::LoopSeconds, &RenderSettings::Depth,
        &RenderSettings::Perspective,    &RenderSettings::SideLight,   &RenderSettings::Rim};
    // The tolerance covers the rounding of the percent product, which need not hit the default's
    // literal exactly.
    for (auto field : fields) EXPECT_NEAR(s.*field, d.*field, 1e-6f) << "style " << style;
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(s.GlassColor[ch], d.GlassColor[ch], 1e-6f);
      // A colour control holds bytes, so a default can be off by up to half a step: 0.62 x 255 =
      // 158.1 is held as 158, which reads back as 0.6196.
      EXPECT_NEAR(s.LightColor[ch], d.LightColor[ch], 0.5f / 255);
    }
    EXPECT_EQ(s.Renderer, d.Renderer);
    EXPECT_TRUE(s.LightColorAuto);
    EXPECT_EQ(s.ShapeSource, 2);
    EXPECT_FALSE(s.ThreeD);
    EXPECT_EQ(s.SpeedTrack, nullptr);
  }
}

TEST(ReadRenderSettings, SharedControlsAndTheirMappings) {
  SetupHost h(64, 32);
  World input(8, 8, PixelDepth::k8);
  struct Case {
    const char* name;
    int32_t shapeSource;
    int32_t expectedShapeSource;
    double sideLightAngle;
    bool threeD;
  };
  // The popup counts from 1 and the renderer's value does not follow its order: 1, 2, 3 become 2,
  // 0, 1. The three rows cover each entry.
  const Case cases[] = {
      {"Auto", 1, 2, 45.0, true},
      {"Alpha", 2, 0, -30.0, false},
      {"Alpha x Luminance", 3, 1, 0.0, true},
  };
  // Set once for all cases. Depth keeps its number, while Perspective, Side Light and Rim are
  // percentages: 150 becomes 1.5.
  h.Set(kParam3DDepth, 30.0);
  h.Set(kParam3DPerspective, 50.0);
  h.Set(kParam3DSideLight, 150.0);
  h.Set(kParam3DRim, 25.0);
  for (const Case& c : cases) {
    h.Set(kParamShapeSource, c.shapeSource);
    h.Set(kParam3DSideLightAngle, ParamValue::Angle(c.sideLightAngle));
    h.Set(kParam3DEnable, c.threeD ? 1.0 : 0.0);
    const PreRendered frame(h.instance, RequestAt(0, 30, &input));
    ASSERT_EQ(frame.err(), PF_Err_NONE) << c.name;
    const RenderSettings& s = *frame.settings();
    EXPECT_EQ(s.ShapeSource, c.expectedShapeSource) << c.name;
    // The side light's angle changes sign on the way in, like LightAngle.
    EXPECT_FLOAT_EQ(s.SideLightAngle, static_cast<float>(-c.sideLightAngle)) << c.name;
    EXPECT_EQ(s.ThreeD, c.threeD) << c.name;
    EXPECT_FLOAT_EQ(s.Depth, 30.0f);
    EXPECT_FLOAT_EQ(s.Perspective, 0.5f);
    EXPECT_FLOAT_EQ(s.SideLight, 1.5f);
    EXPECT_FLOAT_EQ(s.Rim, 0.25f);
  }
}

// Makes one host call fail at a time, at the start, in the middle and at the end of the read.
// Whichever it is, the error must reach the caller, no further control may be read and no
// parameter may stay checked out.
TEST(ReadRenderSettings, TheFirstFailedCheckoutOrCheckinStopsTheRead) {
  SetupHost h(64, 32);
  World input(8, 8, PixelDepth::k8);
  const PF_Err kE = PF_Err_INTERNAL_STRUCT_DAMAGED;
  struct Case {
    const char* name;
    host::HostCall call;
    ParamId id;
    int32_t nth;
  };
  // Style is left at its default, so ids 103 and 100 are Prism Metal's Bloom and Glass Color. The
  // two check-in cases matter as well: there the value has already been obtained, and the read
  // must still stop.
  const Case cases[] = {
      {"Style check-out", host::HostCall::kCheckoutParam, 53, 0},
      {"Bloom check-out", host::HostCall::kCheckoutParam, 103, 0},
      {"Glass Color check-in", host::HostCall::kCheckinParam, 100, 0},
      {"Shape Source check-out", host::HostCall::kCheckoutParam, 61, 0},
      {"Side Light Angle check-in", host::HostCall::kCheckinParam, 5, 0},
  };
  for (const Case& c : cases) {
    // Faults stay armed in the host until cleared; without this, an earlier case's failure would
    // stop the read first.
    h.host.faults().Clear();
    // The fault is keyed by the control's index in the list, as the host sees it, not by its id.
    h.host.faults().Fail(c.call, IndexOfParam(c.id), kE, c.nth);
    const PreRendered frame(h.instance, RequestAt(0, 30, &input));
    EXPECT_EQ(frame.err(), kE) << c.name;
    // After an error no settings may be handed on to the render call.
    EXPECT_EQ(frame.output().pre_render_data, nullptr) << c.name;
    const std::vector<ParamId> ids = frame.CheckedOutIds();
    // Guards the call to back() below, which is undefined on an empty vector.
    ASSERT_FALSE(ids.empty()) << c.name;
    EXPECT_EQ(ids.back(), c.id) << c.name << ": nothing is read after the failure";
    EXPECT_EQ(frame.report.paramsStillOut, 0) << c.name;
    // The input layer is asked for only after the settings have been read, so a failed read must
    // leave no layer request.
    EXPECT_TRUE(frame.report.layerCheckouts.empty()) << c.name;
    EXPECT_TRUE(frame.report.Balanced()) << c.name;
  }
}

// Covers both ways the callbacks can be absent: no PF_InData at all, and one whose members are all
// zero. Each must return the error before any call through a null pointer.
TEST(ReadRenderSettings, WithoutCallbacksNothingIsRead) {
  RenderSettings s;
  EXPECT_EQ(ReadRenderSettings(nullptr, s), PF_Err_BAD_CALLBACK_PARAM);
  PF_InData in{};
  EXPECT_EQ(ReadRenderSettings(&in, s), PF_Err_BAD_CALLBACK_PARAM);
  // The ids are Prism Metal's Speed, Pulse and Loop controls, as listed in kMetalIds.
  EXPECT_EQ(SampleSpeedTrack(&in, 104, 109, 117, s), PF_Err_BAD_CALLBACK_PARAM);
  // A refused sampling must not leave a track pointer behind for the renderer to follow.
  EXPECT_EQ(s.SpeedTrack, nullptr);
}

}  // namespace
}  // namespace lustrovia::setup_test
