// Everything about the chrome light that does not depend on the pixel, computed once per frame
// on the calling thread (apart from the pulse field's row jobs): the light direction, the frost,
// fringe and intensity terms, the band waves and phases, the band's centre and brightness per
// column, the glass tint and light colour, the studio environment and its frosted copy, the
// three spectral band ramps, the two edge-glow ramps and the shader's remaining constants.
#pragma once

#include <cstdint>
#include <vector>

#include "render/core/color_ramp.h"
#include "render/core/parallel_rows.h"
#include "render/core/style_context.h"
#include "render/look/light_bands.h"
#include "render/look/pulse_field.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// The per-frame scalars taken from the controls and the shape frame, in the order they are
// derived.
struct ChromeLightScalars {
  float lightSin = 0;
  float lightCos = 1;
  float frost = 0;
  float frostLow = 0;
  float frostMid = 0;
  float frostHigh = 0;        // from the unclamped Frost, which reaches 150 %
  float bandSpread = 0;       // 0.75 .. 1.25 with frostLow
  float bandWidthFactor = 1;  // exactly 1 for the fixed band width of 7
  float fringe = 0;
  float fringeUnit = 0;
  float intensity = 0;
  float sharpness = 0;
  float bandPosition = 0;
  double t = 0;  // the animation time: the context's time with Pulse above 0, else 0
  float ripple = 0;
  float dirSign = 1;  // -1 when the light travels left to right
  float boxWidth = 1;
  float pulseUnit = 0;
  float bandVariation = 0;
};

// Reads settings and the shape frame of context; touches nothing.
ChromeLightScalars ComputeChromeLightScalars(const RenderSettings& settings,
                                             const StyleContext& context);

// The animation phases of the chrome band, in radians (phase1 and phase2 follow dirSign).
struct ChromePhases {
  float phase0 = 0;
  float phase1 = 0;
  float phase2 = 0;
  float pulseSine = 0;
  float pulseFactor = 1;
};

ChromePhases ComputeChromePhases(const RenderSettings& settings, const ChromeLightScalars& s,
                                 float extent);

// The band's centre line (band coordinate) and brightness factor for every column x of a
// width-column image: the plain sum of the band waves, the light position and the ripple.
void ChromeBandPath(const BandWaves& waves, const ChromeLightScalars& s, const ChromePhases& phases,
                    int32_t width, float centreX, float extent, bool leftToRight,
                    std::vector<float>& bandCentre, std::vector<float>& columnBrightness);

// The chrome spectral band: 2048 entries over [-1.6, 1.6], eleven lobes shifted evenly by
// (k x 0.2 - 1) x dispersion, each a Gaussian of width wBelow below and wAbove above its
// centre, weighted into red (peaking at the lobe a = 1.62), green (a = 1) and blue (a = 0.38),
// desaturated to 86 % and tinted. Overwrites ramp.
void ChromeSpectralBand(ColorRamp& ramp, float wBelow, float wAbove, float dispersion,
                        const Rgb& tint);

// The whole light of one frame; owns its tables and its pulse field.
struct ChromeLight {
  ChromeLightScalars scalars;
  BandWaves waves;
  PulseField pulse;
  ChromePhases phases;
  std::vector<float> bandCentre;        // width entries
  std::vector<float> columnBrightness;  // width entries
  Rgb envTint{1, 1, 1};
  Rgb lightColor{1, 1, 1};
  Rgb envTintDark{0, 0, 0};
  ColorRamp environment;
  ColorRamp softEnvironment;
  ColorRamp mainBand;
  ColorRamp narrowBand;
  ColorRamp rimBand;
  ColorRamp plainEdgeGlow;
  ColorRamp frostedEdgeGlow;  // built only when frostHigh > 0, else empty
  float grainAmount = 0;
  float grainCell = 1;  // pixels
  float gradFloor = 0;
  float pulseGain = 0;
  float dispersionGain = 0;
  float faceBandGain = 1;
  float faceFloor = 0;
};

// Builds the light of one frame in order: scalars, band waves for the animation time, the
// pulse field (row jobs through runner), phases, glass tint, light colour, then as one set of
// jobs through runner the band path in runs of columns, the environment ramps with frost
// smoothing, the spectral band ramps in runs of entries and the edge-glow ramps, and last the
// remaining constants. The values are the same at any thread count. edgeSigma is the shape
// maps' blur width. Reads settings and context only.
ChromeLight SetUpChromeLight(const RenderSettings& settings, const StyleContext& context,
                             float edgeSigma, const RowRunner& runner);

}  // namespace lustrovia
