#include "tools/framing.h"

#include <algorithm>
#include <regex>

namespace lustrovia::cli {

Crop Crop::Parse(const std::string& text) {
  Crop crop;
  if (text == "full") return crop;
  if (text == "layer") {
    crop.kind = Kind::kLayer;
    return crop;
  }
  if (text == "content") {
    crop.kind = Kind::kContent;
    return crop;
  }
  static const std::regex kRect(R"(^(\d{1,6})x(\d{1,6})([+-]\d{1,6})([+-]\d{1,6})$)");
  std::smatch m;
  if (!std::regex_match(text, m, kRect)) {
    throw UsageError("--crop '" + text +
                     "': expected full, layer, content or WIDTHxHEIGHT+X+Y, e.g. 800x300+0-40");
  }
  crop.kind = Kind::kRect;
  crop.rect = {std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
  const std::string problem = CheckImageSize(crop.rect.width, crop.rect.height);
  if (!problem.empty()) throw UsageError("--crop " + text + ": " + problem);
  return crop;
}

namespace {

// The tight box of pixels with alpha above zero, in layer pixels; empty when there is none.
PixelRect CoveredBox(const RenderedFrame& frame) {
  const RgbaImage& image = frame.image;
  int32_t left = image.width, right = -1, top = image.height, bottom = -1;
  for (int32_t y = 0; y < image.height; ++y) {
    const float* row = image.At(0, y);
    for (int32_t x = 0; x < image.width; ++x) {
      if (!(row[4 * x + 3] > 0.0f)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = y;
    }
  }
  if (right < 0) return {};
  return {frame.offset.h + left, frame.offset.v + top, right - left + 1, bottom - top + 1};
}

}  // namespace

PixelRect CropRectangle(const Crop& crop, const RenderedFrame& frame, int32_t layerWidth,
                        int32_t layerHeight, bool* noContent) {
  *noContent = false;
  const PixelRect layer{0, 0, layerWidth, layerHeight};
  switch (crop.kind) {
    case Crop::Kind::kFull:
      return {frame.offset.h, frame.offset.v, frame.image.width, frame.image.height};
    case Crop::Kind::kLayer:
      return layer;
    case Crop::Kind::kRect:
      return crop.rect;
    case Crop::Kind::kContent:
      break;
  }
  const PixelRect box = CoveredBox(frame);
  if (box.width > 0) return box;
  *noContent = true;
  return layer;
}

RenderedFrame CutOut(const RenderedFrame& frame, const PixelRect& rect) {
  RenderedFrame out;
  out.offset = {rect.x, rect.y};
  out.image = RgbaImage(rect.width, rect.height);
  // The overlap of the rectangle and the result, in the result's pixels.
  const int32_t x0 = std::max(0, rect.x - frame.offset.h);
  const int32_t x1 = std::min(frame.image.width, rect.x + rect.width - frame.offset.h);
  const int32_t y0 = std::max(0, rect.y - frame.offset.v);
  const int32_t y1 = std::min(frame.image.height, rect.y + rect.height - frame.offset.v);
  for (int32_t y = y0; y < y1; ++y) {
    if (x1 <= x0) break;
    const float* from = frame.image.At(x0, y);
    float* to = out.image.At(x0 + frame.offset.h - rect.x, y + frame.offset.v - rect.y);
    std::copy(from, from + 4 * static_cast<size_t>(x1 - x0), to);
  }
  return out;
}

}  // namespace lustrovia::cli
