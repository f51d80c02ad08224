/*
 * Checks the coarse grid of animation values that is built for an image of a given size, and the
 * small functions that time it and read it back. The field tests go through Build, which fixes the
 * arguments they don't vary, and then inspect the returned planes and per-column values. The later
 * tests call the cycle counter, the cycle strengths, the wave sets and the grid lookup directly
 * with hand-made inputs, so a failure there narrows down a failure in the whole field. Looping is
 * checked at several levels: a whole number of cycles per loop, cycle numbers that wrap, wave
 * phases that return, and a finished field that repeats.
 */
#include "render/look/pulse_field.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/frame_fixture.h"
#include "render/look/light_bands.h"

namespace lustrovia {
namespace {

// Puts the shape's centre at half the image height and passes a band level of 0.295, so the result
// has column pulses; the test that needs none calls BuildPulseGrid itself. Time and runner have
// defaults because few tests vary them.
PulseField Build(const RenderSettings& s, int32_t w, int32_t h, float centreX, float lineHeight,
                 double t = 0.5, const RowRunner& runner = testing::SerialRunner()) {
  return BuildPulseField(s, w, h, centreX, 0.5f * h, lineHeight, 0.8f * w, 0.295f, t, runner);
}

TEST(PulseField, GridGeometry) {
  struct Case {
    const char* name;
    int32_t w, h;
    float centreX, lineHeight;
    float cell, originX;
    int32_t columns;
  };
  // In these rows the cell is a fiftieth of the line height but at least 2 pixels: 400 gives 8,
  // while 20 would give 0.4 and is raised to 2. The origin is a whole number of cells left of the
  // centre, as in 100 - 13 * 8 = -4. The last grid line then lies beyond the image: -4 + 27 * 8 =
  // 212 for a width of 200.
  const Case kCases[] = {
      {"cell 8 around x 100", 200, 40, 100.0f, 400.0f, 8.0f, -4.0f, 28},
      {"short lines get 2-pixel cells", 64, 16, 32.0f, 100.0f, 2.0f, 0.0f, 34},
      {"tiny lines too", 64, 16, 31.0f, 20.0f, 2.0f, -1.0f, 35},
      {"1000-pixel lines get 20-pixel cells", 300, 40, 150.0f, 1000.0f, 20.0f, -10.0f, 18},
  };
  RenderSettings s = MetalDefaults();
  for (const Case& c : kCases) {
    const PulseField f = Build(s, c.w, c.h, c.centreX, c.lineHeight);
    EXPECT_FLOAT_EQ(1.0f / f.inverseCell, c.cell) << c.name;
    EXPECT_FLOAT_EQ(f.originX, c.originX) << c.name;
    EXPECT_EQ(f.columns, c.columns) << c.name;
    // The grid covers the image and the shape centre lies on a grid line.
    EXPECT_LE(f.originX, 0.0f) << c.name;
    EXPECT_LE(f.originY, 0.0f) << c.name;
    EXPECT_GE(f.originX + (f.columns - 1) * c.cell, static_cast<float>(c.w)) << c.name;
    EXPECT_GE(f.originY + (f.rows - 1) * c.cell, static_cast<float>(c.h)) << c.name;
    // The number of cells from the origin to the centre must be whole: (100 + 4) / 8 = 13.
    const float k = (c.centreX - f.originX) / c.cell;
    EXPECT_FLOAT_EQ(k, std::round(k)) << c.name;
    for (const FloatPlane* p : {&f.sheenA, &f.sheenB, &f.variationMask, &f.bumpField}) {
      EXPECT_EQ(p->width, f.columns) << c.name;
      EXPECT_EQ(p->height, f.rows) << c.name;
    }
    // The column pulse has one value per grid column, shared by the rows, unlike the planes above.
    EXPECT_EQ(f.columnPulse.size(), static_cast<size_t>(f.columns)) << c.name;
  }
}

TEST(PulseField, NoPulseLeavesTheSheensStill) {
  RenderSettings s = MetalDefaults();
  s.Pulse = 0.0f;
  // With the pulse at zero the results must be exactly 0, not merely small, so these comparisons
  // have no tolerance.
  const PulseField f = Build(s, 60, 30, 30.0f, 30.0f);
  for (float v : f.sheenA.values) EXPECT_EQ(v, 0.0f);
  for (float v : f.sheenB.values) EXPECT_EQ(v, 0.0f);
  for (float v : f.columnPulse) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(f.pulsePhase, 0.0f);
  EXPECT_EQ(f.pulseFrequency, 0.0f);
  // The side mix and bump are still there.
  float bumpRange = 0.0f;
  for (float v : f.bumpField.values) bumpRange = std::max(bumpRange, std::fabs(v));
  EXPECT_GT(bumpRange, 0.01f);
  for (float v : f.variationMask.values) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(PulseField, WithoutVariationTheSideMixLeansAcrossTheShape) {
  RenderSettings s = MetalDefaults();
  s.Variation = 0.0f;
  const PulseField f = Build(s, 100, 20, 50.0f, 20.0f);
  // Left of the shape 0.97 + 0.04 is cut to 1; right of it 0.93; at the centre 0.97.
  const int32_t centre = static_cast<int32_t>(std::lround(-f.originX * f.inverseCell)) + 25;
  for (int32_t r = 0; r < f.rows; ++r) {
    EXPECT_FLOAT_EQ(f.variationMask.At(0, r), 1.0f) << r;
    EXPECT_FLOAT_EQ(f.variationMask.At(f.columns - 1, r), 0.93f) << r;
    EXPECT_FLOAT_EQ(f.variationMask.At(centre, r), 0.97f) << r;
  }
}

TEST(PulseField, PulseFillsTheSheensWithinTheirRange) {
  RenderSettings s = MetalDefaults();
  const PulseField f = Build(s, 80, 30, 40.0f, 30.0f);
  EXPECT_NE(f.pulsePhase, 0.0f);
  EXPECT_FLOAT_EQ(f.pulseFrequency, 0.63f / 30.0f);
  s.LeftToRight = 1;
  // The direction switch changes the sign of the frequency and keeps its size, 0.63 divided by the
  // line height. The field is built again because f holds the values from before the switch.
  EXPECT_FLOAT_EQ(Build(s, 80, 30, 40.0f, 30.0f).pulseFrequency, -0.63f / 30.0f);
  float most = 0.0f;
  for (const FloatPlane* p : {&f.sheenA, &f.sheenB}) {
    for (float v : p->values) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
      most = std::max(most, v);
    }
  }
  // An all-zero field would pass the range checks, so at least one sheen value has to be clearly
  // above zero.
  EXPECT_GT(most, 0.3f);
  for (float v : f.columnPulse) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(PulseField, SameOnOneAndManyThreads) {
  RenderSettings s = MetalDefaults();
  const PulseField a = Build(s, 97, 61, 48.0f, 25.0f, 1.25, testing::SerialRunner());
  // The values are compared exactly, so how the rows are shared out among threads must not change
  // a single result.
  const PulseField b = Build(s, 97, 61, 48.0f, 25.0f, 1.25, testing::ThreadPoolSuite<15>::Runner());
  EXPECT_EQ(a.sheenA.values, b.sheenA.values);
  EXPECT_EQ(a.sheenB.values, b.sheenB.values);
  EXPECT_EQ(a.variationMask.values, b.variationMask.values);
  EXPECT_EQ(a.bumpField.values, b.bumpField.values);
  EXPECT_EQ(a.columnPulse, b.columnPulse);
}

TEST(PulseField, RepeatsAfterOneLoop) {
  RenderSettings s = MetalDefaults();  // Speed 1, loop 4.1 s
  const PulseField a = Build(s, 50, 20, 25.0f, 20.0f, 0.7);
  // Adding 4.1 in double precision and narrowing to float can shift the last digits, hence the
  // small tolerance.
  const PulseField b = Build(s, 50, 20, 25.0f, 20.0f, 0.7 + 4.1);
  for (size_t i = 0; i < a.sheenB.size(); ++i)
    EXPECT_NEAR(a.sheenB.values[i], b.sheenB.values[i], 1e-4f);
  for (size_t i = 0; i < a.columnPulse.size(); ++i)
    EXPECT_NEAR(a.columnPulse[i], b.columnPulse[i], 1e-4f);
}

TEST(PulseGrid, WithoutBandLevelThereIsNoColumnPulse) {
  RenderSettings s = MetalDefaults();
  // The empty optional takes the place of the band level; the grid itself must still be laid out.
  const PulseField f = BuildPulseGrid(s, 40, 20, 20.0f, 10.0f, 20.0f, 30.0f, std::nullopt, 0.5,
                                      testing::SerialRunner());
  EXPECT_TRUE(f.columnPulse.empty());
  EXPECT_GT(f.columns, 0);
}

TEST(CyclesPerLoop, WholeCyclesOfTheLoop) {
  struct Case {
    const char* name;
    float loop, speed;
    double period;
    int32_t expected;
  };
  // The count is loop * speed / period, rounded to the nearest whole number: 4.1 / 0.956 = 4.29
  // gives 4, and double speed gives 8.58, so 9. A running loop keeps at least one cycle, as at
  // speed 0.01, where the quotient is 0.04. Zero means that there is no looping.
  const Case kCases[] = {
      {"default loop", 4.1f, 1.0f, 0.9560439337309029, 4},
      {"loop of 0.01 s is off", 0.01f, 1.0f, 0.9560439337309029, 0},
      {"no loop", 0.0f, 1.0f, 0.9560439337309029, 0},
      {"no speed", 4.1f, 0.0f, 0.9560439337309029, 0},
      {"negative speed", 4.1f, -2.0f, 0.9560439337309029, 0},
      {"slow speed keeps one cycle", 4.1f, 0.01f, 0.9560439337309029, 1},
      {"double speed", 4.1f, 2.0f, 0.9560439337309029, 9},
  };
  for (const Case& c : kCases) {
    RenderSettings s = MetalDefaults();
    s.LoopSeconds = c.loop;
    s.Speed = c.speed;
    EXPECT_EQ(CyclesPerLoop(s, c.period), c.expected) << c.name;
  }
}

TEST(CyclesPerLoop, AnimatedSpeedUsesTheValuesAtTimeZero) {
  RenderSettings s = MetalDefaults();
  s.LoopSeconds = 0.0f;
  s.Speed = 5.0f;
  // Each sample would give a different count, so the expected 4 identifies the first: 4.1 * 1
  // gives 4, 4.1 * 2 gives 9 and 1 * 3 gives 3. The constant loop of 0 would give 0.
  const float speeds[3] = {1.0f, 2.0f, 3.0f};
  const float loops[3] = {4.1f, 4.1f, 1.0f};
  const float on[3] = {1.0f, 1.0f, 1.0f};
  SpeedTrackData track;
  track.Kind = 2;
  track.SampleCount = 3;
  track.Speeds = speeds;
  track.Loops = loops;
  track.PulseOn = on;
  // The settings keep a pointer, so the changes made to track further down take effect without
  // assigning it again.
  s.SpeedTrack = &track;
  EXPECT_EQ(CyclesPerLoop(s, 0.9560439337309029), 4);
  // Only the pulse-on state animated: the constant controls count.
  track.Kind = 1;
  EXPECT_EQ(CyclesPerLoop(s, 0.9560439337309029), 0);
  // A track that claims animation but holds no samples falls back to the constant controls.
  track.Kind = 2;
  track.SampleCount = 0;
  s.LoopSeconds = 4.1f;
  s.Speed = 1.0f;
  EXPECT_EQ(CyclesPerLoop(s, 0.9560439337309029), 4);
}

TEST(CycleWeights, StrengthsRepeatEveryLoop) {
  CycleWeights w;
  w.loopCount = 4;
  w.base = 1u * kHashP4 - 83182301u;
  w.mix = 0.3f;
  EXPECT_EQ(CycleRandom(w, 0), CycleRandom(w, 4));
  // Negative cycles must wrap upwards: -1 + 4 = 3 and -5 + 8 = 3. The plain % operator would leave
  // -1 for both.
  EXPECT_EQ(CycleRandom(w, -1), CycleRandom(w, 3));
  EXPECT_EQ(CycleRandom(w, -5), CycleRandom(w, 3));
  EXPECT_EQ(CycleRandom(w, 9), CycleRandom(w, 1));
  // A loop count of 0 turns the wrapping off, so cycles 0 and 4 draw separate values.
  w.loopCount = 0;
  EXPECT_NE(CycleRandom(w, 0), CycleRandom(w, 4));
  for (int64_t k = -3; k < 10; ++k) {
    EXPECT_GE(CycleRandom(w, k), 0.0f);
    EXPECT_LT(CycleRandom(w, k), 1.0f);
  }
  // Without variation every cycle has the full strength.
  w.mix = 0.0f;
  for (float x = -1.0f; x <= 1.0f; x += 0.1f) EXPECT_EQ(CycleStrength(w, x), 1.0f);
}

TEST(CycleWeights, CrossFadeBetweenAQuarterAndThreeQuartersOfACycle) {
  CycleWeights w;
  w.loopCount = 0;
  w.base = 12345u;
  w.mix = 1.0f;
  w.cyc = 2.0;                           // x 0 is the start of cycle 2
  // The position in cycles is cyc + x * 1.1494253, so x = 0.5 * unit lands at 2.5, halfway through
  // cycle 2. There both cycles weigh the same, which is why the middle value uses their plain
  // average.
  const float unit = 1.0f / 1.1494253f;  // one cycle in normalised x
  // Over the first quarter the strength is that of the cycle itself, over the last quarter
  // that of the next cycle.
  EXPECT_NEAR(CycleStrength(w, 0.1f * unit), 1.0f - CycleRandom(w, 2), 1e-6f);
  EXPECT_NEAR(CycleStrength(w, 0.2f * unit), 1.0f - CycleRandom(w, 2), 1e-6f);
  EXPECT_NEAR(CycleStrength(w, 0.8f * unit), 1.0f - CycleRandom(w, 3), 1e-6f);
  const float middle = CycleStrength(w, 0.5f * unit);
  EXPECT_NEAR(middle, 1.0f - 0.5f * (CycleRandom(w, 2) + CycleRandom(w, 3)), 1e-5f);
}

TEST(WaveSet, SeededDirectionsWithFixedStrengths) {
  RenderSettings s = MetalDefaults();
  const WaveSet a = MakeWaveSet(s, 0.0, 2.0f, 10.0f, 1);
  const float freq[5] = {1.0f, 1.63f, 2.41f, 3.7f, 5.3f};
  const float amp[5] = {1.0f, 0.62f, 0.42f, 0.26f, 0.16f};
  for (int k = 0; k < 5; ++k) {
    // The seed and stream may turn a component but not change its length: the base frequency 2
    // times 1.63 gives 3.26 for the second one, whatever its direction.
    EXPECT_NEAR(std::hypot(a.frequencyX[k], a.frequencyY[k]), 2.0f * freq[k], 1e-5f) << k;
    EXPECT_NEAR(a.amplitude[k], amp[k] * 0.54981583f, 1e-7f) << k;
  }
  // Another stream or seed points the components elsewhere.
  const WaveSet b = MakeWaveSet(s, 0.0, 2.0f, 10.0f, 3);
  s.Seed = 2.0f;
  const WaveSet c = MakeWaveSet(s, 0.0, 2.0f, 10.0f, 1);
  EXPECT_NE(a.frequencyX[0], b.frequencyX[0]);
  EXPECT_NE(a.frequencyX[0], c.frequencyX[0]);
}

TEST(WaveSet, PhasesRepeatAfterOneLoop) {
  RenderSettings s = MetalDefaults();
  const WaveSet a = MakeWaveSet(s, 1.1, 2.4f, 7.0f, 4);
  const WaveSet b = MakeWaveSet(s, 1.1 + 4.1, 2.4f, 7.0f, 4);
  // Phases are compared as plain numbers, so they must return to the same value, not to one that
  // is a full turn away.
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(a.phase[k], b.phase[k], 1e-4f) << k;
  const WaveSet c = MakeWaveSet(s, 2.0, 2.4f, 7.0f, 4);
  // A phase that never moved would also pass the loop check, so another time within the loop has
  // to give a different one.
  EXPECT_NE(a.phase[0], c.phase[0]);
}

TEST(GridRead, BilinearAndClampedToTheGrid) {
  PulseField f;
  f.columns = 4;
  f.rows = 3;
  f.inverseCell = 0.5f;  // cells of 2 pixels
  f.originX = -1.0f;
  f.originY = 0.0f;
  f.sheenA = FloatPlane(4, 3);
  // The value i + 10 * r is linear in both directions, so a bilinear read returns column + 10 *
  // row even between grid points, and the expected results show the position that was used.
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 4; ++i) f.sheenA.At(i, r) = static_cast<float>(i + 10 * r);
  struct Case {
    const char* name;
    float px, py, expected;
  };
  // Pixel (2, 3) is at column (2 + 1) * 0.5 = 1.5 and row 1.5, giving 1.5 + 15 = 16.5. Positions
  // past the end stop 0.001 short of the last line, at column 2.999 or row 1.999, so the neighbour
  // needed for blending still exists.
  const Case kCases[] = {
      {"on a grid point", 1.0f, 2.0f, 11.0f},
      {"between points", 2.0f, 3.0f, 16.5f},
      {"left of the grid", -5.0f, 0.0f, 0.0f},
      {"past the last column", 100.0f, 0.0f, 2.999f},
      {"below the last row", 1.0f, 100.0f, 1.0f + 19.99f},
  };
  for (const Case& c : kCases)
    EXPECT_NEAR(ReadGrid(f.sheenA, LocateInGrid(f, c.px, c.py)), c.expected, 1e-4f) << c.name;
}

}  // namespace
}  // namespace lustrovia
