// Prism Chrome's row shader, a strip of covered pixels at a time (render/look/row_strips.h): the
// exponentials, sines, cosines, powers and ramp reads stay one standard call per pixel, in loops
// of their own over the strip's pixels, between the steps' loops over its lanes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "render/chrome/chrome_look.h"
#include "render/chrome/chrome_shader.h"
#include "render/core/clamp.h"
#include "render/core/shading_stages.h"
#include "render/look/row_strips.h"
#include "render/look/surface_terms.h"

namespace lustrovia {
namespace {

// What every pixel of one row reads: the frame's inputs, the row's planes, the terms that are
// the same for every pixel of the frame and those of the row.
struct ChromeRow {
  const StyleContext& ctx;
  const ShapeScalars& sc;
  const ShapeMaps& maps;
  const ChromeLight& light;
  const ChromeLightScalars& ls;
  const PulseField& pulse;
  // The light's ramps, made ready once for the row's many reads; the edge glow is the frosted
  // one with frostHigh above 0, else the plain one.
  RampReader edgeGlow, mainBand, narrowBand, rimBand, environment, softEnvironment;
  int32_t y;
  size_t rowStart;
  float boxWidth;
  float fringeGain;  // the edge glow's strength
  bool frosted;
  bool faceAlways;  // a soft bevel: the face shows down to the outer edge
  Rgb lightK;       // the light colour in the rim highlight's weights
  float grainFrost;
  float fillRate;      // the fill fall-off's rate
  float py, rowLight;  // the pixel centres' y and the band coordinate's row part
  bool grainOn;
  GrainRow grain;
  float rimOffsets[kRimSamples];
  // Whole sub-expressions of the per-pixel terms that only the frame's values enter, each
  // worked out as the pixel's expression writes it, so each rounds as it did there.
  float bandGain = 0.0f;     // brightness x intensity
  float frostSpread = 0.0f;  // 1.6666666 / frostHigh, with frost
  ShadeRowPlanes pl{};
};

ChromeRow ChromeRowAt(const ChromeShadeInputs& in, int32_t y) {
  const StyleContext& ctx = *in.context;
  const ChromeLight& light = *in.light;
  const ChromeLightScalars& ls = light.scalars;
  const bool frosted = ls.frostHigh > 0.0f;
  ChromeRow r{ctx,
              *in.scalars,
              *in.maps,
              light,
              ls,
              light.pulse,
              frosted ? light.frostedEdgeGlow : light.plainEdgeGlow,
              light.mainBand,
              light.narrowBand,
              light.rimBand,
              light.environment,
              light.softEnvironment,
              y,
              static_cast<size_t>(y) * static_cast<size_t>(ctx.width),
              std::max(ctx.shapeWidth, 1.0f),
              0.42f * ls.fringeUnit * light.waves.brightness * 0.16666667f * ls.intensity,
              frosted,
              light.faceFloor > 0.0f,
              {},
              ls.frostHigh * 1.1f + ls.frostMid * 1.54f,
              FillFalloffRate(ctx.strokeSize),
              static_cast<float>(y) + 0.5f,
              0.0f,
              light.grainAmount > 0.0f,
              {0, 1.0f, 0.0f},
              {}};
  for (int c = 0; c < 3; ++c) r.lightK[c] = light.lightColor[c] * kRimLightWeights[c];
  r.bandGain = light.waves.brightness * ls.intensity;
  if (frosted) r.frostSpread = 1.6666666f / ls.frostHigh;
  r.rowLight = (r.py - ctx.centreY) * ls.lightCos;
  if (r.grainOn)
    r.grain = GrainRowAt(GrainCellAt(static_cast<float>(y) + ctx.originY, light.grainCell));
  for (int k = 0; k < kRimSamples; ++k) r.rimOffsets[k] = RimSampleOffset(k, r.sc.bevelWidth);
  r.pl = ShadeRowPlanesAt(ctx, r.maps, *in.out, *in.glow, *in.opacity, y);
  return r;
}

// One strip's pixels and every term the steps work out for them, lane by lane.
struct ChromeStrip {
  int n = 0;  // the pixels in the strip
  int32_t x[kStripLanes] = {};
  // Steps 2 to 9: the pixel's inputs, the bevel normal and depth under it, the wave field (the
  // two sheens t and u, the variation mask v and the bump field bump) and the band coordinate.
  StripLanes px{}, hx{}, nx{}, ny{}, fraction{}, t{}, u{}, v{}, bump{}, wave{}, lightCoord{},
      xSpan{};
  StripLanes thickness{}, bandCentre{}, filled{}, slope{}, cb{}, gdx{}, gdy{}, w{};
  // Step 10: the shading weights.
  StripLanes shade{}, steep{}, fall{}, narrowBelow{}, narrowAbove{}, shimmerOffset{}, bandLine{};
  // Step 11: the face and edge, and the band reads of a band colour.
  StripLanes dist{}, bandDist{}, desat{}, bandLevel{}, spread{}, fringeDist{}, tintMix{},
      steepPow{};
  StripLanes luma{};
  StripRgbLanes tint{}, specAbove{}, specBelow{}, glowAbove{}, glowBelow{}, fringe{}, band{},
      read{};
  StripRgbLanes face{}, edge{};
  // Step 12: the rim, and one rim sample's terms.
  StripLanes rimGain{}, rimDamp{}, satMix{}, uFade{}, ex{}, ey{};
  StripLanes depth{}, vx{}, vy{}, radius{}, theta{}, line{}, fresnel{}, lobe{}, fast{}, slow{};
  StripLanes rimDist{}, hotA{}, hotB{}, core{}, strength{};
  StripRgbLanes env{}, rimAbove{}, rimBelow{}, rimColour{}, rim{};
  // Steps 13 and 14: the blend and the grain; the colour.
  StripLanes blendB{}, grain{};
  StripRgbLanes colour{};
};

// Whether a pixel has a rim (short of the face).
inline bool HasRim(float fraction) { return fraction < 1.0f; }

// Steps 2 to 9: neighbours, clamped at the borders; the bevel normal and depth; the alpha
// ramp's slope (the outward direction) where there is a rim; the wave field and the pulse wave's
// angle.
void ChromeSurfaceStrip(const ChromeRow& r, ChromeStrip& st) {
  const StyleContext& ctx = r.ctx;
  const float* ramp = r.pl.alphaRamp;
  for (int k = 0; k < st.n; ++k) {
    const int32_t x = st.x[k];
    const size_t i = r.rowStart + static_cast<size_t>(x);
    const Neighbours nb = NeighboursOf(i, x, r.y, ctx.width, ctx.height);
    const float px = static_cast<float>(x) + 0.5f;
    const BevelNormal normal = BevelNormalAt(r.pl.bevelHeight, nb);
    st.hx[k] = normal.hx;
    st.nx[k] = normal.nx;
    st.ny[k] = normal.ny;
    st.fraction[k] =
        BevelDepthAt(r.pl.edgeOffsets, r.pl.edgeEntries, ramp[i], r.sc.bevelWidth).fraction;
    if (HasRim(st.fraction[k])) {
      st.gdx[k] = ramp[nb.left] - ramp[nb.right];
      st.gdy[k] = ramp[nb.up] - ramp[nb.down];
    }
    const GridSample cell = LocateInGrid(r.pulse, px, r.py);
    st.t[k] = ReadGrid(r.pulse.sheenA, cell);
    st.u[k] = ReadGrid(r.pulse.sheenB, cell);
    st.v[k] = ReadGrid(r.pulse.variationMask, cell);
    st.bump[k] = ReadGrid(r.pulse.bumpField, cell);
    st.px[k] = px;
    st.thickness[k] = r.pl.rowThickness[i];
    st.bandCentre[k] = r.light.bandCentre[x];
    st.filled[k] = r.pl.filled[i];
    st.slope[k] = r.pl.bevelSlope[i];
    st.cb[k] = r.light.columnBrightness[x];
  }
}

// The frame coordinates, the pulse wave and the band coordinate (steps 3, 8 and 9), and the
// shading weights (step 10).
void ChromeWeightsStrip(const ChromeRow& r, ChromeStrip& st) {
  const float centreX = r.ctx.centreX, extent = r.ctx.extent, lightSin = r.ls.lightSin;
  const float rowLight = r.rowLight, boxWidth = r.boxWidth, shoulder = r.sc.shoulderTwenty;
  const float frequency = r.pulse.pulseFrequency, phase = r.pulse.pulsePhase;
  const float thinMean = r.maps.thinThicknessMean, rate = r.fillRate;
  const float position = r.ls.bandPosition;
  for (int i = 0; i < kStripLanes; ++i) {
    const float px = st.px[i];
    st.lightCoord[i] = (rowLight + (px - centreX) * lightSin) / extent + 0.5f;
    st.xSpan[i] = (px - centreX) / boxWidth;
    st.wave[i] = (px - centreX) * frequency + phase;
    st.w[i] = (st.thickness[i] - thinMean) * 0.15f + st.bandCentre[i] - st.u[i] * 0.05f;
    const float sideShade = SideLight(st.nx[i]);
    st.shade[i] = ShoulderSideLight(sideShade, shoulder);
    st.steep[i] = Steepness(st.hx[i], sideShade);
    st.fall[i] = FillFalloffExponent(st.filled[i], rate);
    st.shimmerOffset[i] = (st.bandCentre[i] - position) * 1.1f + st.xSpan[i];
    st.bandLine[i] = 0.16f * st.ny[i] + st.lightCoord[i];
  }
  StdCosN(st.wave, st.wave, static_cast<size_t>(st.n));
  StdExpN(st.fall, st.fall, static_cast<size_t>(st.n));
  const float pulseGain = r.light.pulseGain;
  for (int i = 0; i < kStripLanes; ++i) {
    st.wave[i] = (st.wave[i] + 1.0f) * 0.5f * pulseGain;
    const float fall = st.fall[i];
    st.narrowBelow[i] = 1.0f / ((2.0f - fall) * 0.5f * st.steep[i] * kChromeBandNarrowing + 1.0f);
    st.narrowAbove[i] = BandNarrowing(st.steep[i], kChromeBandNarrowing, fall);
  }
}

// Step 11: the face (the main band over the soft studio) and the edge (the narrow band over the
// studio), both with the edge-glow fringe.

// Where the pixel sits across the band and the fringe's distance, and the flicker's exponent
// below the band line (in tintMix).
void ChromeBandStrip(const ChromeRow& r, ChromeStrip& st) {
  const float dispersion = r.light.dispersionGain;
  for (int i = 0; i < kStripLanes; ++i) {
    const bool below = st.w[i] <= st.bandLine[i];
    st.dist[i] = (st.bandLine[i] - st.w[i]) * (below ? st.narrowBelow[i] : st.narrowAbove[i]);
    st.bandDist[i] = st.dist[i] / (st.t[i] * 0.25f + 1.0f);
    st.desat[i] = Clamp01(st.t[i] * 0.65f);
    st.spread[i] = st.bump[i] * dispersion;
    st.fringeDist[i] = st.dist[i] / (st.u[i] * 1.2f + 1.0f);
    st.tintMix[i] = -10.0f * (st.bandLine[i] - st.w[i]);
  }
}

// The band's level at the pixel, from the steep bevel's highlight (steepPow, the steepness to
// the power 0.75) and the band's glow, softened on a shouldered bevel; and the edge-glow fringe.
void ChromeBandLevelStrip(const ChromeRow& r, ChromeStrip& st) {
  const float bandGain = r.bandGain;
  const bool shouldered = r.sc.shoulderSlope > 0.0f;
  for (int i = 0; i < kStripLanes; ++i) {
    const float t = st.t[i], u = st.u[i], cb = st.cb[i], wave = st.wave[i];
    const float sl = Smoothstep(Clamp01((st.slope[i] - 0.05f) * 2.857143f));
    const float tp = Clamp01(t) * 0.8f;
    const float soft = shouldered ? (tp + sl - tp * sl) * 0.6f + 0.4f : 1.0f;
    st.bandLevel[i] = bandGain * (st.steepPow[i] * 0.4f * (wave + 0.42f + u) * (cb * 0.3f + 0.7f) +
                                  (wave + 0.5f + t * 1.1f) * soft * cb * 0.15f);
  }
  const float fringeGain = r.fringeGain;
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < kStripLanes; ++i)
      st.fringe[c][i] = SideMix(st.glowAbove[c][i], st.glowBelow[c][i], st.v[i]) * fringeGain;
  }
}

// The warm/cool tint of the face and edge: flipped across the band line with the side mix and
// flickering below it (tintMix holds the flicker); frost softens the flip into a ramp.
void ChromeTintStrip(const ChromeRow& r, ChromeStrip& st) {
  const float fringeUnit = r.ls.fringeUnit;
  const float frostSpread = r.frostSpread;
  const bool frosted = r.frosted;
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < kStripLanes; ++i) {
      const bool below = st.w[i] <= st.bandLine[i];
      const float v = st.v[i];
      const float q = Clamp01((st.w[i] - st.bandLine[i]) * frostSpread + 0.5f);
      const float ramped = (1.0f - v) + (2.0f * v - 1.0f) * Smoothstep(q);
      const float side = frosted ? ramped : (below ? 1.0f - v : v);
      st.tint[c][i] = SideTintChannel(c, side, fringeUnit * st.tintMix[i]);
    }
  }
}

// The reads of one band colour at the pixels that want it: the studio at the band line and the
// spectral band at +-bandDist.
template <class Wants>
void ReadBandStrip(const RampReader& studio, const RampReader& band, ChromeStrip& st, Wants wants) {
  for (int i = 0; i < st.n; ++i) {
    if (!wants(i)) continue;
    const Rgb seen = RampLookup(studio, st.bandLine[i]);
    for (int c = 0; c < 3; ++c) {
      st.read[c][i] = seen[c];
      st.specAbove[c][i] = SpectralAbove(band, st.bandDist[i], st.spread[i], c);
      st.specBelow[c][i] = SpectralBelow(band, st.bandDist[i], st.spread[i], c);
    }
  }
}

// A band colour, into band: the spectral band's reads by strength x the band level over the
// fringe, moved towards its luma by desat.
void ChromeBandColourStrip(ChromeStrip& st, float strength) {
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < kStripLanes; ++i)
      st.band[c][i] = BandChannel(SideMix(st.specAbove[c][i], st.specBelow[c][i], st.v[i]),
                                  strength, st.bandLevel[i], st.fringe[c][i]);
  }
  for (int i = 0; i < kStripLanes; ++i) {
    const Rgb m = TowardsLuma({st.band[0][i], st.band[1][i], st.band[2][i]}, st.desat[i]);
    st.band[0][i] = m[0];
    st.band[1][i] = m[1];
    st.band[2][i] = m[2];
  }
}

// The face: the main band in the light colour over the soft studio in the tint.
void ChromeFaceStrip(const ChromeRow& r, ChromeStrip& st) {
  const auto wants = [&](int i) { return HasFaceAndEdge(st.fraction[i], r.faceAlways); };
  // The tint's exponential below the band line, 1 above it.
  const TakenLanes below =
      LanesTaken(st.n, [&](int i) { return wants(i) && st.w[i] <= st.bandLine[i]; });
  OnTakenLanes(&StdExpN, below, st.tintMix, st.tintMix);
  OnTakenLanes(&SteepPowN, LanesTaken(st.n, wants), st.steep, st.steepPow);
  for (int i = 0; i < st.n; ++i) {
    if (!wants(i)) continue;
    if (!(st.w[i] <= st.bandLine[i])) st.tintMix[i] = 1.0f;
    ReadBothSides(r.edgeGlow, st.fringeDist[i], i, st.glowAbove, st.glowBelow);
  }
  ChromeBandLevelStrip(r, st);
  ChromeTintStrip(r, st);
  ReadBandStrip(r.softEnvironment, r.mainBand, st, wants);
  ChromeBandColourStrip(st, r.light.faceBandGain);
  const Rgb lc = r.light.lightColor;
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < kStripLanes; ++i)
      st.face[c][i] = st.band[c][i] * lc[c] + st.read[c][i] * st.tint[c][i];
  }
}

// The edge: the narrow band in the light colour over the studio in the tint.
void ChromeEdgeStrip(const ChromeRow& r, ChromeStrip& st) {
  const auto wants = [&](int i) {
    return HasFaceAndEdge(st.fraction[i], r.faceAlways) && ShowsEdge(st.fraction[i]);
  };
  ReadBandStrip(r.environment, r.narrowBand, st, wants);
  ChromeBandColourStrip(st, 1.0f);
  const Rgb lc = r.light.lightColor;
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < kStripLanes; ++i)
      st.edge[c][i] = st.tint[c][i] * st.read[c][i] + lc[c] * st.band[c][i];
  }
}

void ChromeFaceAndEdgeStrip(const ChromeRow& r, ChromeStrip& st) {
  const bool faceAlways = r.faceAlways;
  const auto hasFace = [&](int i) { return HasFaceAndEdge(st.fraction[i], faceAlways); };
  const auto hasEdge = [&](int i) { return hasFace(i) && ShowsEdge(st.fraction[i]); };
  if (AnyLane(st.n, hasFace)) {
    ChromeBandStrip(r, st);
    ChromeFaceStrip(r, st);
    if (AnyLane(st.n, hasEdge)) ChromeEdgeStrip(r, st);
  }
  KeepFaceAndEdge(st, faceAlways);
}

// Step 12: the rim, five reflections sampled across the bevel with the travelling shimmer.

// The rim's terms from the second sheen, and the outward direction: the alpha ramp's slope,
// normalised down to the floor (step 6).
void ChromeRimTermsStrip(const ChromeRow& r, ChromeStrip& st) {
  const float brightness = r.light.waves.brightness;
  const float intensity = r.ls.intensity;
  const float floor = r.light.gradFloor;
  for (int i = 0; i < kStripLanes; ++i) {
    const float u = st.u[i];
    st.rimGain[i] = (u + 0.8f) * brightness * intensity * st.cb[i];
    st.rimDamp[i] = 1.0f / (u * 0.15f + 1.0f);
    st.satMix[i] = Clamp01(u * 0.65f);
    st.uFade[i] = Clamp01(u * 0.6f);
    const float dx = st.gdx[i];
    const float dy = st.gdy[i];
    const float len = std::max(std::sqrt(dx * dx + dy * dy), floor);
    st.ex[i] = dx / len;
    st.ey[i] = dy / len;
  }
}

// Rim sample smp's reflection: its tilt, where it meets the studio and the shimmer's and the
// highlights' exponents, then their exponentials, sines and ramp reads at the rim's pixels.
void ChromeRimSampleReads(const ChromeRow& r, ChromeStrip& st, int smp) {
  const auto hasRim = [&](int i) { return HasRim(st.fraction[i]); };
  RimTiltStrip(st, r.rimOffsets[smp], hasRim);
  const float phase1 = r.light.phases.phase1;
  const float phase2 = r.light.phases.phase2;
  for (int i = 0; i < kStripLanes; ++i) {
    const RimTilt t{st.vx[i], st.vy[i], st.radius[i]};
    const RimSample rs = RimSampleFromTilt(st.depth[i], t, st.theta[i], st.bandLine[i]);
    const float line = rs.line;
    st.line[i] = line;
    st.fresnel[i] = rs.fresnel;
    st.lobe[i] = rs.lobe;
    const float w = st.w[i];
    st.rimDist[i] =
        (line - w) * (w <= line ? st.narrowBelow[i] : st.narrowAbove[i]) * st.rimDamp[i];
    const float u = RimShimmerCoord(rs, kChromeShimmerFollowsBentReflection, st.shimmerOffset[i]);
    st.fast[i] = RimFastWave(u, phase2);
    st.slow[i] = RimSlowWave(u, phase1);
    const float hl = line - 1.95f;
    const float ht = line * 10.0f + 8.0f;
    st.hotA[i] = hl * hl * (-25.0f);
    st.hotB[i] = -(ht * ht);
    st.core[i] = rs.depth * rs.depth * (-82.64462f);
  }
  RimSampleCallsStrip(st, r.environment, r.rimBand, hasRim);
  RimStudioStrip(st, r.light.envTintDark);
}

// The light rim sample smp adds: the rim band in the light colour by the shimmer's strength,
// the hot spot, the highlight's core and the studio, all by the Fresnel gain.
void ChromeRimSampleStrip(const ChromeRow& r, ChromeStrip& st, int smp) {
  ChromeRimSampleReads(r, st, smp);
  const float intensity = r.ls.intensity;
  for (int i = 0; i < kStripLanes; ++i) {
    const float e0 = RimShimmerOfWaves(st.fast[i], st.slow[i]);
    const float e1 = LiftedShimmer(e0, st.uFade[i]);
    RimColourAt(st, i, st.v[i], st.satMix[i]);
    const float shade = st.shade[i];
    const float rimGain = st.rimGain[i];
    st.strength[i] =
        (e1 * shade * 0.25024998f + shade * 0.107250005f + e1 * 0.13475f + 0.057750005f) * rimGain *
            std::fabs(st.ex[i]) +
        (e1 * shade * 0.20474999f + shade * 0.08775f + e1 * 0.110249996f + 0.04725f) * rimGain;
    st.hotA[i] = (st.hotA[i] * 2.4f + st.hotB[i] * 0.8f) * intensity * 0.16666667f * e0;
    st.core[i] = st.core[i] * (e0 * 0.88f + 0.12f) * intensity * 0.16666667f;
  }
  const Rgb lc = r.light.lightColor;
  const Rgb lightK = r.lightK;
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < kStripLanes; ++i) {
      const float add = (st.rimColour[c][i] * lc[c] * st.strength[i] + st.hotA[i] * lc[c] +
                         lightK[c] * st.core[i] + st.env[c][i]) *
                        st.fresnel[i];
      st.rim[c][i] = st.rim[c][i] + add;
    }
  }
}

// The rim's light, the mean of its samples; none deep in the face.
void ChromeRimStrip(const ChromeRow& r, ChromeStrip& st) {
  const auto hasRim = [&](int i) { return HasRim(st.fraction[i]); };
  ClearRim(st);
  if (AnyLane(st.n, hasRim)) {
    ChromeRimTermsStrip(r, st);
    for (int smp = 0; smp < kRimSamples; ++smp) ChromeRimSampleStrip(r, st, smp);
  }
  RimMeanStrip(st, hasRim);
}

// Steps 13 and 14: the rim on the outer bevel, edge then face further in; then the grain,
// fixed to the layer: streaks of varying length along each grain row plus a per-cell speckle.
void ChromeColourStrip(const ChromeRow& r, ChromeStrip& st) {
  const float faceFloor = r.light.faceFloor;
  for (int i = 0; i < kStripLanes; ++i)
    st.blendB[i] = Smoothstep(Clamp01((st.fraction[i] - 0.45f) * 1.8181818f));
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < kStripLanes; ++i) {
      const float blendB = st.blendB[i];
      const float blendA = std::max(faceFloor, blendB);
      const float inner = st.edge[c][i] + (st.face[c][i] - st.edge[c][i]) * blendB;
      st.colour[c][i] = st.rim[c][i] + (inner - st.rim[c][i]) * blendA;
    }
  }
  if (!r.grainOn) return;
  for (int i = 0; i < st.n; ++i) {
    const float position = static_cast<float>(st.x[i]) + r.ctx.originX;
    const int32_t cellX = GrainCellAt(position, r.light.grainCell);
    const float grain =
        (StyleGrainStreak(r.grain, cellX) + StyleGrainSpeckle(r.grain, cellX) - 1.25f) *
        (r.grainFrost * st.blendB[i] + 2.2f) * r.light.grainAmount;
    st.grain[i] = 1.0f + grain;
  }
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < kStripLanes; ++i) st.colour[c][i] = st.colour[c][i] * st.grain[i];
  }
}

// Step 15: the writes, the colour and alpha; the glow pass (ChromeGlowRow) adds the opacity of
// thin structures and the glow.
void ChromeWriteStrip(const ChromeRow& r, const ChromeStrip& st) {
  for (int i = 0; i < st.n; ++i) WriteColourAndAlpha(r.pl, st, i);
}

}  // namespace

void ShadeChromeRow(const ChromeShadeInputs& in, int32_t y) {
  const ChromeRow r = ChromeRowAt(in, y);
  // 1. Coverage: the strips of the row's pixels whose alpha is not at or below 0.
  const auto covered = [&](int32_t x0, int32_t count) {
    const Lanes alpha = LoadPixels(r.pl.src + static_cast<size_t>(x0) * 4, count).a;
    return LaneBits(~(alpha <= Broadcast(0.0f)));
  };
  ChromeStrip strip;
  ShadeInStrips(r.ctx.width, strip, covered, [&](ChromeStrip& st) {
    // 2 to 9. Bevel, band coordinate and wave field; 10. shading weights.
    ChromeSurfaceStrip(r, st);
    ChromeWeightsStrip(r, st);
    // 11. Face and edge; 12. rim.
    ChromeFaceAndEdgeStrip(r, st);
    ChromeRimStrip(r, st);
    // 13. Blend; 14. grain; 15. writes.
    ChromeColourStrip(r, st);
    ChromeWriteStrip(r, st);
  });
}

}  // namespace lustrovia
