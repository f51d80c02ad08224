// The mapping from plain control values to the settings record, with no host: each control's
// value comes from a table, and every read is recorded.
#include "render/settings/control_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "render/settings/param_ids.h"
#include "render/settings/render_settings.h"

namespace lustrovia {
namespace {

ControlValue Number(double number) {
  ControlValue v;
  v.number = number;
  return v;
}

ControlValue Choice(int32_t choice) {
  ControlValue v;
  v.choice = choice;
  return v;
}

ControlValue Color(uint8_t red, uint8_t green, uint8_t blue) {
  ControlValue v;
  v.color = Color8{255, red, green, blue};
  return v;
}

// Control values by ParamId (a control missing from the table reads as zero), a motion curve
// for the sampled reads, and one read that fails with the face's own error code.
struct FakeControls {
  std::map<ParamId, ControlValue> values;
  // A sampled slider's value at a time, given its value in the table; null: the table's value.
  std::function<double(ParamId, int32_t time, double now)> motion;
  ParamId failingId = -1;
  bool failOnlySampled = false;
  static constexpr ControlError kFailure = 77;

  std::vector<ParamId> reads;        // every read, in order
  std::vector<ControlKind> kinds;    // the kind each read asked for
  std::vector<int32_t> sampleTimes;  // the time of every sampled read

  ControlError Read(ParamId id, ControlKind kind, bool sampled, ControlValue& value) {
    reads.push_back(id);
    kinds.push_back(kind);
    if (id == failingId && (sampled || !failOnlySampled)) return kFailure;
    const auto it = values.find(id);
    value = it == values.end() ? ControlValue{} : it->second;
    return kControlOk;
  }

  ControlSource Source(int32_t currentTime = 0, uint32_t timeScale = 30) {
    ControlSource source;
    source.valueNow = [this](ParamId id, ControlKind kind, ControlValue& value) {
      return Read(id, kind, false, value);
    };
    source.valueAt = [this](ParamId id, ControlKind kind, int32_t time, ControlValue& value) {
      sampleTimes.push_back(time);
      const ControlError err = Read(id, kind, true, value);
      if (err == kControlOk && motion) value.number = motion(id, time, value.number);
      return err;
    };
    source.currentTime = currentTime;
    source.timeScale = timeScale;
    return source;
  }
};

// A number control of each Style (the same id twice for a shared one), the value it is given,
// and the field and value it must become.
struct NumberCase {
  const char* name;
  ParamId metalId, chromeId;
  double value;
  float RenderSettings::*field;
  float expected;
};

// Percent controls become fractions through one single-precision product with the float 0.01
// (Variation 20 % lands one step below the float nearest 0.2); angles become degrees, sign
// inverted; the rest are taken as they are.
const NumberCase kNumberCases[] = {
    {"Frost", 99, 54, 50, &RenderSettings::Frost, 0.5f},
    {"Bloom (%)", 103, 58, 150, &RenderSettings::Bloom, 1.5f},
    {"Speed", 104, 59, 2.5, &RenderSettings::Speed, 2.5f},
    {"Position (%)", 105, 81, 40, &RenderSettings::LightPosition, 40.0f},
    {"Bevel Width (%)", 106, 83, 3, &RenderSettings::BevelWidth, 3.0f},
    {"Fringe (%)", 107, 84, 25, &RenderSettings::Fringe, 0.25f},
    {"Grain (%)", 108, 85, 75, &RenderSettings::Grain, 0.75f},
    {"Pulse (%)", 109, 89, 150, &RenderSettings::Pulse, 1.5f},
    {"Variation (%)", 110, 90, 20, &RenderSettings::Variation, std::nextafter(0.2f, 0.0f)},
    {"Ripple (%)", 111, 91, 12.5, &RenderSettings::Ripple, 0.125f},
    {"Bevel Sharpness (%)", 113, 93, 50, &RenderSettings::BevelSharpness, 0.5f},
    {"Shoulder (%)", 114, 94, 25, &RenderSettings::Shoulder, 0.25f},
    {"Intensity", 115, 95, 3.5, &RenderSettings::Intensity, 3.5f},
    {"Seed", 116, 96, 7, &RenderSettings::Seed, 7.0f},
    {"Loop", 117, 97, 2, &RenderSettings::LoopSeconds, 2.0f},
    {"Light Angle", 42, 6, 90, &RenderSettings::LightAngle, -90.0f},
    {"Depth (%)", 121, 121, 30, &RenderSettings::Depth, 30.0f},
    {"Perspective (%)", 122, 122, 50, &RenderSettings::Perspective, 0.5f},
    {"Side Light (%)", 124, 124, 150, &RenderSettings::SideLight, 1.5f},
    {"Rim (%)", 125, 125, 25, &RenderSettings::Rim, 0.25f},
    {"Side Light Angle", 5, 5, -30, &RenderSettings::SideLightAngle, 30.0f},
};

// Every number control of the chosen Style given its case value, the other Style's given
// values of their own so that reading the wrong one shows.
FakeControls StyleTable(int32_t style) {
  FakeControls controls;
  controls.values[kParamStyle] = Choice(style);
  const bool metal = style == kStyleMetal;
  for (const NumberCase& c : kNumberCases) {
    controls.values[metal ? c.chromeId : c.metalId] = Number(c.value + 1000);
    controls.values[metal ? c.metalId : c.chromeId] = Number(c.value);
  }
  return controls;
}

TEST(ControlValues, TheStyleChoosesWhichControlsAreReadAndInWhichOrder) {
  const std::vector<ParamId> metalOrder = {53,  99,  103, 104, 105, 106, 107, 108, 109, 110,
                                           111, 113, 114, 115, 116, 117, 100, 102, 101, 112,
                                           42,  61,  120, 121, 122, 124, 125, 5};
  const std::vector<ParamId> chromeOrder = {53, 54, 58,  59,  81,  83,  84,  85, 89, 90,
                                            91, 93, 94,  95,  96,  97,  55,  57, 56, 92,
                                            6,  61, 120, 121, 122, 124, 125, 5};
  struct Case {
    const char* name;
    int32_t style;
    StyleRenderer renderer;
    const std::vector<ParamId>* order;
  };
  const Case cases[] = {
      {"Prism Metal", kStyleMetal, StyleRenderer::kMetal, &metalOrder},
      {"the separator", kStyleSeparator, StyleRenderer::kChrome, &chromeOrder},
      {"Prism Chrome", kStyleChrome, StyleRenderer::kChrome, &chromeOrder},
  };
  for (const Case& c : cases) {
    FakeControls controls = StyleTable(c.style);
    RenderSettings s;
    ASSERT_EQ(ReadLookControls(controls.Source(), s), kControlOk) << c.name;
    EXPECT_EQ(s.Renderer, c.renderer) << c.name;
    EXPECT_EQ(controls.reads, *c.order) << c.name << ": at time 0 nothing is sampled";
    EXPECT_TRUE(controls.sampleTimes.empty()) << c.name;
    for (const NumberCase& n : kNumberCases)
      EXPECT_EQ(s.*n.field, n.expected) << c.name << ": " << n.name;
    // Fields no control sets keep the Style's default set.
    EXPECT_EQ(s.BandWidth, 7.0f) << c.name;
    EXPECT_EQ(s.BloomSize, 40.0f) << c.name;
  }
}

TEST(ControlValues, EachReadAsksForItsControlsKind) {
  FakeControls controls = StyleTable(kStyleChrome);
  RenderSettings s;
  ASSERT_EQ(ReadLookControls(controls.Source(), s), kControlOk);
  const std::map<ParamId, ControlKind> expected = {
      {53, ControlKind::kPopup},   {54, ControlKind::kSlider}, {55, ControlKind::kColor},
      {57, ControlKind::kColor},   {56, ControlKind::kPopup},  {92, ControlKind::kPopup},
      {6, ControlKind::kAngle},    {61, ControlKind::kPopup},  {120, ControlKind::kCheckbox},
      {121, ControlKind::kSlider}, {5, ControlKind::kAngle},   {97, ControlKind::kSlider},
  };
  for (size_t i = 0; i < controls.reads.size(); ++i) {
    const auto it = expected.find(controls.reads[i]);
    if (it != expected.end()) {
      EXPECT_EQ(controls.kinds[i], it->second) << controls.reads[i];
    }
  }
}

TEST(ControlValues, ColoursPopupsAndTheCheckbox) {
  struct Case {
    const char* name;
    int32_t style;
    ControlValue lightMode, direction, shapeSource, threeD;
    bool lightColorAuto;
    int32_t leftToRight, shape;
    bool threeDOn;
  };
  const Case cases[] = {
      {"Metal, automatic light colour", kStyleMetal, Choice(1), Choice(1), Choice(1), Choice(0),
       true, 0, 2, false},
      {"Metal, custom light colour", kStyleMetal, Choice(2), Choice(2), Choice(2), Choice(1), false,
       1, 0, true},
      {"Chrome, custom light colour", kStyleChrome, Choice(2), Choice(1), Choice(3), Choice(1),
       false, 0, 1, true},
      {"Chrome, automatic light colour", kStyleChrome, Choice(1), Choice(2), Choice(1), Choice(-1),
       true, 1, 2, true},
  };
  for (const Case& c : cases) {
    FakeControls controls;
    const bool metal = c.style == kStyleMetal;
    controls.values[kParamStyle] = Choice(c.style);
    controls.values[metal ? 100 : 55] = Color(255, 51, 0);
    controls.values[metal ? 102 : 57] = Color(0, 255, 255);
    controls.values[metal ? 101 : 56] = c.lightMode;
    controls.values[metal ? 112 : 92] = c.direction;
    controls.values[kParamShapeSource] = c.shapeSource;
    controls.values[kParam3DEnable] = c.threeD;
    RenderSettings s;
    ASSERT_EQ(ReadLookControls(controls.Source(), s), kControlOk) << c.name;
    // Each byte times the float nearest 1/255, rounded once: 51 lands one step above 0.2.
    EXPECT_EQ(s.GlassColor[0], 1.0f) << c.name;
    EXPECT_EQ(s.GlassColor[1], std::nextafter(0.2f, 1.0f)) << c.name;
    EXPECT_EQ(s.GlassColor[2], 0.0f) << c.name;
    // The custom colour is read whatever the mode; the mode says whether it is used.
    EXPECT_EQ(s.LightColor[0], 0.0f) << c.name;
    EXPECT_EQ(s.LightColor[1], 1.0f) << c.name;
    EXPECT_EQ(s.LightColorAuto, c.lightColorAuto) << c.name;
    EXPECT_EQ(s.LeftToRight, c.leftToRight) << c.name;
    EXPECT_EQ(s.ShapeSource, c.shape) << c.name;
    EXPECT_EQ(s.ThreeD, c.threeDOn) << c.name;
  }
}

TEST(ControlValues, AFailingReadStopsTheRestAndIsReturned) {
  struct Case {
    const char* name;
    ParamId failingId;
    bool onlySampled;
    size_t readsMade;  // reads up to and including the failing one
  };
  // Speed varies from 1 to 2 over ten seconds, so the sampling reads beyond time 0.
  const Case cases[] = {
      {"Style", kParamStyle, false, 1},
      {"Frost", kParamMetalFrost, false, 2},
      {"Glass Color", kParamMetalGlassColor, false, 17},
      {"Shape Source", kParamShapeSource, false, 22},
      {"Side Light Angle", kParam3DSideLightAngle, false, 28},
      {"Loop while sampling", kParamMetalLoop, true, 28 + 3},
  };
  for (const Case& c : cases) {
    FakeControls controls = StyleTable(kStyleMetal);
    controls.failingId = c.failingId;
    controls.failOnlySampled = c.onlySampled;
    controls.motion = [](ParamId id, int32_t time, double now) {
      return id == kParamMetalSpeed ? 1.0 + time / 300.0 : now;
    };
    RenderSettings s;
    EXPECT_EQ(ReadLookControls(controls.Source(300, 30), s), FakeControls::kFailure) << c.name;
    EXPECT_EQ(controls.reads.size(), c.readsMade) << c.name;
    EXPECT_EQ(controls.reads.back(), c.failingId) << c.name;
    EXPECT_EQ(s.SpeedTrack, nullptr) << c.name;
    EXPECT_EQ(s.SpeedTrackRecord.Kind, 0) << c.name;
    // A field read before the failure holds its value; one after keeps the default set's.
    if (c.readsMade > 2) {
      EXPECT_EQ(s.Frost, 0.5f) << c.name;
    } else if (c.readsMade == 2) {
      EXPECT_EQ(s.Frost, 0.7f) << c.name;
    }
    if (c.readsMade < 24) {
      EXPECT_EQ(s.Depth, c.readsMade == 1 ? 0.0f : 8.0f) << c.name << ": the Style's default";
    }
  }
}

TEST(ControlValues, TheMotionControlsAreSampledFromZeroToNow) {
  struct Case {
    const char* name;
    int32_t time;
    uint32_t scale;
    ParamId varying;  // -1: nothing varies
    int32_t kind;
    size_t samples;
    double step;
    double pulseOnIntegral;
  };
  const Case cases[] = {
      {"time 0", 0, 30, kParamMetalSpeed, 0, 0, 0.1, 0.0},
      {"no time scale", 300, 0, kParamMetalSpeed, 0, 0, 0.1, 0.0},
      {"nothing varies over 10 s", 300, 30, -1, 0, 102, 0.1, 0.0},
      {"Speed varies", 300, 30, kParamMetalSpeed, 2, 102, 0.1, 0.0},
      {"Loop varies", 300, 30, kParamMetalLoop, 2, 102, 0.1, 0.0},
      // On below 5 s: 49 whole intervals and half of the one that switches it off.
      {"the pulse switches off at 5 s", 300, 30, kParamMetalPulse, 1, 102, 0.1, 4.95},
      {"200 s: the step doubles to 0.2 s", 6000, 30, kParamMetalSpeed, 2, 1002, 0.2, 0.0},
      {"backwards from -2 s", -60, 30, kParamMetalSpeed, 2, 22, -0.1, 0.0},
  };
  for (const Case& c : cases) {
    FakeControls controls = StyleTable(kStyleMetal);
    controls.values[kParamMetalPulse] = Number(0);
    const ParamId varying = c.varying;
    controls.motion = [varying](ParamId id, int32_t time, double now) {
      if (id != varying) return now;
      if (id == kParamMetalPulse) return time < 150 ? 100.0 : 0.0;
      return now + time / 30.0;
    };
    RenderSettings s;
    ASSERT_EQ(ReadLookControls(controls.Source(c.time, c.scale), s), kControlOk) << c.name;
    const SpeedTrackData& track = s.SpeedTrackRecord;
    EXPECT_EQ(track.Kind, c.kind) << c.name;
    EXPECT_EQ(s.SpeedTrack, c.kind == 0 ? nullptr : &track) << c.name;
    ASSERT_EQ(controls.sampleTimes.size(), 3 * c.samples) << c.name;
    if (c.samples == 0) continue;
    // Three reads per sample time: i x step in host units, the last exactly now.
    const int32_t stepUnits = static_cast<int32_t>(std::lround(c.step * c.scale));
    EXPECT_EQ(controls.sampleTimes[3], stepUnits) << c.name;
    EXPECT_EQ(controls.sampleTimes[3 * (c.samples - 2)], c.time) << c.name;
    EXPECT_EQ(controls.sampleTimes.back(), c.time) << c.name;
    if (c.kind == 0) continue;
    EXPECT_EQ(track.SampleCount, static_cast<int32_t>(c.samples)) << c.name;
    EXPECT_EQ(track.Step, c.step) << c.name;
    // 10 s is exactly 100 steps of 0.1 s up to the rounding of 0.1 in binary.
    EXPECT_NEAR(track.LastStep, 0.0, 1e-12) << c.name;
    EXPECT_NEAR(track.PulseOnIntegral, c.pulseOnIntegral, 1e-12) << c.name;
    EXPECT_EQ(track.Speeds, s.SpeedSamples.data()) << c.name;
    EXPECT_EQ(track.Speeds[0], 2.5f) << c.name << ": the first sample is time 0";
  }
}

TEST(ControlValues, AFaceWithoutValuesOverTimeIsNotSampled) {
  FakeControls controls = StyleTable(kStyleMetal);
  ControlSource source = controls.Source(300, 30);
  source.valueAt = nullptr;
  RenderSettings s;
  ASSERT_EQ(ReadLookControls(source, s), kControlOk);
  EXPECT_EQ(controls.reads.size(), 28u);
  EXPECT_EQ(s.SpeedTrack, nullptr);
  EXPECT_EQ(s.Speed, 2.5f);
}

TEST(ControlValues, SampledSpeedsAreNeverNegativeAndPulseIsOnlyOnOrOff) {
  FakeControls controls = StyleTable(kStyleMetal);
  controls.motion = [](ParamId id, int32_t time, double now) {
    if (id == kParamMetalSpeed) return 1.0 - time / 30.0;  // below zero after 1 s
    if (id == kParamMetalPulse) return time < 30 ? 0.0 : 37.0;
    return now;
  };
  RenderSettings s;
  ASSERT_EQ(ReadLookControls(controls.Source(90, 30), s), kControlOk);
  ASSERT_EQ(s.SpeedTrackRecord.Kind, 2);
  ASSERT_EQ(s.SpeedTrackRecord.SampleCount, 32);
  for (int32_t i = 0; i < 32; ++i) {
    EXPECT_GE(s.SpeedTrackRecord.Speeds[i], 0.0f) << i;
    EXPECT_EQ(s.SpeedTrackRecord.PulseOn[i], i < 10 ? 0.0f : 1.0f) << i;
    EXPECT_EQ(s.SpeedTrackRecord.Loops[i], 2.0f) << i;
  }
  EXPECT_EQ(s.SpeedTrackRecord.Speeds[5], 0.5f);
  EXPECT_EQ(s.SpeedTrackRecord.Speeds[31], 0.0f);
}

}  // namespace
}  // namespace lustrovia
