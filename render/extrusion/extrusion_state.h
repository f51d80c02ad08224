// The 3D look's per-frame state, prepared after the style renderer has shaded the front face:
// the shape's text lines and displacement frame, and a coarse, blurred grid of the average
// front-face colour from which the extrusion walls take their colour.
#pragma once

#include <cstdint>

#include "render/core/float_image.h"
#include "render/core/frame_geometry.h"
#include "render/core/parallel_rows.h"
#include "render/core/style_context.h"
#include "render/look/extrusion_exchange.h"
#include "render/extrusion/extrusion_geometry.h"
#include "render/look/line_bands.h"

namespace lustrovia {

struct RenderSettings;

// Weighted sums of the soft-limited front colour per cell of cellSize x cellSize working
// pixels, and the sum of the weights; blurred once accumulated. The average colour of a cell is
// (red, green, blue) / weight.
struct FaceGrid {
  int32_t gridWidth = 0;
  int32_t gridHeight = 0;
  int32_t cellSize = 1;
  float invCellSize = 1.0f;
  FloatPlane red;
  FloatPlane green;
  FloatPlane blue;
  FloatPlane weight;
};

struct ExtrusionState {
  ExtrusionFrame frame;
  FaceGrid faceGrid;
  LineBands lines;
  float scale = 0.0f;
  float centreX = 0.0f;  // x of the centre of the shape box
};

// Measures the shape of source (premultiplied, width x height), finds its text lines, builds
// the displacement frame and the blurred face-colour grid from front (straight linear RGB) and
// fills state. Reads exchange.faceBlur only; runs the grid's row jobs through the runner.
void PrepareExtrusion(ExtrusionState& state, const RenderSettings& settings,
                      const FrameGeometry& geometry, const FloatImage& source,
                      const FloatImage& front, const ShapeOpacity& opacity,
                      const ExtrusionExchange& exchange, int32_t width, int32_t height,
                      const RowRunner& runner);

// Sizes the grid for the extrusion scale (cells about a hundredth of it, at least 2 pixels; at
// least 2 x 2 cells) and zeroes its planes.
void SizeFaceGrid(FaceGrid& grid, float scale, int32_t width, int32_t height);

// Adds every working pixel of weight opacity x alpha > 0 to its cell: soft(front colour) x
// weight and the weight. One job per grid row; a job touches only the cells of its row.
void AccumulateFaceGrid(FaceGrid& grid, const FloatImage& source, const FloatImage& front,
                        const ShapeOpacity& opacity, int32_t width, int32_t height,
                        const RowRunner& runner);

// Blur of the face grid in cells: 1.3, widened up to 3.8 as faceBlur goes from 0 to 1.
float FaceBlurSigma(float faceBlur);

// The front colour as the walls take it: kept up to 0.6, above that eased towards (never
// reaching) 1.0; negative values count as 0.
float SoftFaceColour(float v);

}  // namespace lustrovia
