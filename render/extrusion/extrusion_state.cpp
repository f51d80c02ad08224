/*
 * Builds what the extrusion walls need from a shaded front: the shape's measurements and a coarse,
 * blurred grid of its colour. The box and line height of the shape give a scale, and that scale
 * sets both the displacement frame and the grid's cell size. The grid must be sized, then filled,
 * then blurred, because filling adds to zeroed planes. Colours stay as weighted sums throughout,
 * so a reader divides by the weight plane to get an average.
 */
#include "render/extrusion/extrusion_state.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "render/core/gaussian_blur.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

namespace {

struct AccumulateParams {
  const float* source;   // RGBA, width x height
  const float* front;    // RGBA, width x height
  const float* opacity;  // width x height
  float* red;
  float* green;
  float* blue;
  float* weight;
  int32_t width;
  int32_t height;
  int32_t cellSize;
  int32_t gridWidth;
};

// Grid row gy: the working rows gy x cellSize up to (not including) the next cell row.
void AccumulateGridRow(const AccumulateParams& p, int32_t gy) {
  // The grid has at least two rows, so a short image can leave a grid row with no pixels: with
  // height 2 and cells of 2, row 1 runs from 2 to 2 and adds nothing.
  const int32_t yEnd = std::min((gy + 1) * p.cellSize, p.height);
  const size_t cellRow = static_cast<size_t>(gy) * p.gridWidth;
  for (int32_t y = gy * p.cellSize; y < yEnd; ++y) {
    const size_t rowStart = static_cast<size_t>(y) * p.width;
    for (int32_t x = 0; x < p.width; ++x) {
      const size_t i = rowStart + x;
      // Faint edge pixels pull the cell's average less than solid ones, and uncovered pixels leave
      // it untouched.
      const float w = p.opacity[i] * p.source[i * 4 + 3];
      if (w > 0.0f) {
        const size_t c = cellRow + static_cast<size_t>(x / p.cellSize);
        p.red[c] += SoftFaceColour(p.front[i * 4 + 0]) * w;
        p.green[c] += SoftFaceColour(p.front[i * 4 + 1]) * w;
        p.blue[c] += SoftFaceColour(p.front[i * 4 + 2]) * w;
        p.weight[c] += w;
      }
    }
  }
}

}  // namespace

float SoftFaceColour(float v) {
  // The curve's slope at 0.6 is 0.4 x 2.5 = 1, so it joins the straight part without a kink; an
  // input of 1.0 gives about 0.853.
  if (v > 0.6f) return 0.6f + 0.4f * (1.0f - std::exp((v - 0.6f) * -2.5f));
  return std::max(v, 0.0f);
}

float FaceBlurSigma(float faceBlur) { return faceBlur * 2.5f + 1.3f; }

void SizeFaceGrid(FaceGrid& grid, float scale, int32_t width, int32_t height) {
  grid.cellSize = std::max(2, static_cast<int32_t>(scale * 0.01f + 0.5f));
  grid.invCellSize = 1.0f / static_cast<float>(grid.cellSize);
  const int32_t w = std::max(width, 0);
  const int32_t h = std::max(height, 0);
  // Rounded up so that a partial last cell still has a place: width 101 with cells of 6 gives 17,
  // the last holding 5 pixels.
  grid.gridWidth = std::max(2, (w + grid.cellSize - 1) / grid.cellSize);
  grid.gridHeight = std::max(2, (h + grid.cellSize - 1) / grid.cellSize);
  for (FloatPlane* plane : {&grid.red, &grid.green, &grid.blue, &grid.weight}) {
    *plane = FloatPlane(grid.gridWidth, grid.gridHeight, 0.0f);
  }
}

void AccumulateFaceGrid(FaceGrid& grid, const FloatImage& source, const FloatImage& front,
                        const ShapeOpacity& opacity, int32_t width, int32_t height,
                        const RowRunner& runner) {
  const AccumulateParams params{source.data(),
                                front.data(),
                                opacity.plane.data(),
                                grid.red.data(),
                                grid.green.data(),
                                grid.blue.data(),
                                grid.weight.data(),
                                width,
                                height,
                                grid.cellSize,
                                grid.gridWidth};
  // Splitting by grid row rather than image row keeps two jobs from adding to the same cell, so
  // the sums need no locking.
  RunJobs(runner, grid.gridHeight, params, &AccumulateGridRow);
}

void PrepareExtrusion(ExtrusionState& state, const RenderSettings& settings,
                      const FrameGeometry& geometry, const FloatImage& source,
                      const FloatImage& front, const ShapeOpacity& opacity,
                      const ExtrusionExchange& exchange, int32_t width, int32_t height,
                      const RowRunner& runner) {
  // An empty shape keeps the inverted box (width, height, 0, 0); the steps run on with it.
  const AlphaBox box = FindAlphaBox(source, width, height);
  const float x0 = static_cast<float>(box.x0);
  const float y0 = static_cast<float>(box.y0);
  const float x1 = static_cast<float>(box.x1);
  const float y1 = static_cast<float>(box.y1);

  state.lines = FindLineBands(source, width, height, y0, y1 - y0, &runner);
  state.scale = ExtrusionScale(state.lines.lineHeight, geometry.resolutionScale);
  state.centreX = (x0 + x1) * 0.5f;
  state.frame = MakeExtrusionFrame(settings, geometry, x0, y0, x1, y1, state.scale);

  FaceGrid& grid = state.faceGrid;
  SizeFaceGrid(grid, state.scale, width, height);
  AccumulateFaceGrid(grid, source, front, opacity, width, height, runner);
  const float sigma = FaceBlurSigma(exchange.faceBlur);
  // The weight gets the same blur as the colours, which keeps their quotient a true weighted
  // average and carries colour into empty cells near the shape.
  for (FloatPlane* plane : {&grid.red, &grid.green, &grid.blue, &grid.weight}) {
    GaussianBlur(*plane, grid.gridWidth, grid.gridHeight, sigma, runner);
  }
}

}  // namespace lustrovia
