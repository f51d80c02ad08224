#include "render/chrome/chrome_shader.h"

#include <algorithm>
#include <cmath>

#include "render/core/clamp.h"
#include "render/core/shading_stages.h"
#include "render/look/light_bands.h"
#include "render/look/shape_maps.h"

namespace lustrovia {
namespace {

// Tints of the two sides of the band line and the rim light's colour weights.
constexpr Rgb kWarm{1.08f, 1.0f, 0.91f};
constexpr Rgb kCool{0.93f, 1.0f, 1.12f};
constexpr Rgb kRimLightWeights{0.46f, 0.48f, 0.58f};
constexpr float kRimLimit = 0.985f;

inline float Smoothstep(float s) { return s * s * (3.0f - 2.0f * s); }
inline float Luma(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }
inline float Luma(const Rgb& c) { return Luma(c[0], c[1], c[2]); }

// Soft-limits a bent reflection component: |v| v / (|v| + 0.7).
inline float Bend(float v) { return std::fabs(v) * v / (std::fabs(v) + 0.7f); }

// The warm/cool tint for a side weight s: ((cool - warm) s + warm - 1) x mix + 1.
inline Rgb SideTint(float s, float mix) {
  Rgb t;
  for (int c = 0; c < 3; ++c) t[c] = ((kCool[c] - kWarm[c]) * s + kWarm[c] - 1.0f) * mix + 1.0f;
  return t;
}

}  // namespace

Rgb BandColour(const ColorRamp& ramp, float strength, const Rgb& base, const BandSample& p) {
  const float v = p.sideMix;
  const float w = 1.0f - v;
  const float d = p.bandDist;
  float r = (RampLookup(ramp, d + p.spread, 0) * v + RampLookup(ramp, -d + p.spread, 0) * w) *
                strength * p.bandLevel +
            base[0];
  float g =
      (RampLookup(ramp, d, 1) * v + RampLookup(ramp, -d, 1) * w) * strength * p.bandLevel + base[1];
  float b = (RampLookup(ramp, d - p.spread, 2) * v + RampLookup(ramp, -d - p.spread, 2) * w) *
                strength * p.bandLevel +
            base[2];
  const float l = Luma(r, g, b);
  r = r + (l - r) * p.desat;
  g = g + (l - g) * p.desat;
  b = b + (l - b) * p.desat;
  return {r, g, b};
}

void ShadeChromeRow(const ChromeShadeInputs& in, int32_t y) {
  const int32_t width = in.width;
  const int32_t height = in.height;
  const float* src = in.source->Row(y);
  const float* h = in.bevelHeight->data();
  const float* m = in.alphaRamp->data();
  const float* thickness = in.rowThickness->data();
  const float* slope = in.bevelSlope->data();
  const float* filled = in.filledDistance->data();
  const uint8_t* thin = in.thinStrokeMask->data();
  const float* offsets = in.edgeOffsets->data();
  const int32_t offsetEntries = static_cast<int32_t>(in.edgeOffsets->size());
  const PulseField& pulse = *in.pulse;
  float* outRow = in.out->Row(y);
  float* glowR = in.glow->red.Row(y);
  float* glowG = in.glow->green.Row(y);
  float* glowB = in.glow->blue.Row(y);
  float* opacityRow = in.opacity->plane.Row(y);

  // Per-frame terms that are the same for every pixel.
  const float boxWidth = std::max(in.shapeWidth, 1.0f);
  const float fringeGain = 0.42f * in.fringeUnit * in.bandGain * 0.16666667f * in.intensity;
  const bool frosted = in.frostHigh > 0.0f;
  const ColorRamp& edgeGlow = frosted ? *in.frostedEdgeGlow : *in.plainEdgeGlow;
  const bool faceAlways = in.faceFloor > 0.0f;
  Rgb lightK;
  for (int c = 0; c < 3; ++c) lightK[c] = in.lightColor[c] * kRimLightWeights[c];
  const float grainFrost = in.frostHigh * 1.1f + in.frostMid * 1.54f;

  // Per-row terms: the vertical frame coordinate and the grain row's stretch and shift.
  const float py = static_cast<float>(y) + 0.5f;
  const float rowLight = (py - in.centreY) * in.lightCos;
  const bool grainOn = in.grainAmount > 0.0f;
  uint32_t grainRow = 0;
  float grainStretch = 1.0f, grainShift = 0.0f;
  if (grainOn) {
    grainRow = static_cast<uint32_t>(
        static_cast<int64_t>(std::floor((static_cast<float>(y) + in.bufferY) / in.grainCell)));
    const float hA = static_cast<float>(Hash24(grainRow * kHashP5 - 1338677081u));
    const float hB = static_cast<float>(Hash24(grainRow * kHashP5 - 557971963u));
    grainStretch = hA * 1.3113023e-6f + 8.0f;
    grainShift = hB * 2.205372e-6f;
  }

  for (int32_t x = 0; x < width; ++x) {
    const size_t i = static_cast<size_t>(y) * width + x;
    // 1. Coverage.
    const float a = src[static_cast<size_t>(x) * 4 + 3];
    if (a <= 0.0f) continue;

    // 2. Neighbours, clamped at the borders.
    const size_t left = x > 0 ? i - 1 : i;
    const size_t right = x + 1 < width ? i + 1 : i;
    const size_t up = y > 0 ? i - width : i;
    const size_t down = y + 1 < height ? i + width : i;

    // 3. Frame coordinates.
    const float px = static_cast<float>(x) + 0.5f;
    const float lightCoord = (rowLight + (px - in.centreX) * in.lightSin) / in.extent + 0.5f;
    const float xSpan = (px - in.centreX) / boxWidth;

    // 4. Surface normal.
    const float hDiff = h[right] - h[left];
    const float nx = -0.5f * hDiff;
    const float ny = -0.5f * (h[down] - h[up]);

    // 5. Depth across the bevel.
    const float edgeOffset = EdgeOffsetAt(offsets, offsetEntries, Clamp01(m[i]));
    const float bevelFraction = Clamp01(edgeOffset / in.bevelWidth);

    // 6. Outward direction.
    float gx = m[left] - m[right];
    float gy = m[up] - m[down];
    const float len = std::max(std::sqrt(gx * gx + gy * gy), in.gradFloor);
    gx /= len;
    gy /= len;

    // 7. Wave field.
    const GridSample cell = LocateInGrid(pulse, px, py);
    const float t = ReadGrid(pulse.sheenA, cell);
    const float u = ReadGrid(pulse.sheenB, cell);
    const float v = ReadGrid(pulse.variationMask, cell);
    const float n = ReadGrid(pulse.bumpField, cell);

    // 8. Rim shimmer.
    const float rimShimmer =
        (std::cos((px - in.centreX) * pulse.pulseFrequency + pulse.pulsePhase) + 1.0f) * 0.5f *
        in.shimmerGain;

    // 9. Band coordinate.
    const float w = (thickness[i] - in.thinThicknessMean) * 0.15f + in.bandCentre[x] - u * 0.05f;

    // 10. Shading weights.
    const float sideShade = SideLight(nx);
    const float shade =
        in.shoulderTwenty >= 1.0f ? sideShade : 0.6f + (sideShade - 0.6f) * in.shoulderTwenty;
    const float steep = hDiff * hDiff * sideShade * 5.5363317f;
    const float d = std::sqrt(std::min(filled[i], 1e10f)) - 0.5f;
    const float fall = std::exp(std::max(d, 0.0f) * (-0.8333333f / in.strokeSize));
    const float narrowBelow = 1.0f / ((2.0f - fall) * 0.5f * steep * 2.2f + 1.0f);
    const float narrowAbove = 1.0f / (steep * 2.2f * fall + 1.0f);
    const float shimmerOffset = (in.bandCentre[x] - in.bandPosition) * 1.1f + xSpan;
    const float cb = in.columnBrightness[x];
    const float bandLine = 0.16f * ny + lightCoord;

    // 11. Face and edge.
    Rgb face{0, 0, 0}, edge{0, 0, 0};
    if (bevelFraction > 0.45f || faceAlways) {
      const bool below = w <= bandLine;
      const float narrow = below ? narrowBelow : narrowAbove;
      const float dist = (bandLine - w) * narrow;
      BandSample sample;
      sample.bandDist = dist / (t * 0.25f + 1.0f);
      sample.desat = Clamp01(t * 0.65f);
      sample.sideMix = v;
      const float flick = below ? std::exp(-10.0f * (bandLine - w)) : 1.0f;
      const float vs = below ? 1.0f - v : v;
      const float tintMix = in.fringeUnit * flick;
      Rgb tint;
      if (frosted) {
        // Frost softens the flip across the band line into a ramp.
        const float s = Clamp01((w - bandLine) * (1.6666666f / in.frostHigh) + 0.5f);
        const float vm = (1.0f - v) + (2.0f * v - 1.0f) * Smoothstep(s);
        tint = SideTint(vm, tintMix);
      } else {
        tint = SideTint(vs, tintMix);
      }
      const float sl = Smoothstep(Clamp01((slope[i] - 0.05f) * 2.857143f));
      const float tp = Clamp01(t) * 0.8f;
      const float soft = in.shoulderSlope > 0.0f ? (tp + sl - tp * sl) * 0.6f + 0.4f : 1.0f;
      sample.bandLevel =
          in.bandGain * in.intensity *
          (std::pow(steep, 0.75f) * 0.4f * (rimShimmer + 0.42f + u) * (cb * 0.3f + 0.7f) +
           (rimShimmer + 0.5f + t * 1.1f) * soft * cb * 0.15f);
      sample.spread = n * in.dispersionGain;
      const float glowDist = dist / (u * 1.2f + 1.0f);
      const Rgb below1 = RampLookup(edgeGlow, -glowDist);
      const Rgb above1 = RampLookup(edgeGlow, glowDist);
      Rgb fringe;
      for (int c = 0; c < 3; ++c) fringe[c] = ((1.0f - v) * below1[c] + v * above1[c]) * fringeGain;

      const Rgb mainColour = BandColour(*in.mainBand, in.faceBandGain, fringe, sample);
      const Rgb softEnv = RampLookup(*in.softEnvironment, bandLine);
      for (int c = 0; c < 3; ++c) face[c] = mainColour[c] * in.lightColor[c] + softEnv[c] * tint[c];
      if (bevelFraction >= 1.0f) {
        edge = face;
      } else {
        const Rgb env = RampLookup(*in.environment, bandLine);
        const Rgb narrowColour = BandColour(*in.narrowBand, 1.0f, fringe, sample);
        for (int c = 0; c < 3; ++c) edge[c] = tint[c] * env[c] + in.lightColor[c] * narrowColour[c];
      }
    }

    // 12. Rim: five reflections sampled across the bevel.
    Rgb rim{0, 0, 0};
    if (bevelFraction < 1.0f) {
      const float rimGain = (u + 0.8f) * in.bandGain * in.intensity * cb;
      const float rimDamp = 1.0f / (u * 0.15f + 1.0f);
      const float satMix = Clamp01(u * 0.65f);
      const float sideX = std::fabs(gx);
      const float uFade = Clamp01(u * 0.6f);
      for (int k = 0; k < 5; ++k) {
        const float q =
            Clamp01(bevelFraction + (0.2f * static_cast<float>(k) - 0.4f) / in.bevelWidth);
        const float mk = (1.0f - q) * kRimLimit;
        float vx = mk * gx + nx;
        float vy = mk * gy + ny;
        float r = std::sqrt(vx * vx + vy * vy);
        if (r > kRimLimit) {
          const float k985 = kRimLimit / r;
          vx *= k985;
          vy *= k985;
          r = kRimLimit;
        }
        const float ang = std::asin(r);
        const float inv = r > 0.00001f ? 1.0f / r : 0.0f;
        const float by = 2.0f * ang * vy * inv;
        const float bx = 2.0f * ang * vx * inv;
        const float byBent = Bend(by);
        const float bxBent = Bend(bx);

        const float rimLine = byBent * 0.45f + bandLine;
        const float spot = std::exp(bxBent * bxBent * (-1.5625f) - byBent * byBent * 0.46875003f);
        const Rgb envRim = RampLookup(*in.environment, rimLine);
        const float rimDist = (rimLine - w) * (w <= rimLine ? narrowBelow : narrowAbove) * rimDamp;

        const float sh = bx * 0.09f + shimmerOffset;
        float g = std::sin(sh * 37.0f + in.phase2 + 2.1f) * 0.4130435f + 1.0869566f +
                  std::sin(sh * 23.0f + in.phase1 + 0.6f) * 0.6739131f - 0.69565225f;
        g = Clamp01(g);
        const float e0 = (2.6999998f - 1.8f * g) * (g * g) + 0.1f;
        const float e1 = e0 + (1.0f - e0) * uFade;

        const Rgb rimNeg = RampLookup(*in.rimBand, -rimDist);
        const Rgb rimPos = RampLookup(*in.rimBand, rimDist);
        Rgb col;
        for (int c = 0; c < 3; ++c) col[c] = (1.0f - v) * rimNeg[c] + v * rimPos[c];
        const float lc = Luma(col);
        for (int c = 0; c < 3; ++c) col[c] = col[c] + (lc - col[c]) * satMix;

        const float strength =
            (e1 * shade * 0.25024998f + shade * 0.107250005f + e1 * 0.13475f + 0.057750005f) *
                rimGain * sideX +
            (e1 * shade * 0.20474999f + shade * 0.08775f + e1 * 0.110249996f + 0.04725f) * rimGain;
        const float hl = rimLine - 1.95f;
        const float ht = rimLine * 10.0f + 8.0f;
        const float hot = (std::exp(hl * hl * (-25.0f)) * 2.4f + std::exp(-(ht * ht)) * 0.8f) *
                          in.intensity * 0.16666667f * e0;
        const float core =
            std::exp(q * q * (-82.64462f)) * (e0 * 0.88f + 0.12f) * in.intensity * 0.16666667f;
        const float f = 1.0f - std::sqrt(std::max(1.0f - r * r, 0.0f));
        const float f2 = f * f;
        const float fres = f2 * f2 * f * 0.18f + 0.82f;
        for (int c = 0; c < 3; ++c) {
          const float env = envRim[c] * spot + in.envTintDark[c] * (1.0f - spot);
          rim[c] += (col[c] * in.lightColor[c] * strength + hot * in.lightColor[c] +
                     lightK[c] * core + env) *
                    fres;
        }
      }
      for (int c = 0; c < 3; ++c) rim[c] *= 0.2f;
    }

    // 13. Blend: rim on the outer bevel, edge then face further in.
    const float blendB = Smoothstep(Clamp01((bevelFraction - 0.45f) * 1.8181818f));
    const float blendA = std::max(in.faceFloor, blendB);
    Rgb colour;
    for (int c = 0; c < 3; ++c) {
      const float inner = edge[c] + (face[c] - edge[c]) * blendB;
      colour[c] = rim[c] + (inner - rim[c]) * blendA;
    }

    // 14. Grain, fixed to the layer: streaks of varying length along each grain row plus a
    // per-cell speckle.
    if (grainOn) {
      const int64_t cellX =
          static_cast<int64_t>(std::floor((static_cast<float>(x) + in.bufferX) / in.grainCell));
      const uint32_t cx = static_cast<uint32_t>(cellX);
      const float s = static_cast<float>(cellX) / grainStretch + grainShift;
      const float segF = std::floor(s);
      const float f = s - segF;
      const uint32_t seg = static_cast<uint32_t>(static_cast<int64_t>(segF));
      const uint32_t base = grainRow * 2004795789u + seg * kHashP5;
      const float noiseA = static_cast<float>(Hash24(base + 668265263u)) * 5.960465e-8f;
      const float noiseB = static_cast<float>(Hash24(base + 1043026656u)) * 5.960465e-8f;
      const float noise = noiseA + (noiseB - noiseA) * Smoothstep(f);
      const float cellNoise =
          static_cast<float>(Hash24(grainRow * kHashP4 + cx * kHashP5)) * 8.940698e-8f;
      const float grain =
          (noise + cellNoise - 1.25f) * (grainFrost * blendB + 2.2f) * in.grainAmount;
      for (int c = 0; c < 3; ++c) colour[c] = colour[c] * (1.0f + grain);
    }

    // 15. Opacity of thin structures.
    float o = 1.0f;
    if (!thin[i] && in.edgeSigma >= 2.0f) {
      o = Clamp01(in.edgeSigma * 0.16f + edgeOffset + 1.25f);
      const float th = a * in.alphaScale;
      o = o >= th ? 1.0f : o / th;
    }

    // 16. Writes.
    opacityRow[x] = o;
    float* px4 = outRow + static_cast<size_t>(x) * 4;
    px4[0] = colour[0];
    px4[1] = colour[1];
    px4[2] = colour[2];
    px4[3] = a;
    glowR[x] = std::min(std::max(colour[0] - 1.0f, 0.0f), 16.0f) * a * in.alphaScale * o;
    glowG[x] = std::min(std::max(colour[1] - 1.0f, 0.0f), 16.0f) * a * in.alphaScale * o;
    glowB[x] = std::min(std::max(colour[2] - 1.0f, 0.0f), 16.0f) * a * in.alphaScale * o;
  }
}

}  // namespace lustrovia
