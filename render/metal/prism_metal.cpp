#include "render/metal/prism_metal.h"

#include <algorithm>

#include "render/core/stage_marks.h"
#include "render/extrusion/extrusion_exchange.h"
#include "render/extrusion/line_bands.h"
#include "render/metal/metal_light.h"
#include "render/metal/metal_shader.h"
#include "render/metal/pulse_field.h"
#include "render/metal/shape_maps.h"

namespace lustrovia {

void RenderPrismMetal(const RenderSettings& settings, const StyleContext& context, FloatImage& out,
                      GlowPlanes& glow, ShapeOpacity& opacity, const RowRunner& runner) {
  const int32_t w = context.width;
  const int32_t h = context.height;
  const FloatImage& source = *context.source;

  // 1. Text lines: the band runs across each line of text.
  const LineBands lines =
      FindLineBands(source, w, h, context.centreY - 0.5f * context.extent, context.extent, &runner);
  const float lineHeight = lines.lineHeight;

  // 2. Shared scalars.
  const float lineSpan = std::min(7.3f * context.strokeSize, lineHeight);
  const ShapeScalars scalars = ComputeShapeScalars(settings, lineSpan, context.strokeSize,
                                                   context.resolutionScale, source, &runner);
  const float boxWidth = std::max(context.shapeWidth, 1.0f);
  MarkStage(FrameStage::kLightSetUp);

  // 3. Shape maps.
  ShapeMaps maps = BuildShapeMaps(context, scalars, runner);
  MarkStage(FrameStage::kShapeMaps);

  // 4. Light scalars and band waves; without pulse everything stands at its time-0 state.
  const double t = settings.Pulse > 0.0f ? context.time : 0.0;
  MetalLight light = BeginMetalLight(settings, t);
  MarkStage(FrameStage::kLightSetUp);

  // 5. Pulse field, then the rest of the light set-up.
  const PulseField pulse =
      BuildPulseField(settings, w, h, context.centreX, context.centreY, lineHeight, boxWidth,
                      light.bandPosition + 0.075f, t, runner);
  MarkStage(FrameStage::kPulseField);
  FinishMetalLight(light, settings, w, context.centreX, boxWidth, lineHeight, t);

  // 6. Surface shader.
  const MetalShadeConstants constants =
      ComputeMetalShadeConstants(settings, light, scalars, lineHeight, context.resolutionScale);
  const MetalColumns columns =
      BuildMetalColumns(context, light, pulse, constants, lineHeight, boxWidth);
  MetalShadeInputs inputs;
  inputs.context = &context;
  inputs.lines = &lines;
  inputs.scalars = &scalars;
  inputs.maps = &maps;
  inputs.light = &light;
  inputs.pulse = &pulse;
  inputs.columns = &columns;
  inputs.constants = constants;
  inputs.lineHeight = lineHeight;
  inputs.boxWidth = boxWidth;
  inputs.resolutionScale = context.resolutionScale;
  inputs.out = &out;
  inputs.glow = &glow;
  inputs.opacity = &opacity;
  MarkStage(FrameStage::kLightSetUp);
  SizeStylePlanes(glow, opacity, w, h, runner);
  RunJobs(runner, h, inputs, &ShadeMetalRow);
  MarkStage(FrameStage::kShader);

  // 7. Band glow around and between the letters.
  const float glowGain = constants.intensityUnit * 0.15f;
  if (glowGain > 0.0f && settings.Pulse > 0.0f) {
    BandGlowInputs band;
    band.context = &context;
    band.lines = &lines;
    band.outsideDistance = &maps.outsideDistance;
    band.light = &light;
    band.columns = &columns;
    band.alphaScale = scalars.alphaScale;
    band.lineSpan = lineSpan;
    band.glowGain = glowGain;
    band.glow = &glow;
    RunJobs(runner, h, band, &BandGlowRow);
  }
  MarkStage(FrameStage::kBandGlow);

  // 8. The 3D hand-off.
  if (context.extrusion) {
    FillMetalExchange(*context.extrusion, settings, light, constants, pulse, lines, h,
                      maps.alphaRamp);
    MarkStage(FrameStage::kExtrusionPrepare);
  }
  // 9. Every working buffer is released on return.
}

}  // namespace lustrovia
