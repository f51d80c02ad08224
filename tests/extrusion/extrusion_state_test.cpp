/*
 * Checks how an extrusion's per-frame state is prepared: the measured shape (scale, centre, text
 * lines, vanishing point) and a coarse grid of face colour. The helpers are tested alone first,
 * then PrepareExtrusion as a whole. SizeFaceGrid has to run before AccumulateFaceGrid, because it
 * sets the cell size and allocates the planes that the accumulation adds into. The blur test
 * rebuilds PrepareExtrusion's grid from those two calls plus GaussianBlur and expects equal
 * values. TwoLines supplies the shape for the tests that need real content.
 */
#include "render/extrusion/extrusion_state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "extrusion_fixtures.h"
#include "render/core/gaussian_blur.h"
#include "render/settings/render_settings.h"

namespace lustrovia {
namespace {

using testing::PaintRect;
using testing::ThreadPoolSuite;

// Sets the straight front colour (r, g, b) of one pixel.
void SetFront(FloatImage& front, int32_t x, int32_t y, float r, float g, float b) {
  // Only the three colour channels are written; the pixel's alpha in the front image keeps its
  // value. The accumulation test takes coverage from the source image's alpha instead.
  float* p = front.At(x, y);
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

TEST(ExtrusionState, StartsWithAnEmptyGrid) {
  const ExtrusionState state;
  EXPECT_EQ(state.faceGrid.gridWidth, 0);
  EXPECT_EQ(state.faceGrid.gridHeight, 0);
  // Cell size 1 with inverse 1 keeps the two fields reciprocal even before SizeFaceGrid has run.
  EXPECT_EQ(state.faceGrid.cellSize, 1);
  EXPECT_EQ(state.faceGrid.invCellSize, 1.0f);
  EXPECT_EQ(state.faceGrid.red.size(), 0u);
  EXPECT_EQ(state.faceGrid.weight.size(), 0u);
  EXPECT_TRUE(state.lines.rowTop.empty());
  EXPECT_TRUE(state.lines.rowInvHeight.empty());
}

TEST(FaceGrid, CellsFollowTheScaleAndNeverFewerThanTwoByTwo) {
  struct Case {
    const char* name;
    float scale;
    int32_t w, h, cellSize, gridWidth, gridHeight;
  };
  // The expected cell sizes match scale / 100 rounded to nearest with a floor of 2: 250 gives 2.5
  // and so 3. Grid sizes round up so that a partial last cell counts: 17 rows in 4-pixel cells
  // need 5. Where that leaves a single cell, as with 5 rows in 5-pixel cells, the minimum of 2
  // applies.
  const Case cases[] = {
      {"small scale: 2-pixel cells", 20.0f, 9, 4, 2, 5, 2},
      {"narrower than two cells", 20.0f, 1, 3, 2, 2, 2},
      {"scale 250: 3-pixel cells", 250.0f, 10, 30, 3, 4, 10},
      {"scale 449 rounds down to 4", 449.0f, 16, 17, 4, 4, 5},
      {"scale 450 rounds up to 5", 450.0f, 23, 5, 5, 5, 2},
  };
  for (const Case& c : cases) {
    FaceGrid grid;
    SizeFaceGrid(grid, c.scale, c.w, c.h);
    EXPECT_EQ(grid.cellSize, c.cellSize) << c.name;
    EXPECT_EQ(grid.invCellSize, 1.0f / static_cast<float>(c.cellSize)) << c.name;
    EXPECT_EQ(grid.gridWidth, c.gridWidth) << c.name;
    EXPECT_EQ(grid.gridHeight, c.gridHeight) << c.name;
    // The colour sums and the weight share one cell index, so all four planes must have the grid's
    // dimensions.
    for (const FloatPlane* plane : {&grid.red, &grid.green, &grid.blue, &grid.weight}) {
      EXPECT_EQ(plane->width, c.gridWidth) << c.name;
      EXPECT_EQ(plane->height, c.gridHeight) << c.name;
    }
  }
}

TEST(FaceGrid, SoftLimitKeepsLowValuesAndNeverReachesOne) {
  // Exact comparison: up to and including 0.6 the value passes through unrounded, and the
  // exponential shoulder starts only above that.
  EXPECT_EQ(SoftFaceColour(0.3f), 0.3f);
  EXPECT_EQ(SoftFaceColour(0.6f), 0.6f);
  EXPECT_EQ(SoftFaceColour(-0.5f), 0.0f);
  EXPECT_NEAR(SoftFaceColour(2.0f), 0.98792f, 1e-5f);  // 0.6 + 0.4 (1 - e^-3.5)
  EXPECT_LT(SoftFaceColour(3.0f), 1.0f);
  // Just above the knee the result must still rise rather than stick at 0.6: 0.6 + 0.4 (1 -
  // e^-0.025) is about 0.6099.
  EXPECT_GT(SoftFaceColour(0.61f), 0.6f);
}

TEST(FaceGrid, AccumulatesWeightedSoftColourPerCell) {
  // 8 x 4 pixels in 2 x 2 cells: a 4 x 2 grid.
  const int32_t w = 8, h = 4;
  FloatImage source(w, h);
  FloatImage front(w, h);
  // Opacity starts at 1 everywhere, so a pixel's weight is its source alpha except where the
  // opacity is changed below.
  ShapeOpacity opacity{FloatPlane(w, h, 1.0f)};
  // Cell (0, 0): one bright opaque pixel and one half-covered, half-opaque pixel.
  PaintRect(source, 0, 0, 1, 1);
  SetFront(front, 0, 0, 2.0f, 0.3f, -1.0f);
  PaintRect(source, 1, 1, 2, 2, 0.5f);
  opacity.plane.At(1, 1) = 0.5f;
  SetFront(front, 1, 1, 0.4f, 0.4f, 0.4f);
  // Cell (1, 0): covered but with zero opacity. Cell (2, 1): coloured front but no alpha.
  PaintRect(source, 2, 0, 4, 2);
  opacity.plane.At(2, 0) = opacity.plane.At(3, 0) = opacity.plane.At(2, 1) =
      opacity.plane.At(3, 1) = 0.0f;
  SetFront(front, 4, 2, 1.0f, 1.0f, 1.0f);
  // Cell (3, 1): a single pixel of weight 1 in the last cell.
  PaintRect(source, 7, 3, 8, 4);
  SetFront(front, 7, 3, 0.1f, 0.2f, 0.3f);

  FaceGrid grid;
  // Scale 8 is far below the point where cells grow, so the 2-pixel minimum applies and pixel (x,
  // y) falls in cell (x / 2, y / 2).
  SizeFaceGrid(grid, 8.0f, w, h);
  ASSERT_EQ(grid.gridWidth, 4);
  ASSERT_EQ(grid.gridHeight, 2);
  AccumulateFaceGrid(grid, source, front, opacity, w, h, RowRunner{});

  // A pixel weighs alpha x opacity: 1 x 1 for the bright one plus 0.5 x 0.5 for the other.
  EXPECT_NEAR(grid.weight.At(0, 0), 1.25f, 1e-6f);
  // Each colour is soft-limited before it is weighted: 2.0 becomes 0.98792 at weight 1, and 0.4 at
  // weight 0.25 adds 0.1. Limiting the finished sum instead would give a different value.
  EXPECT_NEAR(grid.red.At(0, 0), 0.98792f + 0.1f, 1e-5f);
  EXPECT_NEAR(grid.green.At(0, 0), 0.3f + 0.1f, 1e-6f);
  EXPECT_NEAR(grid.blue.At(0, 0), 0.1f, 1e-6f);  // the negative channel adds nothing
  EXPECT_NEAR(grid.weight.At(3, 1), 1.0f, 1e-6f);
  EXPECT_NEAR(grid.blue.At(3, 1), 0.3f, 1e-6f);
  // The other six cells must stay at exactly zero, which also shows that no pixel spills into a
  // neighbouring cell.
  for (const auto& cell : {std::pair{1, 0}, std::pair{2, 0}, std::pair{0, 1}, std::pair{1, 1},
                           std::pair{2, 1}, std::pair{3, 0}}) {
    EXPECT_EQ(grid.weight.At(cell.first, cell.second), 0.0f)
        << "cell " << cell.first << ", " << cell.second;
    EXPECT_EQ(grid.red.At(cell.first, cell.second), 0.0f)
        << "cell " << cell.first << ", " << cell.second;
  }
}

// A 40 x 32 working image with two text-like lines, a light front colour and full opacity.
struct TwoLines {
  static constexpr int32_t w = 40, h = 32;
  FloatImage source{w, h};
  FloatImage front{w, h};
  ShapeOpacity opacity{FloatPlane(w, h, 1.0f)};
  TwoLines() {
    // Two blocks side by side form the upper line, rows 4 .. 13; the wider block below fills rows
    // 18 .. 27. The four empty rows between them separate the lines.
    PaintRect(source, 4, 4, 14, 14);
    PaintRect(source, 16, 4, 28, 14);
    PaintRect(source, 6, 18, 36, 28);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) SetFront(front, x, y, 0.2f + 0.02f * x, 0.5f, 0.9f);
  }
};

TEST(PrepareExtrusion, MeasuresTheShapeAndItsLines) {
  const TwoLines f;
  RenderSettings settings;
  settings.ThreeD = true;
  settings.Depth = 20.0f;
  settings.Perspective = 0.0f;
  FrameGeometry geometry;
  const ExtrusionExchange exchange;
  struct Case {
    const char* name;
    float resolutionScale, scale;
  };
  // Two lines 10 rows tall: the scale is the line height, or the 8-pixel floor times the
  // resolution scale when that is larger.
  const Case cases[] = {{"full resolution", 1.0f, 10.0f}, {"double scale", 2.0f, 16.0f}};
  for (const Case& c : cases) {
    geometry.resolutionScale = c.resolutionScale;
    ExtrusionState state;
    PrepareExtrusion(state, settings, geometry, f.source, f.front, f.opacity, exchange, f.w, f.h,
                     RowRunner{});
    EXPECT_EQ(state.scale, c.scale) << c.name;
    // The middle of the box edges 4 and 36, the right edge being one past the last painted column.
    EXPECT_EQ(state.centreX, 20.0f) << c.name;  // box columns 4 .. 35
    EXPECT_EQ(state.lines.lineHeight, 10.0f) << c.name;
    EXPECT_EQ(state.lines.rowTop[10], 4.0f) << c.name;
    EXPECT_EQ(state.lines.rowTop[20], 18.0f) << c.name;
    // Centred vanishing point, Perspective 0: straight down by Depth x scale.
    EXPECT_EQ(state.frame.vanishX, 20.0f) << c.name;
    // 28 is the bottom edge of the box, one past row 27, so the point lies at 31 for scale 10 and
    // at 32.8 for scale 16.
    EXPECT_FLOAT_EQ(state.frame.vanishY, 28.0f + 0.3f * c.scale) << c.name;
    EXPECT_FLOAT_EQ(state.frame.parallelDepth, 0.2f * c.scale) << c.name;
    // Both scales are too small to enlarge the cells, so the 40 x 32 image gives 20 x 16 cells
    // either way.
    EXPECT_EQ(state.faceGrid.cellSize, 2) << c.name;
    EXPECT_EQ(state.faceGrid.gridWidth, 20) << c.name;
    EXPECT_EQ(state.faceGrid.gridHeight, 16) << c.name;
  }
}

TEST(PrepareExtrusion, FrostWidensTheFaceBlur) {
  EXPECT_FLOAT_EQ(FaceBlurSigma(0.0f), 1.3f);
  EXPECT_FLOAT_EQ(FaceBlurSigma(1.0f), 3.8f);

  const TwoLines f;
  RenderSettings settings;
  settings.ThreeD = true;
  settings.Depth = 8.0f;
  const FrameGeometry geometry;
  // The unblurred grid, for comparison with the grid the preparation blurs.
  FaceGrid raw;
  // Scale 10 is the line height of TwoLines, the scale PrepareExtrusion measures at full
  // resolution, so both grids get the same cells.
  SizeFaceGrid(raw, 10.0f, f.w, f.h);
  AccumulateFaceGrid(raw, f.source, f.front, f.opacity, f.w, f.h, RowRunner{});

  struct Case {
    float faceBlur, sigma;
  };
  for (const Case& c : {Case{0.0f, 1.3f}, Case{1.0f, 3.8f}}) {
    ExtrusionExchange exchange;
    exchange.faceBlur = c.faceBlur;
    ExtrusionState state;
    PrepareExtrusion(state, settings, geometry, f.source, f.front, f.opacity, exchange, f.w, f.h,
                     RowRunner{});
    const FloatPlane* got[4] = {&state.faceGrid.red, &state.faceGrid.green, &state.faceGrid.blue,
                                &state.faceGrid.weight};
    const FloatPlane* unblurred[4] = {&raw.red, &raw.green, &raw.blue, &raw.weight};
    for (int k = 0; k < 4; ++k) {
      // GaussianBlur works in place, so each plane is copied first; the raw grid is needed again
      // for the second sigma.
      FloatPlane expected = *unblurred[k];
      // Sigma counts grid cells, not image pixels, since the blur runs on the grid. The weight
      // plane gets the same sigma as the colours.
      GaussianBlur(expected, raw.gridWidth, raw.gridHeight, c.sigma, RowRunner{});
      ASSERT_EQ(got[k]->values, expected.values) << "faceBlur " << c.faceBlur << " plane " << k;
    }
  }
}

TEST(PrepareExtrusion, EmptyShapeStillGivesATwoByTwoGridAndFloorScale) {
  const int32_t w = 3, h = 3;
  const FloatImage source(w, h);
  const FloatImage front(w, h);
  const ShapeOpacity opacity{FloatPlane(w, h, 1.0f)};
  RenderSettings settings;
  settings.ThreeD = true;
  settings.Depth = 8.0f;
  ExtrusionState state;
  PrepareExtrusion(state, settings, FrameGeometry{}, source, front, opacity, ExtrusionExchange{}, w,
                   h, RowRunner{});
  // With no lines to measure, the scale falls back to its 8-pixel floor.
  EXPECT_EQ(state.scale, 8.0f);
  EXPECT_EQ(state.centreX, 1.5f);  // of the inverted box (3, 3, 0, 0)
  EXPECT_EQ(state.faceGrid.gridWidth, 2);
  EXPECT_EQ(state.faceGrid.gridHeight, 2);
  for (float v : state.faceGrid.weight.values) EXPECT_EQ(v, 0.0f);
}

TEST(PrepareExtrusion, SameGridOnOneAndFifteenThreads) {
  const TwoLines f;
  RenderSettings settings;
  settings.ThreeD = true;
  settings.Depth = 8.0f;
  ExtrusionExchange exchange;
  // A nonzero face blur, between the two ends tested above.
  exchange.faceBlur = 0.4f;
  ExtrusionState one, many;
  PrepareExtrusion(one, settings, FrameGeometry{}, f.source, f.front, f.opacity, exchange, f.w, f.h,
                   ThreadPoolSuite<1>::Runner());
  PrepareExtrusion(many, settings, FrameGeometry{}, f.source, f.front, f.opacity, exchange, f.w,
                   f.h, ThreadPoolSuite<15>::Runner());
  // Values must be equal, not just close. Float sums depend on the order of addition, so the way
  // rows are shared among threads must not change the order in which a cell's pixels are added.
  EXPECT_EQ(one.faceGrid.red.values, many.faceGrid.red.values);
  EXPECT_EQ(one.faceGrid.green.values, many.faceGrid.green.values);
  EXPECT_EQ(one.faceGrid.blue.values, many.faceGrid.blue.values);
  EXPECT_EQ(one.faceGrid.weight.values, many.faceGrid.weight.values);
}

}  // namespace
}  // namespace lustrovia
