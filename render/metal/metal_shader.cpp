#include "render/metal/metal_shader.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "render/core/clamp.h"
#include "render/core/shading_stages.h"

namespace lustrovia {
namespace {

// Smoothstep of a value already in [0, 1].
float Sst(float q) { return (3.0f - 2.0f * q) * (q * q); }
float Lum(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// A grain row or column index from a layer position, kept inside the integer range.
int32_t GrainIndex(float v) {
  const float f = std::floor(v);
  if (!(f > -2147483648.0f)) return INT32_MIN;
  if (!(f < 2147483648.0f)) return INT32_MAX;
  return static_cast<int32_t>(f);
}

constexpr float kWarm[3] = {1.08f, 1.0f, 0.91f};
constexpr float kCool[3] = {0.93f, 1.0f, 1.12f};
constexpr float kInnerGlow[3] = {0.8f, 0.92f, 1.15f};
constexpr float kRimLight[3] = {0.46f, 0.48f, 0.58f};
constexpr float kInnerLight[3] = {0.86f, 0.92f, 1.0f};

}  // namespace

MetalShadeConstants ComputeMetalShadeConstants(const RenderSettings& settings,
                                               const MetalLight& light, const ShapeScalars& scalars,
                                               float lineHeight, float resolutionScale) {
  MetalShadeConstants k;
  k.gradEps = 0.03f / std::max(scalars.edgeSigma, 0.5f);
  k.pulseGain = Clamp01(settings.Pulse) * 0.3f;
  k.frostBlur = Clamp01((light.frost - 0.7f) * 3.3333333f) * 0.45f + light.frostHigh * 0.25f;
  k.rimMix = (1.0f - light.sharpness) * 0.7f;
  k.fringeWidth = light.frostMid * 0.2f + 0.02f + light.frostHigh * 0.3f;
  k.frostGain = (1.0f - light.frostHigh * 0.35f) / (light.frostMid * light.frostMid * 3.36f + 1.0f);
  k.dispersionGain = light.fringe * 0.0054f * Clamp01(settings.Variation);
  k.intensityUnit = light.intensity * 0.14084508f;
  k.grainAmount = std::max(settings.Grain, 0.0f) * 0.0028f;
  k.grainCell = std::max(lineHeight / resolutionScale * 0.0022222223f, 1.0f) * resolutionScale;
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
    c.grainX[x] = GrainIndex((static_cast<float>(x) + context.originX) / constants.grainCell);
  }
  return c;
}

void ShadeMetalRow(const MetalShadeInputs& in, int32_t y) {
  const StyleContext& ctx = *in.context;
  const ShapeMaps& maps = *in.maps;
  const MetalLight& light = *in.light;
  const MetalColumns& col = *in.columns;
  const MetalShadeConstants& k = in.constants;
  const ShapeScalars& sc = *in.scalars;
  const PulseField& pulse = *in.pulse;
  const int32_t w = ctx.width;
  const int32_t h = ctx.height;

  const float* src = ctx.source->Row(y);
  const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(w);
  const float* bevelHeight = maps.bevelHeight.data();
  const float* alphaRamp = maps.alphaRamp.data();
  const float* rowThickness = maps.rowThickness.data();
  const float* bevelSlope = maps.bevelSlope.data();
  const float* inside = ctx.insideDistance->data();
  const float* filled = ctx.filledDistance->data();
  const uint8_t* thin = maps.thinStrokeMask.data();
  const float* edgeOffsets = maps.edgeOffsets.data();
  const int32_t edgeEntries = static_cast<int32_t>(maps.edgeOffsets.size());
  float* out = in.out->Row(y);
  float* glowR = in.glow->red.Row(y);
  float* glowG = in.glow->green.Row(y);
  float* glowB = in.glow->blue.Row(y);
  float* opacity = in.opacity->plane.Row(y);

  // Row-only quantities.
  const float bRow =
      ((static_cast<float>(y) + 0.5f - in.lines->rowTop[y]) * in.lines->rowInvHeight[y] - 0.5f) *
      light.lightCos;
  const GridSample rowSample = LocateInGrid(pulse, 0.5f, static_cast<float>(y) + 0.5f);
  const bool grainOn = k.grainAmount > 0.0f;
  int32_t grainY = 0;
  float stretch = 8.0f, shift = 0.0f;
  if (grainOn) {
    grainY = GrainIndex((static_cast<float>(y) + ctx.originY) / k.grainCell);
    const uint32_t gy = static_cast<uint32_t>(grainY);
    stretch = static_cast<float>(Hash24(gy * kHashP5 - 1338677081u)) * 1.3113023e-6f + 8.0f;
    shift = static_cast<float>(Hash24(gy * kHashP5 - 557971963u)) * 2.205372e-6f;
  }
  float rimOffsets[5];
  for (int s = 0; s < 5; ++s) rimOffsets[s] = (0.2f * static_cast<float>(s) - 0.4f) / sc.bevelWidth;

  const float intensity = light.intensity;
  const float brightness = light.waves.brightness;
  const Rgb& lc = light.lightColor;

  for (int32_t x = 0; x < w; ++x) {
    const float a = src[static_cast<size_t>(x) * 4 + 3];
    if (!(a > 0.0f)) continue;
    const size_t p = rowStart + static_cast<size_t>(x);

    // 1. Geometry.
    const float b = bRow + col.bandX[x];
    const size_t left = x > 0 ? p - 1 : p;
    const size_t right = x + 1 < w ? p + 1 : p;
    const size_t up = y > 0 ? p - static_cast<size_t>(w) : p;
    const size_t down = y + 1 < h ? p + static_cast<size_t>(w) : p;
    const float hx = bevelHeight[right] - bevelHeight[left];
    const float nx = -0.5f * hx;
    const float ny = -0.5f * (bevelHeight[down] - bevelHeight[up]);
    const float offset = EdgeOffsetAt(edgeOffsets, edgeEntries, Clamp01(alphaRamp[p]));
    const float C = Clamp01(offset / sc.bevelWidth);
    const float gdx = alphaRamp[left] - alphaRamp[right];
    const float gdy = alphaRamp[up] - alphaRamp[down];
    const float gk = 1.0f / std::max(std::sqrt(gdx * gdx + gdy * gdy), k.gradEps);
    const float ex = gdx * gk;
    const float ey = gdy * gk;
    const GridSample gs{col.gridI0[x], rowSample.j0, col.gridFx[x], rowSample.fy};
    const float sA = ReadGrid(pulse.sheenA, gs);
    const float sB = ReadGrid(pulse.sheenB, gs);
    const float vm = ReadGrid(pulse.variationMask, gs);
    const float bump = ReadGrid(pulse.bumpField, gs);
    const float colP = col.colP[x];
    const float pw = col.pulseWave[x];

    // 2. Band envelope.
    const float c0 = (rowThickness[p] - maps.thinThicknessMean) * 0.15f + light.bandOffset[x];
    const float e = b + 0.5f - c0;
    float g;
    if (e >= 0.0f) {
      const float q = Clamp01((e - 0.21f) / (k.frostBlur + 0.10000001f));
      g = 1.0f - Sst(q);
    } else {
      const float q = Clamp01((-e - 0.17f) / (k.frostBlur * 0.5f + 0.11999999f));
      g = 0.85f - (2.5500002f - 1.7f * q) * (q * q) + 0.15f;
    }
    const float v = g * sB;
    const float bandCentre = c0 - v * 0.02f;
    g = g * sA;
    const float side = SideLight(nx);
    const float sideMix =
        sc.shoulderTwenty >= 1.0f ? side : 0.6f + (side - 0.6f) * sc.shoulderTwenty;
    const float s = hx * hx * side * 5.5363317f;
    const float fill = std::exp(std::max(std::sqrt(std::min(filled[p], 1e10f)) - 0.5f, 0.0f) *
                                (-0.8333333f / ctx.strokeSize));
    const float slopeBelow = 1.0f / (1.9f * s * fill + 1.0f);
    const float slopeAbove = 1.0f / ((2.0f - fill) * 0.5f * 1.9f * s + 1.0f);
    const float rippleCoord = col.rippleCoord[x];
    const float D = 0.16f * ny + b + 0.5f;
    const float cb = light.columnBrightness[x];

    // 3. Face and edge colours.
    float face[3] = {0.0f, 0.0f, 0.0f};
    float edge[3] = {0.0f, 0.0f, 0.0f};
    bool faceOnly = false;
    if (C > 0.45f || k.rimMix > 0.0f) {
      const float rel = D - bandCentre;
      const float bd = bandCentre <= D ? rel * slopeAbove : rel * slopeBelow;
      const float d1 = bd / (g * 0.25f + 1.0f);
      const float ce = Clamp01(g * 0.65f);
      const float ff = bandCentre <= D ? light.fringeUnit * std::exp(-rel / 0.16f)
                                       : light.fringeUnit * std::exp(rel / 0.14f);
      const float tA = Clamp01(((bandCentre - D) / k.fringeWidth + 1.0f) * 0.5f);
      const float tS = Clamp01((bandCentre - D) * 25.0f + 0.5f);
      const float cl = Sst(tA) * (2.0f * vm - 1.0f) + (1.0f - vm);
      const float ct = Sst(tS) * (2.0f * vm - 1.0f) + (1.0f - vm);
      float tintA[3], tintB[3];
      for (int c = 0; c < 3; ++c) {
        tintA[c] = ((kCool[c] - kWarm[c]) * cl + kWarm[c] - 1.0f) * ff + 1.0f;
        tintB[c] = ((kCool[c] - kWarm[c]) * ct + kWarm[c] - 1.0f) * ff + 1.0f;
      }
      float gate = 1.0f;
      if (sc.shoulderSlope > 0.0f) {
        const float r = Clamp01((bevelSlope[p] - 0.05f) * 2.857143f);
        const float q8 = 0.8f * Clamp01(g);
        const float i = Sst(r);
        gate = (q8 + i - q8 * i) * 0.3f + 0.7f;
      }
      const float bandLight = (std::pow(s, 0.75f) * 0.9f * ((v + pw + 0.42f) * (cb * 0.3f + 0.7f)) +
                               (g * 0.9f + pw + 0.5f) * gate * (cb * 0.15f)) *
                              (intensity * brightness);
      const float disp = bump * k.dispersionGain;
      const float sat = std::min(3.0f * s, 0.7f) + 1.0f;
      const float satF = (1.0f - ce) * sat;
      const float hh = bd / (v * 1.2f + 1.0f);
      const float edgeAmt = k.edgeAmount;

      // Main reflection: the dispersed main band and the frosted edge glow.
      const float lightGain = bandLight * k.frostGain;
      const Rgb gfUp = RampLookup(light.frostedGlow, hh);
      const Rgb gfDown = RampLookup(light.frostedGlow, -hh);
      float refl[3];
      refl[0] = (RampLookup(light.mainBand, d1 + disp, 0) * vm +
                 RampLookup(light.mainBand, -d1 + disp, 0) * (1.0f - vm)) *
                    lightGain +
                (gfUp[0] * vm + gfDown[0] * (1.0f - vm)) * edgeAmt;
      refl[1] = (RampLookup(light.mainBand, d1, 1) * vm +
                 RampLookup(light.mainBand, -d1, 1) * (1.0f - vm)) *
                    lightGain +
                (gfUp[1] * vm + gfDown[1] * (1.0f - vm)) * edgeAmt;
      refl[2] = (RampLookup(light.mainBand, d1 - disp, 2) * vm +
                 RampLookup(light.mainBand, -d1 - disp, 2) * (1.0f - vm)) *
                    lightGain +
                (gfUp[2] * vm + gfDown[2] * (1.0f - vm)) * edgeAmt;
      const float Y = Lum(refl[0], refl[1], refl[2]);
      for (float& r : refl) r = std::max((r - Y) * satF + Y, 0.0f);

      // Inner glow where the band's lower side meets thin strokes.
      const float tg = Clamp01((D - 0.1f) * 2.5f);
      const float th = rowThickness[p];
      const float m = (1.0f - Sst(tg)) * (1.0f - th) * ((1.0f - th) * 0.06f);
      float glowIn[3];
      for (int c = 0; c < 3; ++c) glowIn[c] = light.envTint[c] * kInnerGlow[c] * m;

      const Rgb soft = RampLookup(light.softEnvironment, D);
      for (int c = 0; c < 3; ++c) face[c] = lc[c] * refl[c] + (glowIn[c] + tintA[c] * soft[c]);

      if (C >= 1.0f) {
        faceOnly = true;
        for (int c = 0; c < 3; ++c) edge[c] = face[c];
      } else {
        const Rgb gpUp = RampLookup(light.plainGlow, hh);
        const Rgb gpDown = RampLookup(light.plainGlow, -hh);
        float n[3];
        n[0] = (RampLookup(light.narrowBand, d1 + disp, 0) * vm +
                RampLookup(light.narrowBand, -d1 + disp, 0) * (1.0f - vm)) *
                   bandLight +
               (gpUp[0] * vm + gpDown[0] * (1.0f - vm)) * edgeAmt;
        n[1] = (RampLookup(light.narrowBand, d1, 1) * vm +
                RampLookup(light.narrowBand, -d1, 1) * (1.0f - vm)) *
                   bandLight +
               (gpUp[1] * vm + gpDown[1] * (1.0f - vm)) * edgeAmt;
        n[2] = (RampLookup(light.narrowBand, d1 - disp, 2) * vm +
                RampLookup(light.narrowBand, -d1 - disp, 2) * (1.0f - vm)) *
                   bandLight +
               (gpUp[2] * vm + gpDown[2] * (1.0f - vm)) * edgeAmt;
        const float Yn = Lum(n[0], n[1], n[2]);
        const Rgb env = RampLookup(light.environment, D);
        for (int c = 0; c < 3; ++c) {
          const float nc = std::max((n[c] - Yn) * satF + Yn, 0.0f);
          edge[c] = tintB[c] * env[c] + glowIn[c] + lc[c] * nc;
        }
      }
    }

    // 4. Rim: five reflections sampled across the bevel.
    const float bandArg = (b + 0.5f - bandCentre) / 0.26f;
    const float bandGauss = std::exp(-(bandArg * bandArg)) * colP;
    float rim[3] = {0.0f, 0.0f, 0.0f};
    float bevelGlow = 0.0f;
    if (!faceOnly) {
      const float ab = 1.0f + 0.15f * bandGauss;
      const float spread = Clamp01(0.6f * bandGauss);
      const float desat = Clamp01(0.65f * bandGauss);
      const float rimGain = (bandGauss + 0.7f) * brightness * (intensity * cb);
      const float spotGain = k.intensityUnit * 0.9f * bandGauss;
      const float edgeGain = intensity * 0.16666667f;
      bevelGlow = ex * ex * bandGauss;
      for (int smp = 0; smp < 5; ++smp) {
        const float aE = Clamp01(rimOffsets[smp] + C);
        const float L = (1.0f - aE) * 0.985f;
        float M = L * ey + ny;
        float N = L * ex + nx;
        float r = std::sqrt(M * M + N * N);
        if (r > 0.985f) {
          const float f = 0.985f / r;
          M *= f;
          N *= f;
          r = 0.985f;
        }
        const float theta = std::asin(r);
        const float inv = r > 0.00001f ? 1.0f / r : 0.0f;
        float dv = 2.0f * theta * M * inv;
        dv = std::fabs(dv) * dv / (std::fabs(dv) + 0.7f);
        float dh = 2.0f * theta * N * inv;
        dh = std::fabs(dh) * dh / (std::fabs(dh) + 0.7f);
        const float E = 0.45f * dv + D;
        const float lobe = std::exp(-1.5625f * (dh * dh) - 0.46875003f * (dv * dv));
        const Rgb env = RampLookup(light.environment, E);
        const float slopeK = E >= bandCentre ? slopeAbove : slopeBelow;
        const float E2 = (E - bandCentre) * slopeK / ab;
        const float r2 = 0.09f * dh + rippleCoord;
        const float wv = std::sin(37.0f * r2 + light.phase2 + 2.1f) * 0.4130435f + 1.0869566f +
                         std::sin(23.0f * r2 + light.phase1 + 0.6f) * 0.6739131f - 0.69565225f;
        const float z = Clamp01(wv);
        const float d6 = (2.6999998f - 1.8f * z) * (z * z) + 0.1f;
        const float Gk = (1.0f - d6) * spread + d6;
        const Rgb edDown = RampLookup(light.edgeBand, -E2);
        const Rgb edUp = RampLookup(light.edgeBand, E2);
        float band[3];
        for (int c = 0; c < 3; ++c) band[c] = (1.0f - vm) * edDown[c] + vm * edUp[c];
        const float lb = Lum(band[0], band[1], band[2]);
        const float hi = std::exp(-82.64462f * (aE * aE)) * (0.88f * d6 + 0.12f) * edgeGain;
        const float e1 = E - 1.95f;
        const float e2 = 10.0f * E + 8.0f;
        const float spot =
            (2.4f * std::exp(-25.0f * (e1 * e1)) + 0.8f * std::exp(-(e2 * e2))) * edgeGain * d6 +
            (0.75f * Gk + 0.25f) * spotGain;
        const float grim =
            (Gk * sideMix * 0.25024998f + sideMix * 0.107250005f + (Gk * 0.13475f + 0.057750005f)) *
                rimGain * std::fabs(ex) +
            (Gk * sideMix * 0.20474999f + sideMix * 0.08775f + (Gk * 0.110249996f + 0.04725f)) *
                rimGain;
        const float fr = 1.0f - std::sqrt(std::max(1.0f - r * r, 0.0f));
        const float fr2 = fr * fr;
        const float fres = 0.18f * (fr2 * fr2 * fr) + 0.82f;
        for (int c = 0; c < 3; ++c) {
          const float envMix = lobe * env[c] + (1.0f - lobe) * light.envTintDark[c];
          rim[c] = rim[c] + (spot * lc[c] + hi * (lc[c] * kRimLight[c]) +
                             (envMix + (band[c] + (lb - band[c]) * desat) * lc[c] * grim)) *
                                fres;
        }
      }
      for (float& r : rim) r *= 0.2f;
    }

    // 5. Combination, with the inner light along the band.
    const float Ef = Sst(Clamp01((C - 0.45f) * 1.8181818f));
    const float mixF = std::max(k.rimMix, Ef);
    const float di = std::sqrt(inside[p]) - 0.5f - sc.bevelWidth;
    const float inner = std::exp(-std::max(di, 0.0f) / (sc.lineSpan * 0.04f)) * 0.08f *
                        ((bandGauss * 1.5f + 1.0f) * k.intensityUnit);

    // 6. Brushed grain fixed to the layer: streaks of hashed length along x plus white noise.
    float gf = 1.0f;
    if (grainOn) {
      const uint32_t gx = static_cast<uint32_t>(col.grainX[x]);
      const uint32_t gy = static_cast<uint32_t>(grainY);
      const float sx = static_cast<float>(col.grainX[x]) / stretch + shift;
      const float nf = std::floor(sx);
      const float f = sx - nf;
      const uint32_t n = static_cast<uint32_t>(GrainIndex(nf));
      const uint32_t s0 = gy * 2004795789u + n * kHashP5;
      const float ka = static_cast<float>(Hash24(s0 + 668265263u)) * 5.960465e-8f;
      const float kb = static_cast<float>(Hash24(s0 + 1043026656u)) * 5.960465e-8f;
      const float white =
          static_cast<float>(Hash24(gx * kHashP5 + gy * kHashP4)) * 8.940698e-8f - 0.75f;
      const float grain = (ka + (kb - ka) * Sst(f) + white - 0.5f) *
                          ((light.frostMid * 0.7f + light.frostHigh * 0.5f) * Ef + 1.0f) *
                          k.grainAmount;
      gf = 1.0f + 2.2f * grain;
    }

    float colour[3];
    for (int c = 0; c < 3; ++c) {
      const float base = edge[c] + (face[c] - edge[c]) * Ef - rim[c];
      colour[c] = (mixF * base + rim[c] + inner * lc[c] * kInnerLight[c]) * gf;
    }
    float* o = out + static_cast<size_t>(x) * 4;
    o[0] = colour[0];
    o[1] = colour[1];
    o[2] = colour[2];
    o[3] = a;

    // 7. Opacity of thin structures: coverage the blurred ramp cannot carry fades the pixel.
    float op = 1.0f;
    if (thin[p] != 1 && sc.edgeSigma >= 2.0f) {
      const float tq = Clamp01(sc.edgeSigma * 0.16f + offset + 1.25f);
      const float an = a * sc.alphaScale;
      op = tq >= an ? 1.0f : tq / an;
    }
    opacity[x] = op;

    // 8. Glow source: light above white and the bevel's band glow.
    const float bloom = (1.0f - Ef) * bevelGlow * (0.7f * k.intensityUnit);
    const float weight = a * sc.alphaScale * op;
    glowR[x] =
        (std::min(std::max(colour[0] - 1.0f, 0.0f), 16.0f) + bloom * light.lightTint[0]) * weight;
    glowG[x] =
        (std::min(std::max(colour[1] - 1.0f, 0.0f), 16.0f) + bloom * light.lightTint[1]) * weight;
    glowB[x] =
        (std::min(std::max(colour[2] - 1.0f, 0.0f), 16.0f) + bloom * light.lightTint[2]) * weight;
  }
}

void BandGlowRow(const BandGlowInputs& in, int32_t y) {
  const StyleContext& ctx = *in.context;
  const int32_t w = ctx.width;
  const int32_t h = ctx.height;
  const float* src = ctx.source->Row(y);
  const float* outside = in.outsideDistance->Row(y);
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
    const float g = std::exp(-(f * f));
    if (g < 0.01f) continue;
    const float m = std::exp(-std::sqrt(std::min(outside[x], 1e10f)) / reach);
    const int32_t border = std::min(rowBorder, std::min(w - x - 1, x));
    const float u = Clamp01(static_cast<float>(border) / fullAt);
    const float hole = filled[x] <= 0.0f ? 1.0f : 0.5f;
    const float amount =
        in.columns->colP[x] * ((1.0f - an) * in.glowGain) * (g * Sst(u) * m * hole);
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
