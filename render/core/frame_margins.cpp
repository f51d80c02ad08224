#include "render/core/frame_margins.h"

namespace lustrovia {

OutputMargins ExtrusionOutputMargins(const RenderSettings& settings, const FrameGeometry& geometry,
                                     const FloatImage& image, int32_t width, int32_t height) {
  // The 3D look's margins are asked for here: ExtrusionMargins(settings, geometry, image, W, H)
  // gives left, top, right and bottom once the extrusion geometry is part of the build. Until
  // then the output image is the working image.
  (void)settings;
  (void)geometry;
  (void)image;
  (void)width;
  (void)height;
  return OutputMargins{};
}

}  // namespace lustrovia
