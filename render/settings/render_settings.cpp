// The two look default sets and the copying of one into a record.
#include "render/settings/render_settings.h"

#include <algorithm>
#include <iterator>

namespace lustrovia {

namespace {

// The look fields both sets share.
RenderSettings CommonDefaults() {
  // The member initializers leave LightAngle, SideLightAngle and LeftToRight at 0 and ThreeD off
  // in both sets. Renderer, Frost, GlassColor, Speed and LightPosition are left for the two
  // callers to fill.
  RenderSettings s;
  s.LightColorAuto = true;
  s.LightColor[0] = 1.0f;
  s.LightColor[1] = 0.62f;
  s.LightColor[2] = 0.86f;
  s.Bloom = 1.02f;
  s.ShapeSource = 2;
  s.BandWidth = 7.0f;
  s.Fringe = 1.62f;
  s.BloomSize = 40.0f;
  s.BevelWidth = 1.9f;
  s.Grain = 0.62f;
  s.Pulse = 1.0f;
  s.Variation = 1.44f;
  s.Ripple = 0.036f;
  s.BevelSharpness = 0.36f;
  s.Shoulder = 0.52f;
  s.Intensity = 7.1f;
  s.Seed = 1.0f;
  s.LoopSeconds = 4.1f;
  // The extrusion values are seeded although ThreeD stays false, so they are in place once it is
  // switched on.
  s.Depth = 8.0f;
  s.Perspective = 0.6f;
  s.SideLight = 1.0f;
  s.Rim = 1.0f;
  return s;
}

}  // namespace

RenderSettings MetalDefaults() {
  RenderSettings s = CommonDefaults();
  s.Renderer = StyleRenderer::kMetal;
  s.Frost = 0.7f;
  s.GlassColor[0] = s.GlassColor[1] = s.GlassColor[2] = 191.0f / 255.0f;  // 0.7490196
  s.Speed = 1.0f;
  s.LightPosition = 22.0f;
  return s;
}

// Differs from the metal set in five fields: Renderer, Frost (1.0 against 0.7), the glass grey
// (238 against 191), Speed (0.86 against 1.0) and LightPosition (32 against 22).
RenderSettings ChromeDefaults() {
  RenderSettings s = CommonDefaults();
  s.Renderer = StyleRenderer::kChrome;
  s.Frost = 1.0f;
  s.GlassColor[0] = s.GlassColor[1] = s.GlassColor[2] = 238.0f / 255.0f;  // 0.9333333
  s.Speed = 0.86f;
  s.LightPosition = 32.0f;
  return s;
}

// Goes field by field because assigning the whole record would also overwrite the geometry and the
// sample vectors. The order is that of the struct; a look field added there needs a line here, or
// s keeps its old value.
void ApplyLookDefaults(const RenderSettings& d, RenderSettings& s) {
  s.Renderer = d.Renderer;
  s.Frost = d.Frost;
  std::copy(std::begin(d.GlassColor), std::end(d.GlassColor), s.GlassColor);
  s.LightColorAuto = d.LightColorAuto;
  std::copy(std::begin(d.LightColor), std::end(d.LightColor), s.LightColor);
  s.Bloom = d.Bloom;
  s.Speed = d.Speed;
  s.ShapeSource = d.ShapeSource;
  s.LightAngle = d.LightAngle;
  s.LightPosition = d.LightPosition;
  s.BandWidth = d.BandWidth;
  s.Fringe = d.Fringe;
  s.BloomSize = d.BloomSize;
  s.BevelWidth = d.BevelWidth;
  s.Grain = d.Grain;
  s.Pulse = d.Pulse;
  s.Variation = d.Variation;
  s.Ripple = d.Ripple;
  s.LeftToRight = d.LeftToRight;
  s.BevelSharpness = d.BevelSharpness;
  s.Shoulder = d.Shoulder;
  s.Intensity = d.Intensity;
  s.Seed = d.Seed;
  s.LoopSeconds = d.LoopSeconds;
  s.ThreeD = d.ThreeD;
  s.Depth = d.Depth;
  s.Perspective = d.Perspective;
  s.SideLight = d.SideLight;
  s.Rim = d.Rim;
  s.SideLightAngle = d.SideLightAngle;
  // A track belongs to the record whose samples it addresses: never taken from another record.
  s.SpeedTrack = nullptr;
}

}  // namespace lustrovia
