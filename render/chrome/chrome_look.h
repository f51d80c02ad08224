// The values in which the chrome look departs from the metal look. Chrome builds its surface
// with the metal style's shape maps, band waves, wave sets and pulse-field routines; everything
// listed here is what Chrome feeds them, or does on its own, differently. Keeping it in one
// place shows at a glance what makes chrome chrome.
#pragma once

#include <cstdint>

#include "render/core/color_ramp.h"

namespace lustrovia {

// The chrome studio: a dark floor rising to a bright, almost neutral sky. (Metal uses warmer,
// brighter stops.)
inline constexpr int32_t kChromeEnvironmentStopCount = 14;
extern const ColorStop ChromeEnvironmentStops[kChromeEnvironmentStopCount];

// The length that normalises the band path and the pulse-field grid: Chrome measures both in
// units of the shape's extent and runs no text-line detection (metal uses the tallest line).
// lineSpan = min(7.3 x strokeSize, extent).
inline constexpr float kChromeLineSpanStrokes = 7.3f;

// The band centre is the plain sum of the band waves and the ripple; metal squashes its sum
// with 0.05 x tanh(20 s).

// Frost smoothing pulls the soft environment towards its mean by
// frostHigh x 0.21000001 + frostMid x 0.4 (metal weights the second term by a different frost
// measure), averaging the unsmoothed ramp read at these four positions, in this order.
inline constexpr float kChromeFrostMeanPositions[4] = {0.1f, 0.35f, 0.6f, 0.85f};
inline constexpr float kChromeFrostHighPull = 0.21000001f;
inline constexpr float kChromeFrostMidPull = 0.4f;

// The spectral band: eleven evenly shifted lobes (metal: seven, with the lower lobes' shift
// halved).
inline constexpr int32_t kChromeSpectralLobes = 11;
inline constexpr float kChromeLobeStep = 0.2f;

// The warm edge-glow colour above the band; the cool one below it is shared with metal.
inline constexpr uint32_t kChromeCoolEdgeColour = 0x5F749A;
inline constexpr uint32_t kChromeWarmEdgeColour = 0xBE9779;  // metal: 0xD09060
inline constexpr float kChromeEdgeGlowBelow = 0.065f;
inline constexpr float kChromeEdgeGlowAbove = 0.085f;  // metal: 0.12
inline constexpr float kChromeEdgeGlowRampIn = 0.05f;

// The dark base of the environment, scaled by envTint (the same colour as metal's).
inline constexpr uint32_t kChromeDarkBaseColour = 0x26263A;

// The pulse field: Chrome computes no per-column pulse (metal does, for its band glow and its
// 3D hand-off), and Chrome hands its second sheen to the 3D look as the band grid.

}  // namespace lustrovia
