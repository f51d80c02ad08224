#include "render/chrome/chrome_shader.h"

#include <algorithm>
#include <cmath>

#include "render/chrome/chrome_look.h"
#include "render/core/clamp.h"
#include "render/core/shading_stages.h"
#include "render/look/surface_terms.h"

namespace lustrovia {

namespace {

// BandColour, kept in the row loop's own code.
[[gnu::always_inline]] inline Rgb BandColourAt(const RampReader& ramp, float strength,
                                               const Rgb& base, const BandSample& p) {
  const Rgb read = SpectralRead(ramp, p.bandDist, p.spread, p.sideMix);
  Rgb c;
  for (int ch = 0; ch < 3; ++ch) c[ch] = read[ch] * strength * p.bandLevel + base[ch];
  return TowardsLuma(c, p.desat);
}

}  // namespace

Rgb BandColour(const RampReader& ramp, float strength, const Rgb& base, const BandSample& p) {
  return BandColourAt(ramp, strength, base, p);
}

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

// Steps 2 to 9: where the pixel sits on the bevel and on the band, and the wave field there.
struct ChromeSurface {
  size_t i;
  BevelNormal normal;
  BevelDepth depth;
  Neighbours nb;
  float t, u, v, n;  // the two sheens, the variation mask and the bump field
  float pulseWave;   // the travelling pulse along x
  float lightCoord;  // the pixel's band coordinate
  float xSpan;       // x across the shape's width
  float w;           // the band centre at the pixel
};

ChromeSurface ChromeSurfaceAt(const ChromeRow& r, int32_t x) {
  const StyleContext& ctx = r.ctx;
  ChromeSurface s;
  s.i = r.rowStart + static_cast<size_t>(x);
  // 2. Neighbours, clamped at the borders; 3. frame coordinates.
  s.nb = NeighboursOf(s.i, x, r.y, ctx.width, ctx.height);
  const float px = static_cast<float>(x) + 0.5f;
  s.lightCoord = (r.rowLight + (px - ctx.centreX) * r.ls.lightSin) / ctx.extent + 0.5f;
  s.xSpan = (px - ctx.centreX) / r.boxWidth;
  // 4. Surface normal; 5. depth across the bevel.
  s.normal = BevelNormalAt(r.pl.bevelHeight, s.nb);
  s.depth = BevelDepthAt(r.pl.edgeOffsets, r.pl.edgeEntries, r.pl.alphaRamp[s.i], r.sc.bevelWidth);
  // 6. The outward direction, which only the rim reads (ChromeOutwardAt).
  // 7. Wave field; 8. the pulse wave.
  const GridSample cell = LocateInGrid(r.pulse, px, r.py);
  s.t = ReadGrid(r.pulse.sheenA, cell);
  s.u = ReadGrid(r.pulse.sheenB, cell);
  s.v = ReadGrid(r.pulse.variationMask, cell);
  s.n = ReadGrid(r.pulse.bumpField, cell);
  s.pulseWave =
      (std::cos((px - ctx.centreX) * r.pulse.pulseFrequency + r.pulse.pulsePhase) + 1.0f) * 0.5f *
      r.light.pulseGain;
  // 9. Band coordinate.
  s.w = (r.pl.rowThickness[s.i] - r.maps.thinThicknessMean) * 0.15f + r.light.bandCentre[x] -
        s.u * 0.05f;
  return s;
}

// Step 10: the shading weights.
struct ChromeWeights {
  float shade;  // side light, softened by the shoulder
  float steep;
  float narrowBelow;  // the band's narrowing where its centre lies at or below the pixel's line
  float narrowAbove;  // and where it lies above it
  float shimmerOffset;
  float cb;        // column brightness
  float bandLine;  // the pixel's band line
};

ChromeWeights ChromeWeightsAt(const ChromeRow& r, const ChromeSurface& s, int32_t x) {
  ChromeWeights k;
  const float sideShade = SideLight(s.normal.nx);
  k.shade = ShoulderSideLight(sideShade, r.sc.shoulderTwenty);
  k.steep = Steepness(s.normal.hx, sideShade);
  const float fall = FillFalloff(r.pl.filled[s.i], r.fillRate);
  k.narrowBelow = 1.0f / ((2.0f - fall) * 0.5f * k.steep * kChromeBandNarrowing + 1.0f);
  k.narrowAbove = BandNarrowing(k.steep, kChromeBandNarrowing, fall);
  k.shimmerOffset = (r.light.bandCentre[x] - r.ls.bandPosition) * 1.1f + s.xSpan;
  k.cb = r.light.columnBrightness[x];
  k.bandLine = 0.16f * s.normal.ny + s.lightCoord;
  return k;
}

// The warm/cool tint of the face and edge: flipped across the band line with the side mix and
// flickering below it; frost softens the flip into a ramp.
Rgb ChromeTint(const ChromeRow& r, const ChromeSurface& s, const ChromeWeights& k, bool below) {
  const float flick = below ? std::exp(-10.0f * (k.bandLine - s.w)) : 1.0f;
  const float tintMix = r.ls.fringeUnit * flick;
  if (r.frosted) {
    const float q = Clamp01((s.w - k.bandLine) * r.frostSpread + 0.5f);
    return SideTint((1.0f - s.v) + (2.0f * s.v - 1.0f) * Smoothstep(q), tintMix);
  }
  return SideTint(below ? 1.0f - s.v : s.v, tintMix);
}

// Step 11: the face (the main band over the soft studio) and the edge (the narrow band over
// the studio), both with the edge-glow fringe.
struct ChromeFaceEdge {
  Rgb face{0, 0, 0};
  Rgb edge{0, 0, 0};
};

ChromeFaceEdge ChromeFaceAndEdge(const ChromeRow& r, const ChromeSurface& s,
                                 const ChromeWeights& k) {
  ChromeFaceEdge fe;
  if (!(s.depth.fraction > 0.45f || r.faceAlways)) return fe;
  const ChromeLight& light = r.light;
  const bool below = s.w <= k.bandLine;
  const float dist = (k.bandLine - s.w) * (below ? k.narrowBelow : k.narrowAbove);
  BandSample sample;
  sample.bandDist = dist / (s.t * 0.25f + 1.0f);
  sample.desat = Clamp01(s.t * 0.65f);
  sample.sideMix = s.v;
  const Rgb tint = ChromeTint(r, s, k, below);
  const float sl = Smoothstep(Clamp01((r.pl.bevelSlope[s.i] - 0.05f) * 2.857143f));
  const float tp = Clamp01(s.t) * 0.8f;
  const float soft = r.sc.shoulderSlope > 0.0f ? (tp + sl - tp * sl) * 0.6f + 0.4f : 1.0f;
  sample.bandLevel = r.bandGain * (std::pow(k.steep, 0.75f) * 0.4f * (s.pulseWave + 0.42f + s.u) *
                                       (k.cb * 0.3f + 0.7f) +
                                   (s.pulseWave + 0.5f + s.t * 1.1f) * soft * k.cb * 0.15f);
  sample.spread = s.n * light.dispersionGain;
  Rgb fringe = SideMixedRead(r.edgeGlow, dist / (s.u * 1.2f + 1.0f), s.v);
  for (float& c : fringe) c *= r.fringeGain;

  const Rgb mainColour = BandColourAt(r.mainBand, light.faceBandGain, fringe, sample);
  const Rgb softEnv = RampLookup(r.softEnvironment, k.bandLine);
  for (int c = 0; c < 3; ++c)
    fe.face[c] = mainColour[c] * light.lightColor[c] + softEnv[c] * tint[c];
  if (s.depth.fraction >= 1.0f) {
    fe.edge = fe.face;
    return fe;
  }
  const Rgb env = RampLookup(r.environment, k.bandLine);
  const Rgb narrowColour = BandColourAt(r.narrowBand, 1.0f, fringe, sample);
  for (int c = 0; c < 3; ++c) fe.edge[c] = tint[c] * env[c] + light.lightColor[c] * narrowColour[c];
  return fe;
}

// Step 12: the rim, five reflections sampled across the bevel with the travelling shimmer.
struct ChromeRimTerms {
  float rimGain, rimDamp, satMix, sideX, uFade;
  float gx, gy;  // outward direction, from the alpha ramp's slope
};

// Step 6: the outward direction at the pixel, the alpha ramp's slope normalised down to the
// floor.
void ChromeOutwardAt(const ChromeRow& r, const ChromeSurface& s, float& gx, float& gy) {
  const float* m = r.pl.alphaRamp;
  const float dx = m[s.nb.left] - m[s.nb.right];
  const float dy = m[s.nb.up] - m[s.nb.down];
  const float len = std::max(std::sqrt(dx * dx + dy * dy), r.light.gradFloor);
  gx = dx / len;
  gy = dy / len;
}

// The light one rim sample adds.
Rgb ChromeRimSample(const ChromeRow& r, const ChromeSurface& s, const ChromeWeights& k,
                    const ChromeRimTerms& t, const RimSample& rs) {
  const ChromeLight& light = r.light;
  const float rimLine = rs.line;
  const Rgb envRim = RampLookup(r.environment, rimLine);
  const float rimDist =
      (rimLine - s.w) * (s.w <= rimLine ? k.narrowBelow : k.narrowAbove) * t.rimDamp;
  const float e0 = RimShimmerAt(rs, kChromeShimmerFollowsBentReflection, k.shimmerOffset,
                                light.phases.phase1, light.phases.phase2);
  const float e1 = LiftedShimmer(e0, t.uFade);
  const Rgb col = TowardsLuma(SideMixedRead(r.rimBand, rimDist, s.v), t.satMix);
  const float shade = k.shade;
  const float strength =
      (e1 * shade * 0.25024998f + shade * 0.107250005f + e1 * 0.13475f + 0.057750005f) * t.rimGain *
          t.sideX +
      (e1 * shade * 0.20474999f + shade * 0.08775f + e1 * 0.110249996f + 0.04725f) * t.rimGain;
  const float hl = rimLine - 1.95f;
  const float ht = rimLine * 10.0f + 8.0f;
  const float intensity = r.ls.intensity;
  const float hot = (std::exp(hl * hl * (-25.0f)) * 2.4f + std::exp(-(ht * ht)) * 0.8f) *
                    intensity * 0.16666667f * e0;
  const float core =
      std::exp(rs.depth * rs.depth * (-82.64462f)) * (e0 * 0.88f + 0.12f) * intensity * 0.16666667f;
  Rgb add;
  for (int c = 0; c < 3; ++c) {
    const float env = envRim[c] * rs.lobe + light.envTintDark[c] * (1.0f - rs.lobe);
    add[c] = (col[c] * light.lightColor[c] * strength + hot * light.lightColor[c] +
              r.lightK[c] * core + env) *
             rs.fresnel;
  }
  return add;
}

Rgb ChromeRim(const ChromeRow& r, const ChromeSurface& s, const ChromeWeights& k) {
  Rgb rim{0, 0, 0};
  if (!(s.depth.fraction < 1.0f)) return rim;
  const float u = s.u;
  float gx, gy;
  ChromeOutwardAt(r, s, gx, gy);
  const ChromeRimTerms t{(u + 0.8f) * r.light.waves.brightness * r.ls.intensity * k.cb,
                         1.0f / (u * 0.15f + 1.0f),
                         Clamp01(u * 0.65f),
                         std::fabs(gx),
                         Clamp01(u * 0.6f),
                         gx,
                         gy};
  for (int smp = 0; smp < kRimSamples; ++smp) {
    const RimSample rs = RimSampleAt(Clamp01(s.depth.fraction + r.rimOffsets[smp]), t.gx, t.gy,
                                     s.normal.nx, s.normal.ny, k.bandLine);
    const Rgb add = ChromeRimSample(r, s, k, t, rs);
    for (int c = 0; c < 3; ++c) rim[c] += add[c];
  }
  for (int c = 0; c < 3; ++c) rim[c] *= 0.2f;
  return rim;
}

// Steps 13 and 14: the rim on the outer bevel, edge then face further in; then the grain,
// fixed to the layer: streaks of varying length along each grain row plus a per-cell speckle.
Rgb ChromeColour(const ChromeRow& r, const ChromeFaceEdge& fe, const Rgb& rim, float fraction,
                 int32_t x) {
  const float blendB = Smoothstep(Clamp01((fraction - 0.45f) * 1.8181818f));
  const float blendA = std::max(r.light.faceFloor, blendB);
  Rgb colour;
  for (int c = 0; c < 3; ++c) {
    const float inner = fe.edge[c] + (fe.face[c] - fe.edge[c]) * blendB;
    colour[c] = rim[c] + (inner - rim[c]) * blendA;
  }
  if (r.grainOn) {
    const int32_t cellX = GrainCellAt(static_cast<float>(x) + r.ctx.originX, r.light.grainCell);
    const float grain =
        (StyleGrainStreak(r.grain, cellX) + StyleGrainSpeckle(r.grain, cellX) - 1.25f) *
        (r.grainFrost * blendB + 2.2f) * r.light.grainAmount;
    for (int c = 0; c < 3; ++c) colour[c] = colour[c] * (1.0f + grain);
  }
  return colour;
}

// Step 15: the writes, the colour and alpha; the glow pass (ChromeGlowRow) adds the opacity of
// thin structures and the glow.
void ChromeWrite(const ChromeRow& r, int32_t x, float a, const Rgb& colour) {
  float* px4 = r.pl.out + static_cast<size_t>(x) * 4;
  px4[0] = colour[0];
  px4[1] = colour[1];
  px4[2] = colour[2];
  px4[3] = a;
}

}  // namespace

void ShadeChromeRow(const ChromeShadeInputs& in, int32_t y) {
  const ChromeRow r = ChromeRowAt(in, y);
  for (int32_t x = 0; x < r.ctx.width; ++x) {
    // 1. Coverage.
    const float a = r.pl.src[static_cast<size_t>(x) * 4 + 3];
    if (a <= 0.0f) continue;
    // 2 to 9. Bevel, band coordinate and wave field; 10. shading weights.
    const ChromeSurface s = ChromeSurfaceAt(r, x);
    const ChromeWeights k = ChromeWeightsAt(r, s, x);
    // 11. Face and edge; 12. rim.
    const ChromeFaceEdge fe = ChromeFaceAndEdge(r, s, k);
    const Rgb rim = ChromeRim(r, s, k);
    // 13. Blend; 14. grain; 15. writes.
    const Rgb colour = ChromeColour(r, fe, rim, s.depth.fraction, x);
    ChromeWrite(r, x, a, colour);
  }
}

void ChromeGlowRow(const ChromeShadeInputs& in, int32_t y) {
  const StyleContext& ctx = *in.context;
  const ShapeScalars& sc = *in.scalars;
  const ShadeRowPlanes pl = ShadeRowPlanesAt(ctx, *in.maps, *in.out, *in.glow, *in.opacity, y);
  const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(ctx.width);
  const float as = sc.alphaScale;
  for (int32_t x = 0; x < ctx.width; ++x) {
    const float a = pl.src[static_cast<size_t>(x) * 4 + 3];
    if (a <= 0.0f) continue;
    const float* colour = pl.out + static_cast<size_t>(x) * 4;
    const float o = ThinOpacityAt(pl, sc, rowStart + static_cast<size_t>(x), a);
    pl.opacity[x] = o;
    pl.glowR[x] = LightAboveWhite(colour[0]) * a * as * o;
    pl.glowG[x] = LightAboveWhite(colour[1]) * a * as * o;
    pl.glowB[x] = LightAboveWhite(colour[2]) * a * as * o;
  }
}

}  // namespace lustrovia
