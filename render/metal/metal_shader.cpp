#include "render/metal/metal_shader.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "render/core/clamp.h"
#include "render/core/shading_stages.h"
#include "render/look/surface_terms.h"

namespace lustrovia {
namespace {

constexpr float kInnerGlow[3] = {0.8f, 0.92f, 1.15f};
constexpr float kInnerLight[3] = {0.86f, 0.92f, 1.0f};
// How much a steep bevel narrows the band (Chrome's is kChromeBandNarrowing).
constexpr float kBandNarrowing = 1.9f;
// The band glow's squared reach across the line: beyond it exp(-f^2) is at most exp(-4.7) =
// 0.0091, under the 0.01 the glow starts at by far more than exp's rounding, so those pixels
// are passed over without working the exponential out.
constexpr float kBandGlowReach = 4.7f;

}  // namespace

MetalShadeConstants ComputeMetalShadeConstants(const RenderSettings& settings,
                                               const MetalLight& light, const ShapeScalars& scalars,
                                               float lineHeight, float resolutionScale) {
  MetalShadeConstants k;
  k.gradFloor = GradientFloorOf(scalars.edgeSigma);
  k.pulseGain = PulseGainOf(settings.Pulse);
  k.frostBlur = Clamp01((light.frost - 0.7f) * 3.3333333f) * 0.45f + light.frostHigh * 0.25f;
  k.faceFloor = FaceFloorOf(light.sharpness);
  k.fringeWidth = light.frostMid * 0.2f + 0.02f + light.frostHigh * 0.3f;
  k.faceBandGain = FaceBandGainOf(light.frostHigh, light.frostMid);
  k.dispersionGain = DispersionGainOf(light.fringe, settings.Variation);
  k.intensityUnit = light.intensity * 0.14084508f;
  k.grainAmount = GrainAmountOf(settings.Grain);
  k.grainCell = GrainCellOf(lineHeight, resolutionScale);
  k.edgeAmount =
      0.42f * light.fringeUnit * (light.waves.brightness * 0.16666667f * light.intensity);
  return k;
}

MetalColumns BuildMetalColumns(const StyleContext& context, const MetalLight& light,
                               const PulseField& pulse, const MetalShadeConstants& constants,
                               float lineHeight, float boxWidth) {
  const size_t w = static_cast<size_t>(std::max(context.width, 0));
  MetalColumns c;
  c.bandX.resize(w);
  c.xn.resize(w);
  c.pulseWave.resize(w);
  c.colP.resize(w);
  c.gridI0.resize(w);
  c.gridFx.resize(w);
  c.rippleCoord.resize(w);
  c.grainX.resize(w);
  const bool hasColumnPulse = pulse.columnPulse.size() >= static_cast<size_t>(pulse.columns);
  for (size_t x = 0; x < w; ++x) {
    const float px = static_cast<float>(x) + 0.5f;
    const float dx = px - context.centreX;
    c.bandX[x] = (dx / lineHeight) * light.lightSin;
    c.xn[x] = dx / boxWidth;
    c.pulseWave[x] = (std::cos(dx * pulse.pulseFrequency + pulse.pulsePhase) + 1.0f) * 0.5f *
                     constants.pulseGain;
    const GridSample s = LocateInGrid(pulse, px, 0.0f);
    c.gridI0[x] = s.i0;
    c.gridFx[x] = s.fx;
    if (hasColumnPulse) {
      const float p0 = pulse.columnPulse[s.i0];
      c.colP[x] = p0 + (pulse.columnPulse[s.i0 + 1] - p0) * s.fx;
    } else {
      c.colP[x] = 0.0f;
    }
    c.rippleCoord[x] = (light.bandOffset[x] - light.bandPosition) * 1.1f + c.xn[x];
    c.grainX[x] = GrainCellAt(static_cast<float>(x) + context.originX, constants.grainCell);
  }
  return c;
}

namespace {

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
  for (int c = 0; c < 3; ++c) {
    r.lightK[c] = light.lightColor[c] * kRimLightWeights[c];
    r.innerGlowTint[c] = light.envTint[c] * kInnerGlow[c];
  }
  r.pl = ShadeRowPlanesAt(ctx, r.maps, *in.out, *in.glow, *in.opacity, y);
  return r;
}

// Step 1: the bevel under the pixel, its outward direction and the wave field there.
struct MetalSurface {
  size_t p;
  float b;  // the band coordinate
  BevelNormal normal;
  BevelDepth depth;
  Neighbours n;
  float sA, sB, vm, bump;
  float colP, pw;  // column pulse and pulse wave
};

MetalSurface MetalSurfaceAt(const MetalRow& r, int32_t x) {
  MetalSurface s;
  s.p = r.rowStart + static_cast<size_t>(x);
  s.b = r.bRow + r.col.bandX[x];
  s.n = NeighboursOf(s.p, x, r.y, r.ctx.width, r.ctx.height);
  s.normal = BevelNormalAt(r.pl.bevelHeight, s.n);
  s.depth = BevelDepthAt(r.pl.edgeOffsets, r.pl.edgeEntries, r.pl.alphaRamp[s.p], r.sc.bevelWidth);
  const GridSample gs{r.col.gridI0[x], r.rowSample.j0, r.col.gridFx[x], r.rowSample.fy};
  s.sA = ReadGrid(r.pulse.sheenA, gs);
  s.sB = ReadGrid(r.pulse.sheenB, gs);
  s.vm = ReadGrid(r.pulse.variationMask, gs);
  s.bump = ReadGrid(r.pulse.bumpField, gs);
  s.colP = r.col.colP[x];
  s.pw = r.col.pulseWave[x];
  return s;
}

// Step 2: the band's envelope at the pixel, where its centre lies and how the bevel narrows it.
struct MetalBand {
  float g, v;     // envelope (times the first sheen) and the second sheen's share
  float centre;   // band centre
  float sideMix;  // side light, softened by the shoulder
  float steep;
  float slopeBelow;   // narrowing where the centre lies above the pixel's line
  float slopeAbove;   // and where it lies at or below it
  float D;            // the pixel's band line
  float cb;           // column brightness
  float rippleCoord;  // the rim shimmer's band-relative offset
};

MetalBand MetalBandAt(const MetalRow& r, const MetalSurface& s, int32_t x) {
  MetalBand band;
  const float c0 =
      (r.pl.rowThickness[s.p] - r.maps.thinThicknessMean) * 0.15f + r.light.bandOffset[x];
  const float e = s.b + 0.5f - c0;
  float g;
  if (e >= 0.0f) {
    const float q = Clamp01((e - 0.21f) / r.envelopeAbove);
    g = 1.0f - Smoothstep(q);
  } else {
    const float q = Clamp01((-e - 0.17f) / r.envelopeBelow);
    g = 0.85f - (2.5500002f - 1.7f * q) * (q * q) + 0.15f;
  }
  band.v = g * s.sB;
  band.centre = c0 - band.v * 0.02f;
  band.g = g * s.sA;
  const float side = SideLight(s.normal.nx);
  band.sideMix = ShoulderSideLight(side, r.sc.shoulderTwenty);
  band.steep = Steepness(s.normal.hx, side);
  const float fill = FillFalloff(r.pl.filled[s.p], r.fillRate);
  band.slopeBelow = BandNarrowing(band.steep, kBandNarrowing, fill);
  band.slopeAbove = 1.0f / ((2.0f - fill) * 0.5f * kBandNarrowing * band.steep + 1.0f);
  band.D = 0.16f * s.normal.ny + s.b + 0.5f;
  band.cb = r.light.columnBrightness[x];
  band.rippleCoord = r.col.rippleCoord[x];
  return band;
}

// Step 3: the face and edge colours, read off the band where the bevel shows them.
struct FaceAndEdge {
  float face[3] = {0.0f, 0.0f, 0.0f};
  float edge[3] = {0.0f, 0.0f, 0.0f};
  bool faceOnly = false;  // deep in the face: no edge and no rim
};

// Where the pixel sits across the band for the band's ramps.
struct MetalBandRead {
  float d1;    // distance from the centre, narrowed and widened by the envelope
  float hh;    // the same for the edge glow
  float disp;  // the spectral spread
  float satF;  // saturation
  float vm;    // side weight
  float edgeAmt;
};

// A spectral band's reflection with the edge glow under it, saturated by satF.
[[gnu::always_inline]] inline Rgb MetalReflection(const RampReader& band, const RampReader& glow,
                                                  const MetalBandRead& rd, float gain) {
  const Rgb spectral = SpectralRead(band, rd.d1, rd.disp, rd.vm);
  const Rgb edgeGlow = SideMixedRead(glow, rd.hh, rd.vm);
  Rgb refl;
  for (int c = 0; c < 3; ++c) refl[c] = spectral[c] * gain + edgeGlow[c] * rd.edgeAmt;
  const float Y = Luma(refl);
  for (float& c : refl) c = std::max((c - Y) * rd.satF + Y, 0.0f);
  return refl;
}

// The warm/cool fringe tints: the face's (soft across the fringe width) and the edge's (sharp
// across the centre), both of the fringe's strength ff, which fades away from the band centre.
float MetalFringeStrength(const MetalRow& r, const MetalBand& band) {
  const float rel = band.D - band.centre;
  return band.centre <= band.D ? r.light.fringeUnit * std::exp(-rel / 0.16f)
                               : r.light.fringeUnit * std::exp(rel / 0.14f);
}

// The tint at t, the pixel's place across the fringe in [0, 1], eased.
Rgb MetalFringeTint(float t, float vm, float ff) {
  return SideTint(Smoothstep(t) * (2.0f * vm - 1.0f) + (1.0f - vm), ff);
}

// The band's light at the pixel: the steep bevel's highlight and the band's glow, gated by the
// slope map on a shouldered bevel.
float MetalBandLight(const MetalRow& r, const MetalSurface& s, const MetalBand& band) {
  float gate = 1.0f;
  if (r.sc.shoulderSlope > 0.0f) {
    const float q = Clamp01((r.pl.bevelSlope[s.p] - 0.05f) * 2.857143f);
    const float q8 = 0.8f * Clamp01(band.g);
    const float i = Smoothstep(q);
    gate = (q8 + i - q8 * i) * 0.3f + 0.7f;
  }
  const float cb = band.cb;
  return (std::pow(band.steep, 0.75f) * 0.9f * ((band.v + s.pw + 0.42f) * (cb * 0.3f + 0.7f)) +
          (band.g * 0.9f + s.pw + 0.5f) * gate * (cb * 0.15f)) *
         r.bandLightGain;
}

FaceAndEdge MetalFaceAndEdge(const MetalRow& r, const MetalSurface& s, const MetalBand& band) {
  FaceAndEdge fe;
  const float C = s.depth.fraction;
  if (!(C > 0.45f || r.k.faceFloor > 0.0f)) return fe;
  const MetalLight& light = r.light;
  const Rgb& lc = light.lightColor;
  const float rel = band.D - band.centre;
  const float bd = band.centre <= band.D ? rel * band.slopeAbove : rel * band.slopeBelow;
  const float ce = Clamp01(band.g * 0.65f);
  const float ff = MetalFringeStrength(r, band);
  const Rgb tintA =
      MetalFringeTint(Clamp01(((band.centre - band.D) / r.k.fringeWidth + 1.0f) * 0.5f), s.vm, ff);
  const float bandLight = MetalBandLight(r, s, band);
  const float sat = std::min(3.0f * band.steep, 0.7f) + 1.0f;
  const MetalBandRead rd{bd / (band.g * 0.25f + 1.0f),
                         bd / (band.v * 1.2f + 1.0f),
                         s.bump * r.k.dispersionGain,
                         (1.0f - ce) * sat,
                         s.vm,
                         r.k.edgeAmount};

  // Main reflection: the dispersed main band and the frosted edge glow.
  const Rgb refl = MetalReflection(r.mainBand, r.frostedGlow, rd, bandLight * r.k.faceBandGain);

  // Inner glow where the band's lower side meets thin strokes.
  const float tg = Clamp01((band.D - 0.1f) * 2.5f);
  const float th = r.pl.rowThickness[s.p];
  const float m = (1.0f - Smoothstep(tg)) * (1.0f - th) * ((1.0f - th) * 0.06f);
  float glowIn[3];
  for (int c = 0; c < 3; ++c) glowIn[c] = r.innerGlowTint[c] * m;

  const Rgb soft = RampLookup(r.softEnvironment, band.D);
  for (int c = 0; c < 3; ++c) fe.face[c] = lc[c] * refl[c] + (glowIn[c] + tintA[c] * soft[c]);
  if (C >= 1.0f) {
    fe.faceOnly = true;
    for (int c = 0; c < 3; ++c) fe.edge[c] = fe.face[c];
    return fe;
  }
  // The edge: the narrow band and the plain edge glow over the studio.
  const Rgb narrow = MetalReflection(r.narrowBand, r.plainGlow, rd, bandLight);
  const Rgb env = RampLookup(r.environment, band.D);
  const Rgb tintB = MetalFringeTint(Clamp01((band.centre - band.D) * 25.0f + 0.5f), s.vm, ff);
  for (int c = 0; c < 3; ++c) fe.edge[c] = tintB[c] * env[c] + glowIn[c] + lc[c] * narrow[c];
  return fe;
}

// Step 4: the rim, five reflections sampled across the bevel, and the band's glow on the bevel.
struct MetalRimTerms {
  float bandGauss;  // the band's brightness across the text line, times the column pulse
  float ab, spread, desat, rimGain, spotGain, edgeGain;
  float ex, ey;  // outward direction, from the alpha ramp's slope
};

// The outward direction at the pixel: the alpha ramp's slope, normalised down to the floor.
void MetalOutwardAt(const MetalRow& r, const MetalSurface& s, float& ex, float& ey) {
  const float* ramp = r.pl.alphaRamp;
  const float gdx = ramp[s.n.left] - ramp[s.n.right];
  const float gdy = ramp[s.n.up] - ramp[s.n.down];
  const float gk = 1.0f / std::max(std::sqrt(gdx * gdx + gdy * gdy), r.k.gradFloor);
  ex = gdx * gk;
  ey = gdy * gk;
}

// The light one rim sample adds.
Rgb MetalRimSample(const MetalRow& r, const MetalSurface& s, const MetalBand& band,
                   const MetalRimTerms& t, const RimSample& rs) {
  const MetalLight& light = r.light;
  const Rgb& lc = light.lightColor;
  const float E = rs.line;
  const Rgb env = RampLookup(r.environment, E);
  const float slopeK = E >= band.centre ? band.slopeAbove : band.slopeBelow;
  const float E2 = (E - band.centre) * slopeK / t.ab;
  const float d6 = RimShimmerAt(rs, true, band.rippleCoord, light.phase1, light.phase2);
  const float Gk = LiftedShimmer(d6, t.spread);
  const Rgb band2 = TowardsLuma(SideMixedRead(r.edgeBand, E2, s.vm), t.desat);
  const float hi = std::exp(-82.64462f * (rs.depth * rs.depth)) * (0.88f * d6 + 0.12f) * t.edgeGain;
  const float e1 = E - 1.95f;
  const float e2 = 10.0f * E + 8.0f;
  const float spot =
      (2.4f * std::exp(-25.0f * (e1 * e1)) + 0.8f * std::exp(-(e2 * e2))) * t.edgeGain * d6 +
      (0.75f * Gk + 0.25f) * t.spotGain;
  const float sideMix = band.sideMix;
  const float grim =
      (Gk * sideMix * 0.25024998f + sideMix * 0.107250005f + (Gk * 0.13475f + 0.057750005f)) *
          t.rimGain * std::fabs(t.ex) +
      (Gk * sideMix * 0.20474999f + sideMix * 0.08775f + (Gk * 0.110249996f + 0.04725f)) *
          t.rimGain;
  Rgb add;
  for (int c = 0; c < 3; ++c) {
    const float envMix = rs.lobe * env[c] + (1.0f - rs.lobe) * light.envTintDark[c];
    add[c] = (spot * lc[c] + hi * r.lightK[c] + (envMix + band2[c] * lc[c] * grim)) * rs.fresnel;
  }
  return add;
}

struct MetalRimLight {
  float rim[3] = {0.0f, 0.0f, 0.0f};
  float bevelGlow = 0.0f;
  float bandGauss = 0.0f;
};

MetalRimLight MetalRim(const MetalRow& r, const MetalSurface& s, const MetalBand& band,
                       bool faceOnly) {
  MetalRimLight out;
  const float bandArg = (s.b + 0.5f - band.centre) / 0.26f;
  const float bandGauss = std::exp(-(bandArg * bandArg)) * s.colP;
  out.bandGauss = bandGauss;
  if (faceOnly) return out;
  const float intensity = r.intensity;
  MetalRimTerms t{bandGauss,
                  1.0f + 0.15f * bandGauss,
                  Clamp01(0.6f * bandGauss),
                  Clamp01(0.65f * bandGauss),
                  (bandGauss + 0.7f) * r.brightness * (intensity * band.cb),
                  r.spotUnit * bandGauss,
                  r.edgeGain,
                  0.0f,
                  0.0f};
  MetalOutwardAt(r, s, t.ex, t.ey);
  out.bevelGlow = t.ex * t.ex * bandGauss;
  for (int smp = 0; smp < kRimSamples; ++smp) {
    const RimSample rs = RimSampleAt(Clamp01(r.rimOffsets[smp] + s.depth.fraction), t.ex, t.ey,
                                     s.normal.nx, s.normal.ny, band.D);
    const Rgb add = MetalRimSample(r, s, band, t, rs);
    for (int c = 0; c < 3; ++c) out.rim[c] = out.rim[c] + add[c];
  }
  for (float& v : out.rim) v *= 0.2f;
  return out;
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
void MetalColour(const MetalRow& r, const MetalSurface& s, const FaceAndEdge& fe,
                 const MetalRimLight& rim, int32_t x, float Ef, float colour[3]) {
  const float mixF = std::max(r.k.faceFloor, Ef);
  const float di = std::sqrt(InsideOfSigned(r.distance[s.p])) - 0.5f - r.sc.bevelWidth;
  const float inner = std::exp(-std::max(di, 0.0f) / r.innerSpan) * 0.08f *
                      ((rim.bandGauss * 1.5f + 1.0f) * r.k.intensityUnit);
  const float gf = MetalGrain(r, x, Ef);
  const Rgb& lc = r.light.lightColor;
  for (int c = 0; c < 3; ++c) {
    const float base = fe.edge[c] + (fe.face[c] - fe.edge[c]) * Ef - rim.rim[c];
    colour[c] = (mixF * base + rim.rim[c] + inner * lc[c] * kInnerLight[c]) * gf;
  }
}

// Step 7: the writes: the colour and alpha, and the bevel's band glow, which the glow pass
// (MetalGlowRow) takes from the red glow plane.
void MetalWrite(const MetalRow& r, const MetalRimLight& rim, int32_t x, float a, float Ef,
                const float colour[3]) {
  float* o = r.pl.out + static_cast<size_t>(x) * 4;
  o[0] = colour[0];
  o[1] = colour[1];
  o[2] = colour[2];
  o[3] = a;
  r.pl.glowR[x] = (1.0f - Ef) * rim.bevelGlow * r.bevelGlowUnit;
}

}  // namespace

void ShadeMetalRow(const MetalShadeInputs& in, int32_t y) {
  const MetalRow r = MetalRowAt(in, y);
  for (int32_t x = 0; x < r.ctx.width; ++x) {
    const float a = r.pl.src[static_cast<size_t>(x) * 4 + 3];
    if (!(a > 0.0f)) continue;
    // 1. Geometry; 2. band envelope; 3. face and edge colours; 4. rim.
    const MetalSurface s = MetalSurfaceAt(r, x);
    const MetalBand band = MetalBandAt(r, s, x);
    const FaceAndEdge fe = MetalFaceAndEdge(r, s, band);
    const MetalRimLight rim = MetalRim(r, s, band, fe.faceOnly);
    // 5. Combination with the inner light; 6. grain.
    const float Ef = Smoothstep(Clamp01((s.depth.fraction - 0.45f) * 1.8181818f));
    float colour[3];
    MetalColour(r, s, fe, rim, x, Ef, colour);
    // 7. Writes.
    MetalWrite(r, rim, x, a, Ef, colour);
  }
}

void MetalGlowRow(const MetalShadeInputs& in, int32_t y) {
  const StyleContext& ctx = *in.context;
  const ShapeScalars& sc = *in.scalars;
  const ShadeRowPlanes pl = ShadeRowPlanesAt(ctx, *in.maps, *in.out, *in.glow, *in.opacity, y);
  const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(ctx.width);
  const Rgb& tint = in.light->lightTint;
  for (int32_t x = 0; x < ctx.width; ++x) {
    const float a = pl.src[static_cast<size_t>(x) * 4 + 3];
    if (!(a > 0.0f)) continue;
    const float* o = pl.out + static_cast<size_t>(x) * 4;
    const float op = ThinOpacityAt(pl, sc, rowStart + static_cast<size_t>(x), a);
    pl.opacity[x] = op;
    const float bloom = pl.glowR[x];
    const float weight = a * sc.alphaScale * op;
    pl.glowR[x] = (LightAboveWhite(o[0]) + bloom * tint[0]) * weight;
    pl.glowG[x] = (LightAboveWhite(o[1]) + bloom * tint[1]) * weight;
    pl.glowB[x] = (LightAboveWhite(o[2]) + bloom * tint[2]) * weight;
  }
}

void BandGlowRow(const BandGlowInputs& in, int32_t y) {
  const StyleContext& ctx = *in.context;
  const int32_t w = ctx.width;
  const int32_t h = ctx.height;
  const float* src = ctx.source->Row(y);
  const float* distance = in.signedDistance->Row(y);
  const float* filled = ctx.filledDistance->Row(y);
  float* glowR = in.glow->red.Row(y);
  float* glowG = in.glow->green.Row(y);
  float* glowB = in.glow->blue.Row(y);
  const float rowPos =
      (static_cast<float>(y) + 0.5f - in.lines->rowTop[y]) * in.lines->rowInvHeight[y];
  const float reach = in.lineSpan * 0.06f;
  const float fullAt = ctx.resolutionScale * 12.0f + 4.0f;
  const int32_t rowBorder = std::min(h - y - 1, y);
  const Rgb& tint = in.light->lightTint;
  for (int32_t x = 0; x < w; ++x) {
    const float an = src[static_cast<size_t>(x) * 4 + 3] * in.alphaScale;
    if (an >= 1.0f) continue;
    const float f = (rowPos - in.light->bandOffset[x] - 0.075f) / 0.16f;
    if (f * f > kBandGlowReach) continue;
    const float g = std::exp(-(f * f));
    if (g < 0.01f) continue;
    const float m = std::exp(-std::sqrt(std::min(OutsideOfSigned(distance[x]), 1e10f)) / reach);
    const int32_t border = std::min(rowBorder, std::min(w - x - 1, x));
    const float u = Clamp01(static_cast<float>(border) / fullAt);
    const float hole = filled[x] <= 0.0f ? 1.0f : 0.5f;
    const float amount =
        in.columns->colP[x] * ((1.0f - an) * in.glowGain) * (g * Smoothstep(u) * m * hole);
    glowR[x] += amount * tint[0];
    glowG[x] += amount * tint[1];
    glowB[x] += amount * tint[2];
  }
}

void FillMetalExchange(ExtrusionExchange& x, const RenderSettings& settings,
                       const MetalLight& light, const MetalShadeConstants& constants,
                       const PulseField& pulse, const LineBands& lines, int32_t height,
                       FloatPlane& alphaRamp) {
  x.envRamp.table = light.softEnvironment.table;
  x.envRamp.offset = light.softEnvironment.offset;
  x.envRamp.scale = light.softEnvironment.scale;
  x.envRamp.count = light.softEnvironment.count;
  x.baseTint = light.envTintDark;
  x.coolEdge = SrgbColour(kMetalCoolEdgeColour);
  x.warmEdge = SrgbColour(kMetalWarmEdgeColour);
  x.lightColor = light.lightColor;
  x.envTint = light.envTint;
  x.fringe = Clamp01(settings.Fringe);
  x.faceBlur = Clamp01(2.0f * Clamp01(settings.Frost) - 1.0f);
  x.grainAmount = constants.grainAmount;
  x.grainCell = constants.grainCell;
  std::swap(x.alphaRamp, alphaRamp);

  // The band's brightness on the coarse grid: the column pulse under a Gaussian across the
  // text line at the band's height.
  x.bandGrid = FloatPlane(pulse.columns, pulse.rows);
  const bool hasColumnPulse = pulse.columnPulse.size() >= static_cast<size_t>(pulse.columns);
  if (height > 0 && hasColumnPulse) {
    for (int32_t j = 0; j < pulse.rows; ++j) {
      const float Y = static_cast<float>(j) / pulse.inverseCell + pulse.originY;
      const float top = static_cast<float>(height - 1);
      const int32_t yi = static_cast<int32_t>(std::min(std::max(std::trunc(Y), 0.0f), top));
      const float v = (Y - lines.rowTop[yi]) * lines.rowInvHeight[yi] - light.bandPosition - 0.075f;
      const float e = std::exp(-14.7929f * (v * v));
      float* row = x.bandGrid.Row(j);
      for (int32_t c = 0; c < pulse.columns; ++c) row[c] = e * pulse.columnPulse[c];
    }
  }
  x.bandGridWidth = pulse.columns;
  x.bandGridHeight = pulse.rows;
  x.bandGridInvCell = pulse.inverseCell;
  x.bandGridOriginX = pulse.originX;
  x.bandGridOriginY = pulse.originY;
}

}  // namespace lustrovia
