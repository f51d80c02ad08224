// Stable identifiers of the effect's parameters and the mapping between a parameter's disk id
// (`ParamId`, stored in projects) and its index in the host's parameter array.
#pragma once

#include <array>
#include <cstdint>

namespace lustrovia {

// A parameter's disk id, 0..145. 0 is the input layer.
using ParamId = int32_t;

constexpr int kParamCount = 146;

// No parameter: what a lookup gives where there is none.
constexpr ParamId kNoParam = -1;

// The Style popup's values: its second entry is the menu's separator, which renders as Prism
// Chrome.
enum StyleChoice : int32_t { kStyleMetal = 1, kStyleSeparator = 2, kStyleChrome = 3 };

// The Follows popup's values.
enum FollowsChoice : int32_t { kFollowsLayer = 1, kFollowsComp = 2 };

// The Light Color Mode popup's values (both Styles): only "Custom" uses the Light Color.
enum LightColorModeChoice : int32_t { kLightColorFromGlass = 1, kLightColorCustom = 2 };

// The Direction popup's values (both Styles).
enum DirectionChoice : int32_t { kDirectionRightToLeft = 1, kDirectionLeftToRight = 2 };

// The Shape Source popup's values.
enum ShapeSourceChoice : int32_t {
  kShapeSourceAuto = 1,
  kShapeSourceAlpha = 2,
  kShapeSourceLuminance = 3,
};

// Disk ids of the controls that rendering and the control rules address by name.
enum : ParamId {
  kParamInput = 0,

  // Style switch and the first index that rendering reads.
  kParamStyle = 53,

  // 3D Effect group.
  kParam3DGroup = 119,
  kParam3DEnable = 120,
  kParam3DDepth = 121,
  kParam3DPerspective = 122,
  kParam3DSideLight = 124,
  kParam3DSideLightAngle = 5,
  kParam3DRim = 125,
  kParam3DVanishingPoint = 123,
  kParam3DFollows = 127,
  kParam3DGroupEnd = 126,

  // Prism Metal group.
  kParamMetalGroup = 98,
  kParamMetalColorGroup = 130,
  kParamMetalGlassColor = 100,
  kParamMetalLightColorMode = 101,
  kParamMetalLightColor = 102,
  kParamMetalColorGroupEnd = 131,
  kParamMetalLightGroup = 132,
  kParamMetalPulse = 109,
  kParamMetalVariation = 110,
  kParamMetalRipple = 111,
  kParamMetalPosition = 105,
  kParamMetalIntensity = 115,
  kParamMetalFringe = 107,
  kParamMetalDirection = 112,
  kParamMetalLightAngle = 42,
  kParamMetalLightGroupEnd = 133,
  kParamMetalSurfaceGroup = 134,
  kParamMetalFrost = 99,
  kParamMetalGrain = 108,
  kParamMetalBevelWidth = 106,
  kParamMetalBevelSharpness = 113,
  kParamMetalShoulder = 114,
  kParamMetalBloom = 103,
  kParamMetalSurfaceGroupEnd = 135,
  kParamMetalMotionGroup = 136,
  kParamMetalSpeed = 104,
  kParamMetalSeed = 116,
  kParamMetalLoop = 117,
  kParamMetalMotionGroupEnd = 137,
  kParamMetalGroupEnd = 118,

  // Prism Chrome group.
  kParamChromeGroup = 128,
  kParamChromeColorGroup = 138,
  kParamChromeGlassColor = 55,
  kParamChromeLightColorMode = 56,
  kParamChromeLightColor = 57,
  kParamChromeColorGroupEnd = 139,
  kParamChromeLightGroup = 140,
  kParamChromePulse = 89,
  kParamChromeVariation = 90,
  kParamChromeRipple = 91,
  kParamChromePosition = 81,
  kParamChromeIntensity = 95,
  kParamChromeFringe = 84,
  kParamChromeDirection = 92,
  kParamChromeLightAngle = 6,
  kParamChromeLightGroupEnd = 141,
  kParamChromeSurfaceGroup = 142,
  kParamChromeFrost = 54,
  kParamChromeGrain = 85,
  kParamChromeBevelWidth = 83,
  kParamChromeBevelSharpness = 93,
  kParamChromeShoulder = 94,
  kParamChromeBloom = 58,
  kParamChromeSurfaceGroupEnd = 143,
  kParamChromeMotionGroup = 144,
  kParamChromeSpeed = 59,
  kParamChromeSeed = 96,
  kParamChromeLoop = 97,
  kParamChromeMotionGroupEnd = 145,
  kParamChromeGroupEnd = 129,

  kParamShapeSource = 61,
};

// Entry i is the `ParamId` of parameter index i. A permutation of 0..145.
extern const std::array<ParamId, kParamCount> ParamOrder;

// The index of a parameter, or -1 when `paramId` (taken as unsigned) is above 145. The inverse
// table is filled on first use under a thread-safe one-time initialisation.
int32_t IndexOfParam(ParamId paramId);

}  // namespace lustrovia
