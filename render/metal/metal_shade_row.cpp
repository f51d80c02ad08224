// Prism Metal's row shader, a strip of covered pixels at a time (render/look/row_strips.h): the
// exponentials, sines, powers and ramp reads stay one standard call per pixel, in loops of their
// own over the strip's pixels, between the steps' loops over its lanes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "render/core/clamp.h"
#include "render/core/shading_stages.h"
#include "render/look/row_strips.h"
#include "render/look/surface_terms.h"
#include "render/metal/metal_shader.h"

namespace lustrovia {
namespace {

constexpr float kInnerGlow[3] = {0.8f, 0.92f, 1.15f};
constexpr float kInnerLight[3] = {0.86f, 0.92f, 1.0f};
// How much a steep bevel narrows the band (Chrome's is kChromeBandNarrowing).
constexpr float kBandNarrowing = 1.9f;

// What every pixel of one row reads: the frame's inputs, the row's planes and the row-only terms.
struct MetalRow {
  const StyleContext& ctx;
  const ShapeMaps& maps;
  const MetalLight& light;
  const MetalColumns& col;
  const MetalShadeConstants& k;
  const ShapeScalars& sc;
  const PulseField& pulse;
  int32_t y;
  size_t rowStart;
  float bRow;            // the band coordinate's row part
  GridSample rowSample;  // the pulse-field row at the pixel centres
  bool grainOn;
  GrainRow grain;
  float rimOffsets[kRimSamples];
  float intensity, brightness;
  const float* distance = nullptr;  // the maps' signed distance, whole
  // The light's ramps, made ready once for the row's many reads.
  RampReader mainBand, frostedGlow, narrowBand, plainGlow, edgeBand, environment, softEnvironment;
  // Whole sub-expressions of the per-pixel terms that only the frame's values enter, each
  // worked out as the pixel's expression writes it, so each rounds as it did there.
  float bandLightGain = 0.0f;  // intensity x brightness
  float edgeGain = 0.0f;       // intensity x 0.16666667
  float spotUnit = 0.0f;       // intensityUnit x 0.9
  float bevelGlowUnit = 0.0f;  // 0.7 x intensityUnit
  float innerSpan = 0.0f;      // lineSpan x 0.04
  float grainFrost = 0.0f;     // frostMid x 0.7 + frostHigh x 0.5
  float fillRate = 0.0f;       // the fill fall-off's rate
  float envelopeAbove = 0.0f;  // frostBlur + 0.10000001
  float envelopeBelow = 0.0f;  // frostBlur x 0.5 + 0.11999999
  Rgb lightK{};                // the light colour in the rim highlight's weights
  Rgb innerGlowTint{};         // the environment tint in the inner glow's weights
  bool faceAlways = false;     // a soft bevel: the face shows down to the outer edge
  ShadeRowPlanes pl{};
};

MetalRow MetalRowAt(const MetalShadeInputs& in, int32_t y) {
  const StyleContext& ctx = *in.context;
  const MetalLight& light = *in.light;
  const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(ctx.width);
  MetalRow r{ctx,
             *in.maps,
             light,
             *in.columns,
             in.constants,
             *in.scalars,
             *in.pulse,
             y,
             rowStart,
             0.0f,
             {},
             false,
             {0, 8.0f, 0.0f},
             {},
             light.intensity,
             light.waves.brightness,
             nullptr,
             light.mainBand,
             light.frostedGlow,
             light.narrowBand,
             light.plainGlow,
             light.edgeBand,
             light.environment,
             light.softEnvironment};
  r.bRow =
      ((static_cast<float>(y) + 0.5f - in.lines->rowTop[y]) * in.lines->rowInvHeight[y] - 0.5f) *
      light.lightCos;
  r.rowSample = LocateInGrid(r.pulse, 0.5f, static_cast<float>(y) + 0.5f);
  r.grainOn = r.k.grainAmount > 0.0f;
  if (r.grainOn)
    r.grain = GrainRowAt(GrainCellAt(static_cast<float>(y) + ctx.originY, r.k.grainCell));
  for (int s = 0; s < kRimSamples; ++s) r.rimOffsets[s] = RimSampleOffset(s, r.sc.bevelWidth);
  r.distance = r.maps.signedDistance.data();
  r.bandLightGain = r.intensity * r.brightness;
  r.edgeGain = r.intensity * 0.16666667f;
  r.spotUnit = r.k.intensityUnit * 0.9f;
  r.bevelGlowUnit = 0.7f * r.k.intensityUnit;
  r.innerSpan = r.sc.lineSpan * 0.04f;
  r.grainFrost = light.frostMid * 0.7f + light.frostHigh * 0.5f;
  r.fillRate = FillFalloffRate(ctx.strokeSize);
  r.envelopeAbove = r.k.frostBlur + 0.10000001f;
  r.envelopeBelow = r.k.frostBlur * 0.5f + 0.11999999f;
  r.faceAlways = r.k.faceFloor > 0.0f;
  for (int c = 0; c < 3; ++c) {
    r.lightK[c] = light.lightColor[c] * kRimLightWeights[c];
    r.innerGlowTint[c] = light.envTint[c] * kInnerGlow[c];
  }
  r.pl = ShadeRowPlanesAt(ctx, r.maps, *in.out, *in.glow, *in.opacity, y);
  return r;
}

// One strip's pixels and every term the steps work out for them, lane by lane.
struct MetalStrip {
  int n = 0;  // the pixels in the strip
  int32_t x[kStripLanes] = {};
  // Step 1: the pixel's inputs, and the bevel normal and depth under it.
  StripLanes b{}, hx{}, nx{}, ny{}, fraction{}, sA{}, sB{}, vm{}, bump{}, colP{}, wave{};
  StripLanes thickness{}, bandOffset{}, filled{}, slope{}, cb{}, ripple{}, inside{}, gdx{}, gdy{};
  // Step 2: the band.
  StripLanes g{}, v{}, centre{}, sideMix{}, steep{}, fill{}, slopeBelow{}, slopeAbove{}, D{};
  // Step 3: the face and edge colours, and the band reads of a reflection.
  StripLanes rel{}, bd{}, ff{}, steepPow{}, bandLight{}, gain{}, d1{}, hh{}, disp{}, satF{};
  StripLanes glowIn{}, luma{}, gate{}, fringeAt{};
  StripRgbLanes specAbove{}, specBelow{}, glowAbove{}, glowBelow{}, refl{}, read{}, tint{};
  StripRgbLanes face{}, edge{};
  // Step 4: the rim, and one rim sample's terms.
  StripLanes bandGauss{}, ab{}, spread{}, desat{}, rimGain{}, spotGain{}, ex{}, ey{}, bevelGlow{};
  StripLanes depth{}, vx{}, vy{}, radius{}, theta{}, line{}, fresnel{}, lobe{}, fast{}, slow{};
  StripLanes rimDist{}, core{}, hotA{}, hotB{}, spot{}, grim{};
  StripRgbLanes env{}, rimAbove{}, rimBelow{}, rimColour{}, rim{};
  // Steps 5 and 6: the inner light and the grain; the colour.
  StripLanes Ef{}, mixF{}, inner{}, grain{};
  StripRgbLanes colour{};
};

// Whether a pixel has a rim: where it shows the edge.
inline bool HasRim(float fraction) { return ShowsEdge(fraction); }

// Step 1: the pixel's inputs from the planes, the pulse grid and the column tables; the alpha
// ramp's slope (the outward direction) only where there is a rim.
void MetalSurfaceStrip(const MetalRow& r, MetalStrip& st) {
  const float* ramp = r.pl.alphaRamp;
  for (int i = 0; i < st.n; ++i) {
    const int32_t x = st.x[i];
    const size_t p = r.rowStart + static_cast<size_t>(x);
    const Neighbours nb = NeighboursOf(p, x, r.y, r.ctx.width, r.ctx.height);
    const BevelNormal normal = BevelNormalAt(r.pl.bevelHeight, nb);
    st.hx[i] = normal.hx;
    st.nx[i] = normal.nx;
    st.ny[i] = normal.ny;
    st.fraction[i] =
        BevelDepthAt(r.pl.edgeOffsets, r.pl.edgeEntries, ramp[p], r.sc.bevelWidth).fraction;
    const GridSample gs{r.col.gridI0[x], r.rowSample.j0, r.col.gridFx[x], r.rowSample.fy};
    st.sA[i] = ReadGrid(r.pulse.sheenA, gs);
    st.sB[i] = ReadGrid(r.pulse.sheenB, gs);
    st.vm[i] = ReadGrid(r.pulse.variationMask, gs);
    st.bump[i] = ReadGrid(r.pulse.bumpField, gs);
    st.b[i] = r.bRow + r.col.bandX[x];
    st.colP[i] = r.col.colP[x];
    st.wave[i] = r.col.pulseWave[x];
    st.thickness[i] = r.pl.rowThickness[p];
    st.bandOffset[i] = r.light.bandOffset[x];
    st.filled[i] = r.pl.filled[p];
    if (r.sc.shoulderSlope > 0.0f) st.slope[i] = r.pl.bevelSlope[p];
    st.cb[i] = r.light.columnBrightness[x];
    st.ripple[i] = r.col.rippleCoord[x];
    st.inside[i] = InsideOfSigned(r.distance[p]);
    if (HasRim(st.fraction[i])) {
      st.gdx[i] = ramp[nb.left] - ramp[nb.right];
      st.gdy[i] = ramp[nb.up] - ramp[nb.down];
    }
  }
}

// Step 2: the band's envelope at the pixel, where its centre lies and how the bevel narrows it.
void MetalBandStrip(const MetalRow& r, MetalStrip& st) {
  const float thinMean = r.maps.thinThicknessMean;
  const float above = r.envelopeAbove;
  const float below = r.envelopeBelow;
  const float shoulder = r.sc.shoulderTwenty;
  const float rate = r.fillRate;
  for (int i = 0; i < kStripLanes; ++i) {
    const float c0 = (st.thickness[i] - thinMean) * 0.15f + st.bandOffset[i];
    const float e = st.b[i] + 0.5f - c0;
    const float qa = Clamp01((e - 0.21f) / above);
    const float qb = Clamp01((-e - 0.17f) / below);
    const float ga = 1.0f - Smoothstep(qa);
    const float gb = 0.85f - (2.5500002f - 1.7f * qb) * (qb * qb) + 0.15f;
    const float g = e >= 0.0f ? ga : gb;
    st.v[i] = g * st.sB[i];
    st.centre[i] = c0 - st.v[i] * 0.02f;
    st.g[i] = g * st.sA[i];
    const float side = SideLight(st.nx[i]);
    st.sideMix[i] = ShoulderSideLight(side, shoulder);
    st.steep[i] = Steepness(st.hx[i], side);
    st.fill[i] = FillFalloffExponent(st.filled[i], rate);
    st.D[i] = 0.16f * st.ny[i] + st.b[i] + 0.5f;
  }
  StdExpN(st.fill, st.fill, static_cast<size_t>(st.n));
  for (int i = 0; i < kStripLanes; ++i) {
    st.slopeBelow[i] = BandNarrowing(st.steep[i], kBandNarrowing, st.fill[i]);
    st.slopeAbove[i] = 1.0f / ((2.0f - st.fill[i]) * 0.5f * kBandNarrowing * st.steep[i] + 1.0f);
  }
}

// Step 3: the face and edge colours, read off the band where the bevel shows them.

// The fringe's side weight at t, the pixel's place across the fringe in [0, 1], eased.
inline float FringeSide(float t, float vm) {
  return Smoothstep(t) * (2.0f * vm - 1.0f) + (1.0f - vm);
}

// The terms of the band reads before them: where the pixel sits across the band, its
// saturation, the fringe's exponent and the inner glow where the band's lower side meets thin
// strokes.
void MetalBandReadStrip(const MetalRow& r, MetalStrip& st) {
  const bool gated = r.sc.shoulderSlope > 0.0f;
  const float dispersion = r.k.dispersionGain;
  for (int i = 0; i < kStripLanes; ++i) {
    const float rel = st.D[i] - st.centre[i];
    const bool onOrBelow = st.centre[i] <= st.D[i];
    st.rel[i] = rel;
    st.bd[i] = onOrBelow ? rel * st.slopeAbove[i] : rel * st.slopeBelow[i];
    st.ff[i] = onOrBelow ? -rel / 0.16f : rel / 0.14f;
    const float ce = Clamp01(st.g[i] * 0.65f);
    const float sat = std::min(3.0f * st.steep[i], 0.7f) + 1.0f;
    st.d1[i] = st.bd[i] / (st.g[i] * 0.25f + 1.0f);
    st.hh[i] = st.bd[i] / (st.v[i] * 1.2f + 1.0f);
    st.disp[i] = st.bump[i] * dispersion;
    st.satF[i] = (1.0f - ce) * sat;
    const float tg = Clamp01((st.D[i] - 0.1f) * 2.5f);
    const float th = st.thickness[i];
    st.glowIn[i] = (1.0f - Smoothstep(tg)) * (1.0f - th) * ((1.0f - th) * 0.06f);
    // The band's light gate on a shouldered bevel.
    const float q = Clamp01((st.slope[i] - 0.05f) * 2.857143f);
    const float q8 = 0.8f * Clamp01(st.g[i]);
    const float s = Smoothstep(q);
    st.gate[i] = gated ? (q8 + s - q8 * s) * 0.3f + 0.7f : 1.0f;
  }
}

// The band's light at the pixel, from the steep bevel's highlight (steepPow, the steepness to
// the power 0.75) and the band's glow, gated on a shouldered bevel.
void MetalBandLightStrip(const MetalRow& r, MetalStrip& st) {
  const float gain = r.bandLightGain;
  for (int i = 0; i < kStripLanes; ++i) {
    const float cb = st.cb[i];
    st.bandLight[i] =
        (st.steepPow[i] * 0.9f * ((st.v[i] + st.wave[i] + 0.42f) * (cb * 0.3f + 0.7f)) +
         (st.g[i] * 0.9f + st.wave[i] + 0.5f) * st.gate[i] * (cb * 0.15f)) *
        gain;
  }
}

// The reads of one reflection at the pixels that want it: the studio at the band line, the
// spectral band at +-d1 and the edge glow at +-hh.
template <class Wants>
void ReadReflectionStrip(const RampReader& studio, const RampReader& band, const RampReader& glow,
                         MetalStrip& st, Wants wants) {
  for (int i = 0; i < st.n; ++i) {
    if (!wants(i)) continue;
    const Rgb seen = RampLookup(studio, st.D[i]);
    for (int c = 0; c < 3; ++c) st.read[c][i] = seen[c];
    for (int c = 0; c < 3; ++c) {
      st.specAbove[c][i] = SpectralAbove(band, st.d1[i], st.disp[i], c);
      st.specBelow[c][i] = SpectralBelow(band, st.d1[i], st.disp[i], c);
    }
    ReadBothSides(glow, st.hh[i], i, st.glowAbove, st.glowBelow);
  }
}

// A spectral band's reflection of gain with the edge glow under it, saturated by satF, into refl.
void MetalReflectionStrip(MetalStrip& st, float edgeAmount) {
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < kStripLanes; ++i) {
      st.refl[c][i] = SideMix(st.specAbove[c][i], st.specBelow[c][i], st.vm[i]) * st.gain[i] +
                      SideMix(st.glowAbove[c][i], st.glowBelow[c][i], st.vm[i]) * edgeAmount;
    }
  }
  for (int i = 0; i < kStripLanes; ++i)
    st.luma[i] = Luma(st.refl[0][i], st.refl[1][i], st.refl[2][i]);
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < kStripLanes; ++i)
      st.refl[c][i] = std::max((st.refl[c][i] - st.luma[i]) * st.satF[i] + st.luma[i], 0.0f);
  }
}

// The reflection of gain at the pixels that want it, into refl (with the studio's read in read),
// and the fringe's tint at the pixel's place fringeAt across the fringe, into tint.
template <class Wants>
void MetalReflectionAndTint(const MetalRow& r, const RampReader& studio, const RampReader& band,
                            const RampReader& glow, MetalStrip& st, Wants wants) {
  ReadReflectionStrip(studio, band, glow, st, wants);
  MetalReflectionStrip(st, r.k.edgeAmount);
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < kStripLanes; ++i)
      st.tint[c][i] = SideTintChannel(c, FringeSide(st.fringeAt[i], st.vm[i]), st.ff[i]);
  }
}

// The face: the dispersed main band and the frosted edge glow in the light colour, the inner
// glow and the face's fringe tint (soft across the fringe width) on the soft studio.
void MetalFaceStrip(const MetalRow& r, MetalStrip& st) {
  const auto wants = [&](int i) { return HasFaceAndEdge(st.fraction[i], r.faceAlways); };
  const TakenLanes faces = LanesTaken(st.n, wants);
  OnTakenLanes(&StdExpN, faces, st.ff, st.ff);
  OnTakenLanes(&SteepPowN, faces, st.steep, st.steepPow);
  MetalBandLightStrip(r, st);
  const float fringeUnit = r.light.fringeUnit;
  const float fringeWidth = r.k.fringeWidth;
  const float faceBandGain = r.k.faceBandGain;
  for (int i = 0; i < kStripLanes; ++i) {
    st.ff[i] = fringeUnit * st.ff[i];
    st.gain[i] = st.bandLight[i] * faceBandGain;
    st.fringeAt[i] = Clamp01(((st.centre[i] - st.D[i]) / fringeWidth + 1.0f) * 0.5f);
  }
  MetalReflectionAndTint(r, r.softEnvironment, r.mainBand, r.frostedGlow, st, wants);
  const Rgb lc = r.light.lightColor;
  const Rgb glowTint = r.innerGlowTint;
  ForChannelLanes([&](int c, int i) {
    st.face[c][i] =
        lc[c] * st.refl[c][i] + (glowTint[c] * st.glowIn[i] + st.tint[c][i] * st.read[c][i]);
  });
}

// The edge: the narrow band and the plain edge glow in the light colour, the inner glow and the
// edge's fringe tint (sharp across the centre) on the studio.
void MetalEdgeStrip(const MetalRow& r, MetalStrip& st) {
  const auto wants = [&](int i) {
    return HasFaceAndEdge(st.fraction[i], r.faceAlways) && ShowsEdge(st.fraction[i]);
  };
  for (int i = 0; i < kStripLanes; ++i) {
    st.gain[i] = st.bandLight[i];
    st.fringeAt[i] = Clamp01((st.centre[i] - st.D[i]) * 25.0f + 0.5f);
  }
  MetalReflectionAndTint(r, r.environment, r.narrowBand, r.plainGlow, st, wants);
  const Rgb lc = r.light.lightColor;
  const Rgb glowTint = r.innerGlowTint;
  ForChannelLanes([&](int c, int i) {
    st.edge[c][i] =
        st.tint[c][i] * st.read[c][i] + glowTint[c] * st.glowIn[i] + lc[c] * st.refl[c][i];
  });
}

void MetalFaceAndEdgeStrip(const MetalRow& r, MetalStrip& st) {
  const auto hasFace = [&](int i) { return HasFaceAndEdge(st.fraction[i], r.faceAlways); };
  const auto hasEdge = [&](int i) { return hasFace(i) && ShowsEdge(st.fraction[i]); };
  if (AnyLane(st.n, hasFace)) {
    MetalBandReadStrip(r, st);
    MetalFaceStrip(r, st);
    if (AnyLane(st.n, hasEdge)) MetalEdgeStrip(r, st);
  }
  KeepFaceAndEdge(st, r.faceAlways);
}

// Step 4: the rim, five reflections sampled across the bevel, and the band's glow on the bevel.

// The rim's terms from the band's brightness across the text line (times the column pulse),
// which every pixel's inner light also takes, and the outward direction: the alpha ramp's
// slope, normalised down to the floor.
void MetalRimTermsStrip(const MetalRow& r, MetalStrip& st) {
  for (int i = 0; i < kStripLanes; ++i) {
    const float bandArg = (st.b[i] + 0.5f - st.centre[i]) / 0.26f;
    st.bandGauss[i] = -(bandArg * bandArg);
  }
  StdExpN(st.bandGauss, st.bandGauss, static_cast<size_t>(st.n));
  const float brightness = r.brightness;
  const float intensity = r.intensity;
  const float spotUnit = r.spotUnit;
  const float floor = r.k.gradFloor;
  for (int i = 0; i < kStripLanes; ++i) {
    const float bandGauss = st.bandGauss[i] * st.colP[i];
    st.bandGauss[i] = bandGauss;
    st.ab[i] = 1.0f + 0.15f * bandGauss;
    st.spread[i] = Clamp01(0.6f * bandGauss);
    st.desat[i] = Clamp01(0.65f * bandGauss);
    st.rimGain[i] = (bandGauss + 0.7f) * brightness * (intensity * st.cb[i]);
    st.spotGain[i] = spotUnit * bandGauss;
    const float gdx = st.gdx[i];
    const float gdy = st.gdy[i];
    const float gk = 1.0f / std::max(std::sqrt(gdx * gdx + gdy * gdy), floor);
    st.ex[i] = gdx * gk;
    st.ey[i] = gdy * gk;
    st.bevelGlow[i] = st.ex[i] * st.ex[i] * bandGauss;
  }
}

// Rim sample smp's reflection: its tilt, where it meets the studio and the exponents and angles
// of its lobe, shimmer and highlights, then their exponentials, sines and reads at the rim's
// pixels.
void MetalRimSampleReads(const MetalRow& r, MetalStrip& st, int smp) {
  const auto hasRim = [&](int i) { return HasRim(st.fraction[i]); };
  RimTiltStrip(st, r.rimOffsets[smp], hasRim);
  const float phase1 = r.light.phase1;
  const float phase2 = r.light.phase2;
  for (int i = 0; i < kStripLanes; ++i) {
    const RimTilt t{st.vx[i], st.vy[i], st.radius[i]};
    const RimSample rs = RimSampleFromTilt(st.depth[i], t, st.theta[i], st.D[i]);
    const float E = rs.line;
    st.line[i] = E;
    st.fresnel[i] = rs.fresnel;
    st.lobe[i] = rs.lobe;
    const float slopeK = E >= st.centre[i] ? st.slopeAbove[i] : st.slopeBelow[i];
    st.rimDist[i] = (E - st.centre[i]) * slopeK / st.ab[i];
    const float u = RimShimmerCoord(rs, true, st.ripple[i]);
    st.fast[i] = RimFastWave(u, phase2);
    st.slow[i] = RimSlowWave(u, phase1);
    st.core[i] = -82.64462f * (rs.depth * rs.depth);
    const float e1 = E - 1.95f;
    const float e2 = 10.0f * E + 8.0f;
    st.hotA[i] = -25.0f * (e1 * e1);
    st.hotB[i] = -(e2 * e2);
  }
  RimSampleCallsStrip(st, r.environment, r.edgeBand, hasRim);
  RimStudioStrip(st, r.light.envTintDark);
}

// The light rim sample smp adds: the spot and the highlight in the light colour, the studio and
// the desaturated edge band, all by the Fresnel gain.
void MetalRimSampleStrip(const MetalRow& r, MetalStrip& st, int smp) {
  MetalRimSampleReads(r, st, smp);
  const float edgeGain = r.edgeGain;
  for (int i = 0; i < kStripLanes; ++i) {
    const float d6 = RimShimmerOfWaves(st.fast[i], st.slow[i]);
    const float Gk = LiftedShimmer(d6, st.spread[i]);
    RimColourAt(st, i, st.vm[i], st.desat[i]);
    st.core[i] = st.core[i] * (0.88f * d6 + 0.12f) * edgeGain;
    st.spot[i] = (2.4f * st.hotA[i] + 0.8f * st.hotB[i]) * edgeGain * d6 +
                 (0.75f * Gk + 0.25f) * st.spotGain[i];
    const float sideMix = st.sideMix[i];
    const float rimGain = st.rimGain[i];
    st.grim[i] =
        (Gk * sideMix * 0.25024998f + sideMix * 0.107250005f + (Gk * 0.13475f + 0.057750005f)) *
            rimGain * std::fabs(st.ex[i]) +
        (Gk * sideMix * 0.20474999f + sideMix * 0.08775f + (Gk * 0.110249996f + 0.04725f)) *
            rimGain;
  }
  const Rgb lc = r.light.lightColor;
  const Rgb lightK = r.lightK;
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < kStripLanes; ++i) {
      const float add = (st.spot[i] * lc[c] + st.core[i] * lightK[c] +
                         (st.env[c][i] + st.rimColour[c][i] * lc[c] * st.grim[i])) *
                        st.fresnel[i];
      st.rim[c][i] = st.rim[c][i] + add;
    }
  }
}

// The rim's light, the mean of its samples, and the bevel's band glow; none deep in the face.
void MetalRimStrip(const MetalRow& r, MetalStrip& st) {
  MetalRimTermsStrip(r, st);
  const auto hasRim = [&](int i) { return HasRim(st.fraction[i]); };
  ClearRim(st);
  if (AnyLane(st.n, hasRim)) {
    for (int smp = 0; smp < kRimSamples; ++smp) MetalRimSampleStrip(r, st, smp);
  }
  RimMeanStrip(st, hasRim);
  for (int i = 0; i < kStripLanes; ++i)
    st.bevelGlow[i] = HasRim(st.fraction[i]) ? st.bevelGlow[i] : 0.0f;
}

// Step 6: the brushed grain's factor on the colour, fixed to the layer: streaks of hashed
// length along x plus white noise, stronger on the frosted face.
float MetalGrain(const MetalRow& r, int32_t x, float Ef) {
  if (!r.grainOn) return 1.0f;
  const int32_t cellX = r.col.grainX[x];
  const float white = StyleGrainSpeckle(r.grain, cellX) - 0.75f;
  const float grain = (StyleGrainStreak(r.grain, cellX) + white - 0.5f) *
                      (r.grainFrost * Ef + 1.0f) * r.k.grainAmount;
  return 1.0f + 2.2f * grain;
}

// Steps 5 and 6: the face, edge and rim combined with the inner light along the band, then the
// grain.
void MetalColourStrip(const MetalRow& r, MetalStrip& st) {
  const float faceFloor = r.k.faceFloor;
  const float bevelWidth = r.sc.bevelWidth;
  const float innerSpan = r.innerSpan;
  for (int i = 0; i < kStripLanes; ++i) {
    st.Ef[i] = Smoothstep(Clamp01((st.fraction[i] - 0.45f) * 1.8181818f));
    st.mixF[i] = std::max(faceFloor, st.Ef[i]);
    const float di = std::sqrt(st.inside[i]) - 0.5f - bevelWidth;
    st.inner[i] = -std::max(di, 0.0f) / innerSpan;
  }
  StdExpN(st.inner, st.inner, static_cast<size_t>(st.n));
  for (int i = 0; i < st.n; ++i) st.grain[i] = MetalGrain(r, st.x[i], st.Ef[i]);
  const float intensityUnit = r.k.intensityUnit;
  for (int i = 0; i < kStripLanes; ++i)
    st.inner[i] = st.inner[i] * 0.08f * ((st.bandGauss[i] * 1.5f + 1.0f) * intensityUnit);
  for (int c = 0; c < 3; ++c) {
    const float lc = r.light.lightColor[c];
    const float innerLight = kInnerLight[c];
    for (int i = 0; i < kStripLanes; ++i) {
      const float Ef = st.Ef[i];
      const float base = st.edge[c][i] + (st.face[c][i] - st.edge[c][i]) * Ef - st.rim[c][i];
      st.colour[c][i] =
          (st.mixF[i] * base + st.rim[c][i] + st.inner[i] * lc * innerLight) * st.grain[i];
    }
  }
}

// Step 7: the writes: the colour and alpha, and the bevel's band glow, which the glow pass
// (MetalGlowRow) takes from the red glow plane.
void MetalWriteStrip(const MetalRow& r, const MetalStrip& st) {
  for (int i = 0; i < st.n; ++i) {
    const size_t x = WriteColourAndAlpha(r.pl, st, i);
    r.pl.glowR[x] = (1.0f - st.Ef[i]) * st.bevelGlow[i] * r.bevelGlowUnit;
  }
}

}  // namespace

void ShadeMetalRow(const MetalShadeInputs& in, int32_t y) {
  const MetalRow r = MetalRowAt(in, y);
  // The strips: the row's pixels with alpha above 0.
  const auto covered = [&](int32_t x0, int32_t count) {
    const Lanes alpha = LoadPixels(r.pl.src + static_cast<size_t>(x0) * 4, count).a;
    return LaneBits(alpha > Broadcast(0.0f));
  };
  MetalStrip strip;
  ShadeInStrips(r.ctx.width, strip, covered, [&](MetalStrip& st) {
    // 1. Geometry; 2. band envelope; 3. face and edge colours; 4. rim.
    MetalSurfaceStrip(r, st);
    MetalBandStrip(r, st);
    MetalFaceAndEdgeStrip(r, st);
    MetalRimStrip(r, st);
    // 5. Combination with the inner light; 6. grain; 7. writes.
    MetalColourStrip(r, st);
    MetalWriteStrip(r, st);
  });
}

}  // namespace lustrovia
