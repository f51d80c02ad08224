// The geometry of the 3D look: the shape box, the extrusion scale, the frame that describes how
// far and in which direction every point of the silhouette is pushed towards the vanishing
// point, the displacement rule itself, and the output margins that keep the pushed shape inside
// the output image.
#pragma once

#include <cmath>
#include <cstdint>

#include "render/core/float_image.h"
#include "render/core/frame_geometry.h"

namespace lustrovia {

struct RenderSettings;

// Bounding box of the pixels whose alpha is above 0.02: x0, y0 = smallest column and row,
// x1, y1 = largest column and row + 1. Without such a pixel the box is (width, height, 0, 0).
struct AlphaBox {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

AlphaBox FindAlphaBox(const FloatImage& image, int32_t width, int32_t height);

// The length the 3D look measures depth in: the tallest text line, but at least 8 pixels at
// full resolution (4 at half resolution). A resolution scale of 0 or less counts as 1.
float ExtrusionScale(float lineHeight, float resolutionScale);

// How the silhouette is pushed: towards (vanishX, vanishY) in working-image pixels, by a
// parallel part along (dirX, dirY) and a perspective part proportional to the distance from
// the vanishing point, softly limited to a length of 1 / invReach.
struct ExtrusionFrame {
  float vanishX = 0.0f;
  float vanishY = 0.0f;
  float dirX = 0.0f;
  float dirY = 0.0f;
  float parallelDepth = 0.0f;
  float perspectiveGain = 0.0f;
  float invReach = 0.0f;
};

// Builds the frame for a shape box (x0, y0)-(x1, y1) and extrusion scale from Depth,
// Perspective and the vanishing point of the geometry (below the box when it is centred).
ExtrusionFrame MakeExtrusionFrame(const RenderSettings& settings, const FrameGeometry& geometry,
                                  float x0, float y0, float x1, float y1, float scale);

struct ExtrusionVector {
  float dx = 0.0f;
  float dy = 0.0f;
};

// Displacement of the point (x, y): short pushes stay almost as they are, long ones bend
// smoothly towards the frame's reach. Inline: the final pass calls it for every output pixel.
inline ExtrusionVector ExtrusionOffset(const ExtrusionFrame& frame, float x, float y) {
  const float dx = (frame.vanishX - x) * frame.perspectiveGain + frame.parallelDepth * frame.dirX;
  const float dy = (frame.vanishY - y) * frame.perspectiveGain + frame.parallelDepth * frame.dirY;
  const float q = (dx * dx + dy * dy) * frame.invReach * frame.invReach;
  const float f = 1.0f / std::sqrt(std::sqrt(q * q + 1.0f));
  return {f * dx, f * dy};
}

// Pixels to add on each side of the working image (width x height) so that the pushed shape box
// still fits, with 3 pixels to spare; all 0 when 3D is off, Depth is 0 or less, or the image
// holds no alpha above 0.02.
OutputMargins ExtrusionMargins(const RenderSettings& settings, const FrameGeometry& geometry,
                               const FloatImage& image, int32_t width, int32_t height);

}  // namespace lustrovia
