// The margin arithmetic: how far the bloom reaches for a stroke estimate (used by the frame
// routine) or for the layer's size (used at pre-render), and how far the 3D extrusion reaches.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/settings/render_settings.h"

namespace lustrovia {

namespace {

// The widest bloom blur's reach per pixel of spread: 3.3 x 1.6 x 0.00625 x 0.54 per unit of
// bloom and size, 3.3 x 1.6 x 0.00625 x 1.26 per unit of size. The frame routine's estimate and
// the pre-render margin carry these factors to slightly different float precision.
struct ReachFactors {
  float perBloom;
  float perSize;
};
constexpr ReachFactors kFrameReach{0.01782f, 0.04158f};
constexpr ReachFactors kLayerReach{0.017819999f, 0.041579995f};

float BloomReach(const RenderSettings& s, const ReachFactors& k, float spread) {
  const float b = std::max(s.Bloom, 0.0f);
  const float z = std::max(s.BloomSize, 0.0f);
  return (b * z * k.perBloom + z * k.perSize) * spread;
}

// The ceiling as a whole number of pixels; values no int32 can hold saturate (NaN gives 0), so
// that a damaged setting cannot overflow the conversion.
int32_t CeilToPixels(float v) {
  const float c = std::ceil(v);
  if (!(c == c)) return 0;
  if (c >= 2147483648.0f) return INT32_MAX - 4;  // leaves room for the + 4 below
  if (c < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(c);
}

}  // namespace

int32_t BloomMargin(const RenderSettings& s, float x) {
  if (!(s.Bloom > 0.0f)) return 4;
  return CeilToPixels(BloomReach(s, kFrameReach, std::max(x, 1.0f))) + 4;
}

int32_t BaseMarginFor(const RenderSettings& s, float ds, float minSide) {
  const int32_t cap = CeilToPixels(ds * 1200.0f) + 4;
  if (!(s.Bloom > 0.0f)) return std::min(cap, 4);
  const float spread = std::max({ds * 8.0f, minSide * 0.25f, 1.0f});
  return std::min(cap, CeilToPixels(BloomReach(s, kLayerReach, spread)) + 4);
}

int32_t ThreeDMarginFor(const RenderSettings& s, float h) {
  if (!s.ThreeD) return 0;
  return CeilToPixels(std::max(s.Depth, 0.0f) * 0.029999999f * h) + 4;
}

}  // namespace lustrovia
