// Where the working image sits in the layer, at what resolution and time a frame is drawn, and
// the vanishing point of the 3D look relative to the working image.
#pragma once

#include <cstdint>

namespace lustrovia {

struct FrameGeometry {
  double time = 0.0;             // seconds
  float resolutionScale = 1.0f;  // the smaller downsample factor
  float originX = 0.0f;          // layer x of working column 0 (render pixels)
  float originY = 0.0f;          // layer y of working row 0
  uint8_t vanishingPointCentred = 1;
  float vanishingPointX = 0.0f;  // relative to the working image
  float vanishingPointY = 0.0f;
};

// Output margins (left, top, right, bottom) by which the output image exceeds the working image.
struct OutputMargins {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

}  // namespace lustrovia
