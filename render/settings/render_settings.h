// The per-frame record of control values and frame geometry, its two look default sets and the
// margin arithmetic. It knows no host: smart pre-render fills it from the controls, smart render
// hands it read-only to every render stage, and nothing that includes it reads a control.
#pragma once

#include <cstdint>
#include <vector>


namespace lustrovia {

// The renderer a record asks for.
enum class StyleRenderer : int32_t { kNone = 0, kChrome = 1, kMetal = 2 };

// How the motion controls vary over [0, now], sampled so that the animation phase can be
// integrated. Kind 0: nothing varies; 1: only the pulse-on state varies; 2: Speed or Loop varies.
struct SpeedTrackData {
  int32_t Kind = 0;
  double PulseOnIntegral = 0.0;
  int32_t SampleCount = 0;
  double Step = 0.1;
  double LastStep = 0.0;
  const float* Speeds = nullptr;
  const float* PulseOn = nullptr;
  const float* Loops = nullptr;
};

struct RenderSettings {
  // Look fields, read from the controls of the chosen Style.
  StyleRenderer Renderer = StyleRenderer::kNone;
  float Frost = 0.0f;
  float GlassColor[3] = {0.0f, 0.0f, 0.0f};
  bool LightColorAuto = false;
  float LightColor[3] = {0.0f, 0.0f, 0.0f};
  float Bloom = 0.0f;
  float Speed = 0.0f;
  int32_t ShapeSource = 0;  // 0 = alpha, 1 = alpha x luminance, 2 = automatic
  float LightAngle = 0.0f;  // degrees, sign inverted
  float LightPosition = 0.0f;
  float BandWidth = 0.0f;
  float Fringe = 0.0f;
  float BloomSize = 0.0f;
  float BevelWidth = 0.0f;
  float Grain = 0.0f;
  float Pulse = 0.0f;
  float Variation = 0.0f;
  float Ripple = 0.0f;
  int32_t LeftToRight = 0;
  float BevelSharpness = 0.0f;
  float Shoulder = 0.0f;
  float Intensity = 0.0f;
  float Seed = 0.0f;
  float LoopSeconds = 0.0f;
  bool ThreeD = false;
  float Depth = 0.0f;
  float Perspective = 0.0f;
  float SideLight = 0.0f;
  float Rim = 0.0f;
  float SideLightAngle = 0.0f;  // degrees, sign inverted
  const SpeedTrackData* SpeedTrack = nullptr;

  // Geometry fields, filled by smart pre-render.
  double TimeSeconds = 0.0;
  float Downsample = 0.0f;
  int32_t InputCheckoutId = 0;
  int32_t InputRect[4] = {0, 0, 0, 0};   // left, top, right, bottom
  int32_t OutputRect[4] = {0, 0, 0, 0};  // left, top, right, bottom
  int32_t BaseMargin = 0;
  int32_t Margin = 0;
  double LayerWidth = 0.0;
  double LayerHeight = 0.0;
  bool VanishingPointCentred = false;
  float VanishingPoint[2] = {0.0f, 0.0f};

  // The animation record and the storage its pointers address.
  SpeedTrackData SpeedTrackRecord;
  std::vector<float> SpeedSamples;
  std::vector<float> PulseOnSamples;
  std::vector<float> LoopSamples;
};

// The two fixed look sets that seed the record before any control is read and give the
// duplicated style controls their defaults.
RenderSettings MetalDefaults();
RenderSettings ChromeDefaults();

// Copies the look fields of a default set into settings (geometry and samples untouched).
void ApplyLookDefaults(const RenderSettings& defaults, RenderSettings& settings);

// The bloom's reach in whole pixels for a stroke estimate x.
int32_t BloomMargin(const RenderSettings& settings, float x);

// The expansion in pixels the bloom needs around the input at downsample factor ds on a layer
// whose smaller side is minSide render pixels; never more than ceil(ds x 1200) + 4.
int32_t BaseMarginFor(const RenderSettings& settings, float ds, float minSide);

// The expansion the 3D extrusion needs on a layer h render pixels high; 0 while ThreeD is off.
int32_t ThreeDMarginFor(const RenderSettings& settings, float h);

}  // namespace lustrovia
