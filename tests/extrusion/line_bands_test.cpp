#include "render/look/line_bands.h"

#include <gtest/gtest.h>

#include <vector>

#include "extrusion_fixtures.h"

namespace lustrovia {
namespace {

using testing::PaintRect;

struct Rows {
  int32_t start, end;  // painted rows [start, end)
};
struct RowExpect {
  int32_t row;
  float top;
  float lineHeight;  // height of the line the row belongs to
};
struct Case {
  const char* name;
  std::vector<Rows> bars;
  float bandTop, bandHeight;  // the single-line defaults handed in
  float lineHeight;
  std::vector<RowExpect> rows;
};

TEST(LineBands, AssignsRowsToTextLines) {
  const Case cases[] = {
      {"single line: every row takes the defaults",
       {{5, 13}},
       5.0f,
       8.0f,
       8.0f,
       {{0, 5, 8}, {5, 5, 8}, {12, 5, 8}, {19, 5, 8}}},
      {"two lines with an odd gap: the middle gap row goes up",
       {{2, 8}, {11, 17}},
       2.0f,
       15.0f,
       6.0f,
       {{0, 2, 6}, {7, 2, 6}, {8, 2, 6}, {9, 2, 6}, {10, 11, 6}, {16, 11, 6}, {19, 11, 6}}},
      {"a dot row under the last line merges into it",
       {{1, 9}, {13, 21}, {23, 25}},
       1.0f,
       24.0f,
       12.0f,
       {{8, 1, 8}, {11, 1, 8}, {12, 13, 12}, {24, 13, 12}, {27, 13, 12}}},
      {"a short middle band goes to the nearer neighbour",
       {{0, 8}, {10, 12}, {16, 24}},
       0.0f,
       24.0f,
       12.0f,
       {{0, 0, 12}, {11, 0, 12}, {13, 0, 12}, {14, 0, 12}, {15, 16, 8}, {20, 16, 8}}},
      {"a short middle band between equal gaps goes to the upper line",
       {{0, 8}, {11, 13}, {16, 24}},
       0.0f,
       24.0f,
       13.0f,
       {{12, 0, 13}, {14, 0, 13}, {15, 16, 8}}},
      {"an underline merged into the only line leaves the defaults",
       {{2, 12}, {13, 15}},
       2.0f,
       13.0f,
       13.0f,
       {{0, 2, 13}, {14, 2, 13}, {27, 2, 13}}},
      {"a line a third as tall as the tallest merges",
       {{0, 12}, {20, 24}},
       0.0f,
       24.0f,
       24.0f,
       {{0, 0, 24}, {23, 0, 24}}},
      {"a line exactly 35 % of the tallest stays a line",
       {{0, 20}, {21, 28}},
       0.0f,
       28.0f,
       20.0f,
       {{19, 0, 20}, {20, 0, 20}, {21, 21, 7}, {27, 21, 7}}},
      {"no content at all", {}, 3.0f, 0.0f, 0.0f, {{0, 3, 1}, {27, 3, 1}}},
  };
  const int32_t w = 12, h = 28;
  for (const Case& c : cases) {
    FloatImage image(w, h);
    // Text-like bars: two letters of different widths per line, not the full width.
    for (const Rows& r : c.bars) {
      PaintRect(image, 1, r.start, 4, r.end);
      PaintRect(image, 6, r.start, 11, r.end);
    }
    const LineBands lines = FindLineBands(image, w, h, c.bandTop, c.bandHeight);
    // The rows looked at as jobs on host threads find the same lines.
    const RowRunner threads = testsupport::ThreadPoolSuite<15>::Runner();
    const LineBands onThreads = FindLineBands(image, w, h, c.bandTop, c.bandHeight, &threads);
    EXPECT_EQ(onThreads.rowTop, lines.rowTop) << c.name;
    EXPECT_EQ(onThreads.rowInvHeight, lines.rowInvHeight) << c.name;
    EXPECT_EQ(onThreads.lineHeight, lines.lineHeight) << c.name;
    ASSERT_EQ(lines.rowTop.size(), static_cast<size_t>(h)) << c.name;
    ASSERT_EQ(lines.rowInvHeight.size(), static_cast<size_t>(h)) << c.name;
    EXPECT_EQ(lines.lineHeight, c.lineHeight) << c.name;
    for (const RowExpect& e : c.rows) {
      EXPECT_EQ(lines.rowTop[e.row], e.top) << c.name << ", row " << e.row;
      EXPECT_FLOAT_EQ(lines.rowInvHeight[e.row], 1.0f / e.lineHeight)
          << c.name << ", row " << e.row;
    }
  }
}

TEST(LineBands, FaintRowsAreNotContent) {
  // Alpha 0.02 is not above the threshold, so the faint bar is no line of its own.
  FloatImage image(8, 20);
  PaintRect(image, 0, 2, 8, 8);
  PaintRect(image, 0, 12, 8, 18, 0.02f);
  PaintRect(image, 3, 14, 4, 15, 0.021f);  // one pixel just above: a one-row band
  const LineBands lines = FindLineBands(image, 8, 20, 2.0f, 6.0f);
  // The one-row band is short and merges into the bar: a single band, the defaults apply.
  EXPECT_EQ(lines.lineHeight, 6.0f);
  EXPECT_EQ(lines.rowTop[15], 2.0f);
}

}  // namespace
}  // namespace lustrovia
