// Where the chrome look departs from the metal look. Chrome builds its surface with the metal
// style's shape maps, band waves, glass tint, light colour, frost smoothing, wave sets and
// pulse-field routines, called with the values below; what Chrome does with procedures of its
// own (the eleven-lobe spectral band, the band ramp widths, the shader) lives in chrome_light
// and chrome_shader. Everything that differs between the two styles is listed here.
#pragma once

#include <cstdint>

#include "render/core/color_ramp.h"

namespace lustrovia {

// The length that normalises the bevel, the band path and the pulse-field grid is the shape's
// extent: Chrome runs no text-line detection (metal uses its tallest text line), so
// lineSpan = min(7.3 x strokeSize, extent), the band coordinate and the grid are measured in
// extents, and the pulse field has no per-column pulse (metal's feeds its band glow).
inline constexpr float kChromeLineSpanStrokes = 7.3f;

// The chrome studio: a dark floor rising to a bright, almost neutral sky (metal's is warmer).
inline constexpr int32_t kChromeEnvironmentStopCount = 14;
extern const ColorStop ChromeEnvironmentStops[kChromeEnvironmentStopCount];

// The band centre is the plain sum of the band waves, the light position and the ripple, with
// the phase modulation added before the first wave's own phase; metal squashes its sum with
// 0.05 x tanh(20 s).

// Frost smoothing pulls the soft environment towards its mean by
// frostHigh x 0.21000001 + frostMid x 0.4 (metal weights its second term by
// clamp((frost - 0.7) x 3.3333333, 0, 1)), the mean taken over the unsmoothed ramp read at these
// four positions, in this order (metal: 0.85, 0.35, 0.1, 0.6).
inline constexpr float kChromeFrostMeanPositions[4] = {0.1f, 0.35f, 0.6f, 0.85f};
inline constexpr float kChromeFrostHighPull = 0.21000001f;
inline constexpr float kChromeFrostMidPull = 0.4f;

// The spectral band: eleven lobes shifted evenly by (k x 0.2 - 1) x dispersion (metal: seven
// lobes, the shift of the lower ones halved). Its widths and dispersion come from the frost,
// the band spread and the pulse factor (see SetUpChromeLight).
inline constexpr int32_t kChromeSpectralLobes = 11;
inline constexpr float kChromeLobeStep = 0.2f;

// The edge glow: the cool colour below the band line is metal's, the warm one above it is
// Chrome's own, and Chrome uses both at full strength with a shorter fall-off above (metal:
// 0xD09060, 0.12, the cool side at 70 % and both dimmed by frost). The frosted ramp differs only
// in its ramp-in, frostHigh x 0.35 + 0.05, and exists only with frostHigh above 0.
inline constexpr uint32_t kChromeCoolEdgeColour = 0x5F749A;
inline constexpr uint32_t kChromeWarmEdgeColour = 0xBE9779;
inline constexpr float kChromeEdgeGlowBelow = 0.065f;
inline constexpr float kChromeEdgeGlowAbove = 0.085f;
inline constexpr float kChromeEdgeGlowRampIn = 0.05f;

// How much a steep bevel narrows the band where its centre lies above the pixel's line
// (metal: 1.9), and whether the rim's shimmer follows the bent horizontal reflection (metal's
// does; Chrome's follows the unbent one). The rim's shimmer is lifted and its band desaturated
// by the second sheen (metal: by the band's brightness across the text line).
inline constexpr float kChromeBandNarrowing = 2.2f;
inline constexpr bool kChromeShimmerFollowsBentReflection = false;

// The dark base of the environment, scaled by envTint (the same colour as metal's).
inline constexpr uint32_t kChromeDarkBaseColour = 0x26263A;

}  // namespace lustrovia
