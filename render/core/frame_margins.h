// The output margins the 3D look asks for around the working image.
#pragma once

#include <cstdint>

#include "render/core/float_image.h"
#include "render/core/frame_geometry.h"
#include "render/setup/render_settings.h"

namespace lustrovia {

// The margins by which the output image exceeds the working image (W x H) so that the extruded
// shape still fits; the frame routine calls this only when ThreeD is on.
OutputMargins ExtrusionOutputMargins(const RenderSettings& settings, const FrameGeometry& geometry,
                                     const FloatImage& image, int32_t width, int32_t height);

}  // namespace lustrovia
