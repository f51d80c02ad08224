// Sampling the motion controls over [0, now]: how many samples, at which times, and which kind
// of variation they record.
#include <gtest/gtest.h>

#include "setup_fixture.h"

namespace lustrovia::setup_test {
namespace {

struct SpeedTrackFixture : ::testing::Test {
  SetupHost h{32, 32};
  World input{8, 8, PixelDepth::k8};
  // The Speed, Pulse and Loop check-outs made while sampling (after the 28 plain reads).
  static std::vector<host::ParamCheckoutRecord> Sampled(const PreRendered& frame) {
    std::vector<host::ParamCheckoutRecord> sampled(frame.report.checkouts.begin() + 28,
                                                   frame.report.checkouts.end());
    return sampled;
  }
};

TEST_F(SpeedTrackFixture, AtTimeZeroNothingIsSampledWhateverIsAnimated) {
  h.Key(kParamMetalSpeed, 0.0, 1.0);
  h.Key(kParamMetalSpeed, 5.0, 3.0);
  h.Key(kParamMetalPulse, 0.0, 0.0);
  h.Key(kParamMetalPulse, 5.0, 100.0);
  const PreRendered frame(h.instance, RequestAt(0, 30, &input));
  ASSERT_EQ(frame.err(), PF_Err_NONE);
  EXPECT_EQ(frame.settings()->SpeedTrack, nullptr);
  EXPECT_EQ(frame.settings()->SpeedTrackRecord.Kind, 0);
  EXPECT_EQ(frame.settings()->SpeedTrackRecord.Step, 0.1);
  EXPECT_TRUE(Sampled(frame).empty());
}

TEST_F(SpeedTrackFixture, AtTimeScaleZeroTheTimeIsZeroAndNothingIsSampled) {
  h.Key(kParamMetalSpeed, 0.0, 1.0);
  h.Key(kParamMetalSpeed, 5.0, 3.0);
  const PreRendered frame(h.instance, RequestAt(45, 0, &input));
  ASSERT_EQ(frame.err(), PF_Err_NONE);
  EXPECT_EQ(frame.settings()->TimeSeconds, 0.0);
  EXPECT_EQ(frame.settings()->SpeedTrack, nullptr);
  EXPECT_EQ(frame.settings()->SpeedTrackRecord.Kind, 0);
  EXPECT_EQ(frame.settings()->SpeedTrackRecord.SampleCount, 0);
  EXPECT_TRUE(frame.settings()->SpeedSamples.empty());
  EXPECT_TRUE(Sampled(frame).empty());
}

TEST_F(SpeedTrackFixture, StepDoublesSoThatNoMoreThan1200IntervalsAreSampled) {
  // Speed rises from 1 at 0 s to 3 at 20 s and stays.
  h.Key(kParamMetalSpeed, 0.0, 1.0);
  h.Key(kParamMetalSpeed, 20.0, 3.0);
  struct Case {
    const char* name;
    A_long time;
    A_u_long scale;
    double step;
    int32_t count;
    double lastStep;
    A_long secondSampleTime;
    float lastSpeed;
  };
  const Case cases[] = {
      {"10 s", 300, 30, 0.1, 102, 0.0, 3, 2.0f},
      {"120 s, exactly 1200 intervals", 1200, 10, 0.1, 1202, 0.0, 1, 3.0f},
      {"120.1 s doubles once", 1201, 10, 0.2, 602, 0.1, 2, 3.0f},
      {"200 s", 2000, 10, 0.2, 1002, 0.0, 2, 3.0f},
      {"1000 s doubles four times", 10000, 10, 1.6, 627, 0.0, 16, 3.0f},
  };
  for (const Case& c : cases) {
    const PreRendered frame(h.instance, RequestAt(c.time, c.scale, &input));
    ASSERT_EQ(frame.err(), PF_Err_NONE) << c.name;
    const RenderSettings& s = *frame.settings();
    ASSERT_EQ(s.SpeedTrack, &s.SpeedTrackRecord) << c.name;
    const SpeedTrackData& t = *s.SpeedTrack;
    EXPECT_EQ(t.Kind, 2) << c.name;
    EXPECT_EQ(t.SampleCount, c.count) << c.name;
    EXPECT_NEAR(t.Step, c.step, 1e-12) << c.name;
    EXPECT_NEAR(t.LastStep, c.lastStep, 1e-9) << c.name;
    EXPECT_EQ(t.Speeds, s.SpeedSamples.data());
    EXPECT_EQ(s.SpeedSamples.size(), static_cast<size_t>(c.count));
    EXPECT_EQ(t.Speeds[0], 1.0f) << c.name;
    EXPECT_FLOAT_EQ(t.Speeds[c.count - 1], c.lastSpeed) << c.name;
    EXPECT_EQ(t.Loops[c.count - 1], 4.1f) << c.name;
    EXPECT_EQ(t.PulseOn[0], 1.0f) << c.name;

    // Three check-outs per sample: Speed, Pulse, Loop at the sample's time; the last at now.
    const auto sampled = Sampled(frame);
    ASSERT_EQ(sampled.size(), static_cast<size_t>(3 * c.count)) << c.name;
    EXPECT_EQ(sampled[0].index, IndexOfParam(kParamMetalSpeed));
    EXPECT_EQ(sampled[1].index, IndexOfParam(kParamMetalPulse));
    EXPECT_EQ(sampled[2].index, IndexOfParam(kParamMetalLoop));
    EXPECT_EQ(sampled[0].what_time, 0) << c.name;
    EXPECT_EQ(sampled[3].what_time, c.secondSampleTime) << c.name;
    EXPECT_EQ(sampled[sampled.size() - 1].what_time, c.time) << c.name;
    EXPECT_EQ(sampled[sampled.size() - 4].what_time,
              static_cast<A_long>((c.count - 2) * c.secondSampleTime))
        << c.name;
  }
}

TEST_F(SpeedTrackFixture, WhatVariesDecidesTheKind) {
  struct Case {
    const char* name;
    ParamId id;
    double v0, v1;  // keyed at 0 s and 5 s
    int32_t kind;
  };
  const Case cases[] = {
      {"keyed Speed", kParamMetalSpeed, 1.0, 2.0, 2},
      {"keyed Loop", kParamMetalLoop, 4.1, 8.0, 2},
      {"Pulse between 0 and a positive value", kParamMetalPulse, 0.0, 100.0, 1},
      {"Pulse between two positive values", kParamMetalPulse, 50.0, 150.0, 0},
      {"Speed animated below zero only", kParamMetalSpeed, -1.0, 0.0, 1},
      {"the other style's Speed", kParamChromeSpeed, 1.0, 2.0, 0},
  };
  for (const Case& c : cases) {
    SetupHost fresh(32, 32);
    fresh.Key(c.id, 0.0, c.v0);
    fresh.Key(c.id, 5.0, c.v1);
    // Speeds at or below zero sample as 0 and so do not vary; only the pulse does then.
    if (c.id == kParamMetalSpeed && c.v1 <= 0.0) {
      fresh.Key(kParamMetalPulse, 0.0, 0.0);
      fresh.Key(kParamMetalPulse, 5.0, 100.0);
    }
    const PreRendered frame(fresh.instance, RequestAt(300, 30, &input));
    ASSERT_EQ(frame.err(), PF_Err_NONE) << c.name;
    const RenderSettings& s = *frame.settings();
    EXPECT_EQ(s.SpeedTrackRecord.Kind, c.kind) << c.name;
    EXPECT_EQ(s.SpeedTrack, c.kind ? &s.SpeedTrackRecord : nullptr) << c.name;
    if (c.kind == 0) {
      EXPECT_EQ(s.SpeedTrackRecord.SampleCount, 0) << c.name;
    }
  }
}

TEST_F(SpeedTrackFixture, PulseOnIntegralIsTheSignedTimeThePulseWasOn) {
  struct Case {
    const char* name;
    A_long time;
    A_u_long scale;
    double keyTime0, keyValue0, keyTime1, keyValue1;
    Interpolation interpolation;
    double integral;
    double step, lastStep;
  };
  const Case cases[] = {
      // Off only at the very first sample: 10 s less half a step.
      {"switched on after 0", 300, 30, 0.0, 0.0, 5.0, 100.0, Interpolation::kLinear, 9.95, 0.1,
       0.0},
      // On until 4 s, then held off: 4 s less half a step.
      {"switched off at 4 s", 300, 30, 0.0, 100.0, 4.0, 0.0, Interpolation::kHold, 3.95, 0.1, 0.0},
      // Backwards from -10.05 s: on everywhere but at 0, the last interval is -0.05 s.
      {"negative time", -201, 20, -5.0, 100.0, 0.0, 0.0, Interpolation::kLinear, -10.0, -0.1,
       -0.05},
  };
  for (const Case& c : cases) {
    SetupHost fresh(32, 32);
    fresh.Key(kParamMetalPulse, c.keyTime0, c.keyValue0, c.interpolation);
    fresh.Key(kParamMetalPulse, c.keyTime1, c.keyValue1, c.interpolation);
    const PreRendered frame(fresh.instance, RequestAt(c.time, c.scale, &input));
    ASSERT_EQ(frame.err(), PF_Err_NONE) << c.name;
    const SpeedTrackData& t = frame.settings()->SpeedTrackRecord;
    EXPECT_EQ(t.Kind, 1) << c.name;
    EXPECT_NEAR(t.PulseOnIntegral, c.integral, 1e-9) << c.name;
    EXPECT_NEAR(t.Step, c.step, 1e-12) << c.name;
    EXPECT_NEAR(t.LastStep, c.lastStep, 1e-9) << c.name;
    if (c.time < 0) {
      const auto sampled = Sampled(frame);
      EXPECT_EQ(sampled[3].what_time, -2) << "samples run backwards";
    }
  }
}

TEST_F(SpeedTrackFixture, AFailureWhileSamplingIsReturnedAndLeavesNoTrack) {
  h.Key(kParamMetalSpeed, 0.0, 1.0);
  h.Key(kParamMetalSpeed, 5.0, 2.0);
  // The first Loop check-out is the plain read; the fifth is the fourth sample's.
  h.host.faults().Fail(host::HostCall::kCheckoutParam, IndexOfParam(kParamMetalLoop),
                       PF_Err_OUT_OF_MEMORY, 5);
  const PreRendered frame(h.instance, RequestAt(300, 30, &input));
  EXPECT_EQ(frame.err(), PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(frame.output().pre_render_data, nullptr);
  EXPECT_EQ(frame.report.checkouts.size(), 28u + 3 * 4);
  EXPECT_TRUE(frame.report.Balanced());

  // A refused check-in stops the sampling the same way: the second sample's Pulse is the
  // third Pulse check-in (after the plain read and the first sample's).
  h.host.faults().Clear();
  h.host.faults().Fail(host::HostCall::kCheckinParam, IndexOfParam(kParamMetalPulse),
                       PF_Err_INTERNAL_STRUCT_DAMAGED, 3);
  const PreRendered refused(h.instance, RequestAt(300, 30, &input));
  EXPECT_EQ(refused.err(), PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(refused.output().pre_render_data, nullptr);
  EXPECT_EQ(refused.report.checkouts.size(), 28u + 3 + 2) << "nothing is checked out after it";
  EXPECT_EQ(refused.report.checkouts.back().index, IndexOfParam(kParamMetalPulse));
  EXPECT_TRUE(refused.report.Balanced());

  // Straight through the routine: the record's track stays unused.
  RenderSettings s = MetalDefaults();
  PF_InData in{};
  EXPECT_EQ(SampleSpeedTrack(&in, kParamMetalSpeed, kParamMetalPulse, kParamMetalLoop, s),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(s.SpeedTrackRecord.Kind, 0);
  EXPECT_EQ(s.SpeedTrackRecord.Speeds, nullptr);
}

}  // namespace
}  // namespace lustrovia::setup_test
