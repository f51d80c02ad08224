#include "render/metal/metal_shader.h"

#include <algorithm>
#include <cmath>

#include "render/core/clamp.h"
#include "render/core/shading_stages.h"
#include "render/look/surface_terms.h"

namespace lustrovia {
namespace {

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
                       const ShapeScalars& scalars) {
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
  AskForAlphaRamp(x, scalars.alphaScale, scalars.edgeSigma);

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
