#include "render/extrusion/extrusion_geometry.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "render/look/line_bands.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

AlphaBox FindAlphaBox(const FloatImage& image, int32_t width, int32_t height) {
  AlphaBox box{width, height, 0, 0};
  for (int32_t y = 0; y < height; ++y) {
    const float* row = image.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      if (row[static_cast<size_t>(x) * 4 + 3] > 0.02f) {
        box.x0 = std::min(box.x0, x);
        box.x1 = std::max(box.x1, x + 1);
        box.y0 = std::min(box.y0, y);
        box.y1 = std::max(box.y1, y + 1);
      }
    }
  }
  return box;
}

float ExtrusionScale(float lineHeight, float resolutionScale) {
  const float r = resolutionScale > 0.0f ? resolutionScale : 1.0f;
  return std::max(8.0f * r, lineHeight);
}

ExtrusionFrame MakeExtrusionFrame(const RenderSettings& settings, const FrameGeometry& geometry,
                                  float x0, float y0, float x1, float y1, float scale) {
  ExtrusionFrame frame;
  const float cx = (x0 + x1) * 0.5f;
  const float cy = (y0 + y1) * 0.5f;
  if (geometry.vanishingPointCentred) {
    // A centred vanishing point sits a little below the shape's bottom edge.
    frame.vanishX = cx;
    frame.vanishY = y1 + 0.3f * scale;
  } else {
    frame.vanishX = geometry.vanishingPointX;
    frame.vanishY = geometry.vanishingPointY;
  }

  const float depth = std::max(settings.Depth, 0.0f) * 0.01f * scale;
  const float p = std::clamp(settings.Perspective, 0.0f, 1.0f);

  const float toX = frame.vanishX - cx;
  const float toY = frame.vanishY - cy;
  const float len = std::max(std::sqrt(toX * toX + toY * toY), 0.25f * scale);
  frame.dirX = toX / len;
  frame.dirY = toY / len;

  const float half = std::max((x1 - x0) * 0.5f, 1.2f * scale);
  frame.parallelDepth = (1.0f - p) * (1.0f - p) * depth;
  frame.perspectiveGain = p * depth * 2.1276596f / half;
  frame.invReach = 1.0f / std::max(3.0f * depth, 0.001f);
  return frame;
}

OutputMargins ExtrusionMargins(const RenderSettings& settings, const FrameGeometry& geometry,
                               const FloatImage& image, int32_t width, int32_t height) {
  OutputMargins margins;
  if (!settings.ThreeD || !(settings.Depth > 0.0f)) return margins;
  const AlphaBox box = FindAlphaBox(image, width, height);
  if (box.Empty()) return margins;

  const float x0 = static_cast<float>(box.x0);
  const float y0 = static_cast<float>(box.y0);
  const float x1 = static_cast<float>(box.x1);
  const float y1 = static_cast<float>(box.y1);
  const LineBands lines = FindLineBands(image, width, height, y0, y1 - y0);
  const float scale = ExtrusionScale(lines.lineHeight, geometry.resolutionScale);
  const ExtrusionFrame frame = MakeExtrusionFrame(settings, geometry, x0, y0, x1, y1, scale);

  // The largest push beyond each side over the four corners of the box.
  float negX = 0.0f, posX = 0.0f, negY = 0.0f, posY = 0.0f;
  const float cornersX[4] = {x0, x1, x0, x1};
  const float cornersY[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) {
    const ExtrusionVector d = ExtrusionOffset(frame, cornersX[i], cornersY[i]);
    negX = std::max(negX, -d.dx);
    posX = std::max(posX, d.dx);
    negY = std::max(negY, -d.dy);
    posY = std::max(posY, d.dy);
  }

  // A side grows only when a pushed corner would leave the image, then with 3 pixels to spare.
  // A push no int32 can hold (a damaged Depth) saturates, so that the frame fails as too large
  // instead of converting out of range; a push that is not a number grows nothing.
  const auto grow = [](float beyond) {
    const float c = std::ceil(beyond);
    if (!(c > -3.0f)) return 0;
    if (c > 2147483520.0f) return std::numeric_limits<int32_t>::max();
    return std::max(static_cast<int32_t>(c) + 3, 0);
  };
  margins.left = grow(negX - x0);
  margins.top = grow(negY - y0);
  margins.right = grow(posX - (static_cast<float>(width) - x1));
  margins.bottom = grow(posY - (static_cast<float>(height) - y1));
  return margins;
}

}  // namespace lustrovia
