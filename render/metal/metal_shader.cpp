/*
 * Turns the frame's light set-up, pulse field and shape scalars into values the metal shader reads
 * back instead of deriving them at each pixel, and passes the same light on to the 3D extrusion.
 * The constants come first, because the column tables take their pulse gain and grain cell from
 * them and the exchange record its grain values. The column tables hold one entry per pixel
 * column. The exchange step resamples the moving band onto the pulse field's coarse grid.
 */
#include "render/metal/metal_shader.h"

#include <algorithm>
#include <cmath>

#include "render/core/clamp.h"
#include "render/core/shading_stages.h"
#include "render/look/surface_terms.h"

namespace lustrovia {
MetalShadeConstants ComputeMetalShadeConstants(const RenderSettings& settings,
                                               const MetalLight& light, const ShapeScalars& scalars,
                                               float lineHeight, float resolutionScale) {
  MetalShadeConstants k;
  k.gradFloor = GradientFloorOf(scalars.edgeSigma);
  k.pulseGain = PulseGainOf(settings.Pulse);
  // The first term starts only above frost 0.7 and is full at 1: frost 0.85 gives 0.5 x 0.45 =
  // 0.225, before the frostHigh share.
  k.frostBlur = Clamp01((light.frost - 0.7f) * 3.3333333f) * 0.45f + light.frostHigh * 0.25f;
  k.faceFloor = FaceFloorOf(light.sharpness);
  k.fringeWidth = light.frostMid * 0.2f + 0.02f + light.frostHigh * 0.3f;
  k.faceBandGain = FaceBandGainOf(light.frostHigh, light.frostMid);
  k.dispersionGain = DispersionGainOf(light.fringe, settings.Variation);
  // The factor is 1 / 7.1, so an intensity of 7.1 gives 1.
  k.intensityUnit = light.intensity * 0.14084508f;
  k.grainAmount = GrainAmountOf(settings.Grain);
  k.grainCell = GrainCellOf(lineHeight, resolutionScale);
  // A pure product: zero fringeUnit, wave brightness or intensity switches the edge glow off.
  k.edgeAmount =
      0.42f * light.fringeUnit * (light.waves.brightness * 0.16666667f * light.intensity);
  return k;
}

// Divides by lineHeight and boxWidth, so neither may be 0; PrepareMetalFrame keeps boxWidth at 1
// or more. light.bandOffset needs an entry for each column.
MetalColumns BuildMetalColumns(const StyleContext& context, const MetalLight& light,
                               const PulseField& pulse, const MetalShadeConstants& constants,
                               float lineHeight, float boxWidth) {
  // A negative width becomes 0 here; cast directly, it would wrap to a huge size.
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
    // The cosine is moved from -1..1 to 0..1 before the gain, so the wave never changes the gain's
    // sign.
    c.pulseWave[x] = (std::cos(dx * pulse.pulseFrequency + pulse.pulsePhase) + 1.0f) * 0.5f *
                     constants.pulseGain;
    const GridSample s = LocateInGrid(pulse, px, 0.0f);
    c.gridI0[x] = s.i0;
    c.gridFx[x] = s.fx;
    if (hasColumnPulse) {
      // Linear interpolation that also reads entry i0 + 1, so i0 must stay below the last column.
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
  // Frost up to 0.5 gives no blur; 0.75 gives 0.5 and 1 gives 1.
  x.faceBlur = Clamp01(2.0f * Clamp01(settings.Frost) - 1.0f);
  x.grainAmount = constants.grainAmount;
  x.grainCell = constants.grainCell;
  AskForAlphaRamp(x, scalars.alphaScale, scalars.edgeSigma);

  // The band's brightness on the coarse grid: the column pulse under a Gaussian across the
  // text line at the band's height.
  x.bandGrid = FloatPlane(pulse.columns, pulse.rows);
  const bool hasColumnPulse = pulse.columnPulse.size() >= static_cast<size_t>(pulse.columns);
  // With height 0 the clamp below would yield row -1, so the height test must stay.
  if (height > 0 && hasColumnPulse) {
    for (int32_t j = 0; j < pulse.rows; ++j) {
      // Maps a grid row back to image pixels: with inverseCell 0.25 and originY -4, row 3 lies at
      // 12 - 4 = 8.
      const float Y = static_cast<float>(j) / pulse.inverseCell + pulse.originY;
      const float top = static_cast<float>(height - 1);
      // Grid rows can lie outside the image, so only the line lookup is clamped; Y itself stays
      // unclamped and the falloff continues past the border.
      const int32_t yi = static_cast<int32_t>(std::min(std::max(std::trunc(Y), 0.0f), top));
      // v is 0 at bandPosition + 0.075, the same centre PrepareMetalFrame gives BuildPulseField;
      // change both together. At v = 0.26 the Gaussian has dropped to about 0.37.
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
