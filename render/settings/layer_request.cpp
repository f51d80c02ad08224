// Pre-render's arithmetic: the frame's time and size, the Vanishing Point's place, the margin and
// the rectangles.
#include "render/settings/layer_request.h"

#include <algorithm>
#include <cmath>

namespace lustrovia {

namespace {

// Turns the layer's time, size and downsampling into record fields, and derives the margin and the
// input and result rectangles from them. ApplyLayerRequest takes its margin from the record's
// bloom settings, so those must be filled beforehand. It also resets the Vanishing Point and sets
// the BaseMargin and LayerHeight that FrameMarginFor reads, so it has to run before
// PlaceVanishingPoint and FrameMarginFor. Rectangle arithmetic is widened to 64 bits and then
// saturated.
int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A whole-pixel size from a double, saturating where no int32 can hold it.
int32_t CeilToInt32(double v) {
  const double c = std::ceil(v);
  // Only NaN differs from itself; it is caught here because converting it to an integer is
  // undefined.
  if (!(c == c)) return 0;
  return static_cast<int32_t>(std::clamp(c, -2147483648.0, 2147483647.0));
}

PixelRect Grown(const PixelRect& r, int32_t margin) {
  return PixelRect{ClampToInt32(int64_t{r.left} - margin), ClampToInt32(int64_t{r.top} - margin),
                   ClampToInt32(int64_t{r.right} + margin),
                   ClampToInt32(int64_t{r.bottom} + margin)};
}

}  // namespace

bool IsEmpty(const PixelRect& r) { return r.right <= r.left || r.bottom <= r.top; }

void StoreRect(const PixelRect& r, int32_t (&out)[4]) {
  out[0] = r.left;
  out[1] = r.top;
  out[2] = r.right;
  out[3] = r.bottom;
}

double DownsampleFactor(int32_t numerator, uint32_t denominator) {
  return denominator == 0 ? 1.0 : static_cast<double>(numerator) / static_cast<double>(denominator);
}

double SecondsAt(int32_t time, uint32_t timeScale) {
  return timeScale == 0 ? 0.0 : static_cast<double>(time) / static_cast<double>(timeScale);
}

void ApplyLayerRequest(const LayerRequest& g, RenderSettings& s) {
  s.Downsample = static_cast<float>(std::min(g.downsampleX, g.downsampleY));
  s.TimeSeconds = SecondsAt(g.currentTime, g.timeScale);
  s.LayerWidth = g.layerWidth * g.downsampleX;
  s.LayerHeight = g.layerHeight * g.downsampleY;
  // BaseMarginFor takes the shorter side in render pixels, so Downsample and both layer sizes must
  // be set first. A 1920 x 1080 layer at 0.5 passes 540.
  s.BaseMargin = s.Margin =
      BaseMarginFor(s, s.Downsample, static_cast<float>(std::min(s.LayerWidth, s.LayerHeight)));
  s.VanishingPointCentred = true;
  s.VanishingPoint[0] = s.VanishingPoint[1] = 0.0f;
}

void PlaceVanishingPoint(double pointX, double pointY, const LayerRequest& g, RenderSettings& s) {
  const double x = pointX - g.originX;
  const double y = pointY - g.originY;
  s.VanishingPoint[0] = static_cast<float>(x);
  s.VanishingPoint[1] = static_cast<float>(y);
  const double w = g.layerWidth;
  const double h = g.layerHeight;
  const double dsx = g.downsampleX;
  const double dsy = g.downsampleY;
  // Both axes must pass the same test. For a layer 1000 wide at 0.5, x passes within 0.375 of 250
  // here, or within 0.75 of 500 in the next test.
  const bool nearInRenderPixels =
      std::fabs(x - (w * 0.5) * dsx) < 0.75 * dsx && std::fabs(y - (h * 0.5) * dsy) < 0.75 * dsy;
  const bool nearInLayerPixels = std::fabs(x - w * 0.5) < 0.75 && std::fabs(y - h * 0.5) < 0.75;
  s.VanishingPointCentred = nearInRenderPixels || nearInLayerPixels;
}

PixelRect InputRequestRect(const LayerRequest& g) {
  return PixelRect{0, 0, CeilToInt32(g.layerWidth * g.downsampleX),
                   CeilToInt32(g.layerHeight * g.downsampleY)};
}

bool InputGrewBeyond(const PixelRect& r, const PixelRect& requested) {
  if (IsEmpty(r)) return false;
  return r.left < requested.left || r.top < requested.top || r.right > requested.right ||
         r.bottom > requested.bottom;
}

int32_t FrameMarginFor(const RenderSettings& s, const PixelRect& inputMax) {
  if (!s.ThreeD) return s.BaseMargin;
  // Widened before subtracting, since bottom minus top can exceed the int32 range.
  double h = IsEmpty(inputMax) ? 0.0 : static_cast<double>(int64_t{inputMax.bottom} - inputMax.top);
  h = std::max(h, s.LayerHeight);
  return std::max(s.BaseMargin, ThreeDMarginFor(s, static_cast<float>(h)));
}

ResultRects ResultRectsFor(const PixelRect& inputResult, const PixelRect& inputMax,
                           const PixelRect& asked, int32_t margin) {
  // An empty result is not grown: a margin of 4 would turn 0, 0, 0, 0 into an 8 x 8 area.
  const PixelRect e = IsEmpty(inputResult) ? inputResult : Grown(inputResult, margin);
  ResultRects r;
  r.maxResult = IsEmpty(inputMax) ? e : Grown(inputMax, margin);
  r.result = PixelRect{std::max(asked.left, e.left), std::max(asked.top, e.top),
                       std::min(asked.right, e.right), std::min(asked.bottom, e.bottom)};
  // Rectangles that do not overlap leave right below left; asked 0..100 against 150..200 gives
  // left 150, right 100, which collapses to zero width at 150.
  if (r.result.right < r.result.left) r.result.right = r.result.left;
  if (r.result.bottom < r.result.top) r.result.bottom = r.result.top;
  return r;
}

}  // namespace lustrovia
