#include "render/look/animation_phase.h"

#include <gtest/gtest.h>

namespace lustrovia {
namespace {

TEST(LoopRate, WholeCyclesPerLoop) {
  struct Case {
    const char* name;
    double speed, loop, period, expected;
  };
  const Case cases[] = {
      {"loop of 4.1 s holds three cycles", 1.0, 4.1, 1.6252747329302621, 3.0 / 4.1},
      {"loop off", 2.0, 0.0, 1.6, 2.0 / 1.6},
      {"loop too short to count", 2.0, 0.01, 1.6, 2.0 / 1.6},
      {"slow speed still one cycle", 0.01, 2.0, 1.6, 1.0 / 2.0},
      {"speed zero", 0.0, 4.0, 1.6, 0.0},
      {"negative speed", -3.0, 0.0, 1.6, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(LoopRate(c.speed, c.loop, c.period), c.expected) << c.name;
}

TEST(AnimationPhase, ConstantMotionIsRateTimesTime) {
  RenderSettings settings;
  settings.Speed = 1.0f;
  settings.LoopSeconds = 4.1f;
  const double p = 1.6252747329302621;
  EXPECT_DOUBLE_EQ(AnimationPhase(settings, p, 2.0),
                   LoopRate(1.0, static_cast<double>(4.1f), p) * 2.0);
  // After one loop the look repeats: the phase is a whole number of cycles.
  const double loop = static_cast<double>(4.1f);
  EXPECT_NEAR(AnimationPhase(settings, p, loop), 3.0, 1e-9);
  settings.Speed = 0.0f;
  EXPECT_EQ(AnimationPhase(settings, p, 7.0), 0.0);
}

TEST(AnimationPhase, SampledTracks) {
  RenderSettings settings;
  settings.Speed = 2.0f;
  settings.LoopSeconds = 0.0f;
  SpeedTrackData track;
  settings.SpeedTrack = &track;

  track.Kind = 1;  // only the pulse-on state varies: the rate times the time it was on
  track.PulseOnIntegral = 1.5;
  EXPECT_DOUBLE_EQ(AnimationPhase(settings, 2.0, 99.0), 1.5);

  // Speed 1 then 3 then 3 over steps 0.1 and a last step of 0.05, pulse on throughout except
  // the first sample: trapezoids (0.5 * 1.5 + 0) * 0.1 + 1.5 * 0.05.
  const float speeds[] = {1.0f, 3.0f, 3.0f};
  const float loops[] = {0.0f, 0.0f, 0.0f};
  const float pulse[] = {0.0f, 1.0f, 1.0f};
  track.Kind = 2;
  track.SampleCount = 3;
  track.Step = 0.1;
  track.LastStep = 0.05;
  track.Speeds = speeds;
  track.Loops = loops;
  track.PulseOn = pulse;
  EXPECT_NEAR(AnimationPhase(settings, 2.0, 99.0), 0.75 * 0.1 + 1.5 * 0.05, 1e-12);

  track.SampleCount = 1;
  EXPECT_EQ(AnimationPhase(settings, 2.0, 99.0), 0.0);
  track.SampleCount = 3;
  track.Speeds = nullptr;
  EXPECT_EQ(AnimationPhase(settings, 2.0, 99.0), 0.0);
}

}  // namespace
}  // namespace lustrovia
