/*
 * Checks the colour ramps, tables of RGB triples addressed through an offset and a scale, against
 * values worked out by hand or recomputed here. A builder fills the table, offset, scale and
 * count. RampLookup then turns a position x into the fractional entry (x - offset) * scale, blends
 * the two entries around it and holds the end entries outside the table. Each test builds its own
 * ramp, so no state passes between tests.
 */
#include "render/core/color_ramp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lustrovia {
namespace {

// Entries sit at x = 1, 1.5 and 2. For x = 1.875 the entry is (1.875 - 1) * 2 = 1.75, so red is 1
// + 0.75 * (3 - 1) = 2.5.
ColorRamp ThreeEntries() {
  ColorRamp ramp;
  ramp.table = {0, 0, 0, 1, 2, 3, 3, 6, 9};
  ramp.offset = 1.0f;
  ramp.scale = 2.0f;
  ramp.count = 3;
  return ramp;
}

TEST(RampLookup, InterpolatesAndHoldsBothEnds) {
  const ColorRamp ramp = ThreeEntries();
  struct Case {
    const char* name;
    float x;
    Rgb expected;
  };
  // NaN fails every ordered comparison, so it gets its own case: it must read the first entry.
  const Case cases[] = {{"first entry", 1.0f, {0, 0, 0}},
                        {"below the first", -5.0f, {0, 0, 0}},
                        {"not a number", NAN, {0, 0, 0}},
                        {"between entries", 1.25f, {0.5f, 1, 1.5f}},
                        {"three quarters of the second step", 1.875f, {2.5f, 5, 7.5f}},
                        {"last entry", 2.0f, {3, 6, 9}},
                        {"beyond the last", 40.0f, {3, 6, 9}}};
  for (const Case& c : cases) {
    // The whole-colour and single-channel overloads must agree with the same expected values.
    const Rgb all = RampLookup(ramp, c.x);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_FLOAT_EQ(RampLookup(ramp, c.x, ch), c.expected[ch]) << c.name;
      EXPECT_FLOAT_EQ(all[ch], c.expected[ch]) << c.name;
    }
  }
}

TEST(RampLookup, EmptyOrShortTablesReadAsBlack) {
  ColorRamp empty;
  EXPECT_EQ(RampLookup(empty, 0.5f, 1), 0.0f);
  ColorRamp lying = ThreeEntries();
  lying.count = 50;  // more entries than the table holds: only the stored ones are read
  EXPECT_FLOAT_EQ(RampLookup(lying, 100.0f, 2), 9.0f);
  // Channel 3 is out of range. Read without a check, it would give 1, the red of the second entry.
  EXPECT_EQ(RampLookup(lying, 1.0f, 3), 0.0f);
}

TEST(SrgbColour, DecodesEachChannel) {
  const Rgb white = SrgbColour(0xFFFFFF);
  const Rgb black = SrgbColour(0x000000);
  const Rgb grey = SrgbColour(0x808080);
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_NEAR(white[ch], 1.0f, 1e-5f);
    EXPECT_EQ(black[ch], 0.0f);
    EXPECT_NEAR(grey[ch], 0.2159f, 1e-4f);
  }
  // Three different bytes show the channel order: red is the top byte, blue the lowest.
  const Rgb mixed = SrgbColour(0xFF0A00);
  EXPECT_NEAR(mixed[0], 1.0f, 1e-5f);
  EXPECT_NEAR(mixed[1], 10.0f / 255.0f / 12.92f, 1e-7f);  // the linear toe
  EXPECT_EQ(mixed[2], 0.0f);
}

TEST(RampFromStops, TwoStopsMakeALinearRampThatSmoothingKeeps) {
  const ColorStop stops[] = {{-3.0f, 0x000000}, {4.0f, 0xFFFFFF}};
  const Rgb tint = {1.0f, 0.5f, 2.0f};
  ColorRamp ramp;
  RampFromStops(ramp, stops, 2, tint);
  ASSERT_EQ(ramp.count, 1024);
  ASSERT_EQ(ramp.table.size(), 1024u * 3);
  EXPECT_EQ(ramp.offset, -3.0f);
  // For these stops, 1023 steps between 1024 entries cover the 7 units from -3 to 4.
  EXPECT_FLOAT_EQ(ramp.scale, 1023.0f / 7.0f);
  // Averaging a straight line over a symmetric window leaves it unchanged. Three passes reaching 5
  // entries each way spread the end effect over 15 entries, so 16 are skipped.
  for (int i = 16; i < 1024 - 16; ++i) {
    for (int ch = 0; ch < 3; ++ch) {
      ASSERT_NEAR(ramp.table[i * 3 + ch], i / 1023.0f * tint[ch], 2e-5f) << i;
    }
  }
  // Near the ends the repeated end entries pull the ramp away from the straight line.
  EXPECT_GT(ramp.table[0], 0.0f);
  EXPECT_LT(ramp.table[1023 * 3], 1.0f);
}

TEST(RampFromStops, PicksTheSegmentAroundEachEntry) {
  // Red up to 0, then green from 1 on; the segment between blends them.
  const ColorStop stops[] = {
      {-3.0f, 0xFF0000}, {0.0f, 0xFF0000}, {1.0f, 0x00FF00}, {4.0f, 0x00FF00}};
  ColorRamp ramp;
  RampFromStops(ramp, stops, 4, {1, 1, 1});
  // The smoothing reaches 15 entries, about 0.1 in x here, so -2 and 3 lie well clear of the bends
  // at 0 and 1.
  const Rgb early = RampLookup(ramp, -2.0f);
  const Rgb middle = RampLookup(ramp, 0.5f);
  const Rgb late = RampLookup(ramp, 3.0f);
  EXPECT_NEAR(early[0], 1.0f, 1e-5f);
  EXPECT_NEAR(early[1], 0.0f, 1e-5f);
  EXPECT_NEAR(middle[0], 0.5f, 0.01f);
  EXPECT_NEAR(middle[1], 0.5f, 0.01f);
  EXPECT_NEAR(late[1], 1.0f, 1e-5f);
  EXPECT_NEAR(late[0], 0.0f, 1e-5f);
}

TEST(RampFromStops, DegenerateStopListsStayFinite) {
  ColorRamp ramp;
  RampFromStops(ramp, nullptr, 0, {1, 1, 1});
  ASSERT_EQ(ramp.table.size(), 1024u * 3);
  for (float v : ramp.table) EXPECT_EQ(v, 0.0f);

  const ColorStop one[] = {{0.0f, 0xFFFFFF}};
  RampFromStops(ramp, one, 1, {1, 1, 1});
  for (float v : ramp.table) ASSERT_NEAR(v, 1.0f, 1e-5f);

  // Two stops share position 0.5, a segment of zero width whose slope would divide by zero.
  const ColorStop step[] = {
      {-3.0f, 0x000000}, {0.5f, 0x000000}, {0.5f, 0xFFFFFF}, {4.0f, 0xFFFFFF}};
  RampFromStops(ramp, step, 4, {1, 1, 1});
  for (float v : ramp.table) ASSERT_TRUE(std::isfinite(v));
  EXPECT_NEAR(RampLookup(ramp, -1.0f, 0), 0.0f, 1e-6f);
  EXPECT_NEAR(RampLookup(ramp, 2.0f, 0), 1.0f, 1e-5f);
}

// Every entry against the mean worked entry by entry with each window's places clamped, bit for
// bit: steps close to both ends put different colours in the windows that reach past the table,
// so an entry taken by the wrong loop, or a window off by one place or channel, shows.
TEST(RampFromStops, EveryEntryIsTheClampedMeanOfItsWindow) {
  const ColorStop stops[] = {{-3.0f, 0xFF2000},
                             {-2.97f, 0x10FF40},
                             {0.2f, 0x3050FF},
                             {3.96f, 0xFFFFFF},
                             {3.99f, 0x000000}};
  const Rgb tint = {0.9f, 1.1f, 0.7f};
  ColorRamp ramp;
  RampFromStops(ramp, stops, 5, tint);
  std::vector<float> table(1024 * 3);
  for (int32_t i = 0; i < 1024; ++i) {
    const float c = static_cast<float>(i) / ramp.scale + ramp.offset;
    // The search stops at j = 3, so that stops[j + 1] stays within the five stops.
    int32_t j = 0;
    while (j + 2 < 5 && stops[j + 1].position < c) ++j;
    // The clamp gives entries outside the chosen segment its nearer end colour.
    const float t = std::clamp(
        (c - stops[j].position) / (stops[j + 1].position - stops[j].position), 0.0f, 1.0f);
    const Rgb a = SrgbColour(stops[j].color), b = SrgbColour(stops[j + 1].color);
    for (int ch = 0; ch < 3; ++ch) table[i * 3 + ch] = a[ch] + t * (b[ch] - a[ch]);
  }
  for (int pass = 0; pass < 3; ++pass) {
    // Each pass reads a copy, since averaging in place would feed finished entries into later
    // windows.
    const std::vector<float> previous = table;
    for (int32_t i = 0; i < 1024; ++i)
      for (int ch = 0; ch < 3; ++ch) {
        // The order of the additions and the weight on each term matter, because float sums round
        // differently when regrouped and the comparison is exact.
        float sum = 0.0f;
        // The window holds 11 entries, hence the weight of 1/11. At i = 0 it runs from -5 to 5,
        // and the clamp counts entry 0 six times.
        for (int32_t k = i - 5; k <= i + 5; ++k)
          sum += previous[std::clamp(k, 0, 1023) * 3 + ch] * 0.09090909f;
        table[i * 3 + ch] = sum;
      }
  }
  // The tint is applied after the smoothing; applied before it, the rounding could differ.
  for (int32_t i = 0; i < 1024; ++i)
    for (int ch = 0; ch < 3; ++ch)
      ASSERT_EQ(ramp.table[i * 3 + ch], table[i * 3 + ch] * tint[ch]) << i << " " << ch;
}

TEST(TwoSidedFalloffRamp, RisesFromZeroThenDecaysOnEachSide) {
  ColorRamp ramp;
  const Rgb neg = {1.0f, 0.0f, 0.0f}, pos = {0.0f, 0.0f, 2.0f};
  TwoSidedFalloffRamp(ramp, 0.2f, 0.5f, neg, pos, 0.1f);
  ASSERT_EQ(ramp.count, 1024);
  EXPECT_FLOAT_EQ(ramp.offset, -1.6f);
  EXPECT_FLOAT_EQ(ramp.scale, 319.6875f);
  // Zero falls at entry 1.6 * 319.6875 = 511.5, halfway between two entries, so the result is only
  // near zero.
  const Rgb centre = RampLookup(ramp, 0.0f);
  for (float v : centre) EXPECT_NEAR(v, 0.0f, 0.01f);
  // Past the ramp-in width the colour is the plain exponential of each side.
  EXPECT_NEAR(RampLookup(ramp, -0.4f, 0), std::exp(-0.4f / 0.2f), 2e-3f);
  EXPECT_NEAR(RampLookup(ramp, 0.5f, 2), 2.0f * std::exp(-1.0f), 4e-3f);
  // Each side carries only its own colour, so the other side's channel is exactly zero.
  EXPECT_EQ(RampLookup(ramp, -0.4f, 2), 0.0f);
  EXPECT_EQ(RampLookup(ramp, 0.5f, 0), 0.0f);
  EXPECT_LT(RampLookup(ramp, -1.2f, 0), RampLookup(ramp, -0.4f, 0));
}

}  // namespace
}  // namespace lustrovia
