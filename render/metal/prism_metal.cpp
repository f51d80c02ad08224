#include "render/metal/prism_metal.h"

#include <algorithm>

#include "render/core/stage_marks.h"
#include "render/look/extrusion_exchange.h"
#include "render/look/line_bands.h"
#include "render/metal/metal_light.h"
#include "render/metal/metal_shader.h"
#include "render/look/pulse_field.h"
#include "render/look/shape_maps.h"

namespace lustrovia {

ShapeScalars MetalShapeScalars(const RenderSettings& settings, const StyleContext& context,
                               const LineBands& lines, const RowRunner* runner) {
  const float lineSpan = std::min(7.3f * context.strokeSize, lines.lineHeight);
  return ComputeShapeScalars(settings, lineSpan, context, runner);
}

void PrepareMetalFrame(const RenderSettings& settings, const StyleContext& context,
                       const RowRunner& runner, MetalFrame& f) {
  const int32_t w = context.width;
  const int32_t h = context.height;
  const FloatImage& source = *context.source;

  // 1. Text lines: the band runs across each line of text.
  const float bandTop = context.centreY - 0.5f * context.extent;
  f.lines = context.coveredRows
                ? LineBandsOfRows(context.coveredRows, h, bandTop, context.extent)
                : FindLineBands(source, w, h, bandTop, context.extent, &runner);
  const float lineHeight = f.lines.lineHeight;

  // 2. Shared scalars.
  f.scalars = MetalShapeScalars(settings, context, f.lines, &runner);
  f.lineSpan = f.scalars.lineSpan;
  f.boxWidth = std::max(context.shapeWidth, 1.0f);
  MarkStage(FrameStage::kLightSetUp);

  // 3. Shape maps.
  // The shader and the band glow read the inside and outside distances pixel by pixel: they
  // are kept as one signed plane.
  f.maps = BuildShapeMaps(context, f.scalars, runner, DistancesAfter::kSigned);
  MarkStage(FrameStage::kShapeMaps);

  // 4. Light scalars and band waves; without pulse everything stands at its time-0 state.
  f.time = settings.Pulse > 0.0f ? context.time : 0.0;
  f.light = BeginMetalLight(settings, f.time);
  MarkStage(FrameStage::kLightSetUp);

  // 5. Pulse field, then the rest of the light set-up.
  f.pulse = BuildPulseField(settings, w, h, context.centreX, context.centreY, lineHeight,
                            f.boxWidth, f.light.bandPosition + 0.075f, f.time, runner);
  MarkStage(FrameStage::kPulseField);
  FinishMetalLight(f.light, settings, w, context.centreX, f.boxWidth, lineHeight, f.time, runner);

  // 6. The shader's constants and per-column terms.
  f.constants =
      ComputeMetalShadeConstants(settings, f.light, f.scalars, lineHeight, context.resolutionScale);
  f.columns = BuildMetalColumns(context, f.light, f.pulse, f.constants, lineHeight, f.boxWidth);
  MarkStage(FrameStage::kLightSetUp);
}

MetalShadeInputs MetalShadeInputsFor(const StyleContext& context, const MetalFrame& f,
                                     FloatImage& out, GlowPlanes& glow, ShapeOpacity& opacity) {
  MetalShadeInputs inputs;
  inputs.context = &context;
  inputs.lines = &f.lines;
  inputs.scalars = &f.scalars;
  inputs.maps = &f.maps;
  inputs.light = &f.light;
  inputs.pulse = &f.pulse;
  inputs.columns = &f.columns;
  inputs.constants = f.constants;
  inputs.out = &out;
  inputs.glow = &glow;
  inputs.opacity = &opacity;
  return inputs;
}

BandGlowInputs MetalBandGlowInputsFor(const StyleContext& context, const MetalFrame& f,
                                      GlowPlanes& glow) {
  BandGlowInputs band;
  band.context = &context;
  band.lines = &f.lines;
  band.signedDistance = &f.maps.signedDistance;
  band.light = &f.light;
  band.columns = &f.columns;
  band.alphaScale = f.scalars.alphaScale;
  band.lineSpan = f.lineSpan;
  band.glowGain = f.constants.intensityUnit * 0.15f;
  band.glow = &glow;
  return band;
}

namespace {

// The glow pass and the band glow over each row in one job: the band glow adds to the glow that
// the glow pass has just written on the same row and reads nothing of any other row's, so each
// row's values are those of the two stages run one after the other over the whole image, while
// the row is still in the core's cache.
struct MetalGlowJobs {
  MetalShadeInputs shade;
  BandGlowInputs band;
  bool bandGlow = false;
  PlaneFill red;    // the red glow plane's rows, before the shader writes them
  GlowFills glows;  // the other glow planes' and the opacity's, before the glow pass
};

// A row of the shader, its row of the red glow plane filled first when the plane is new.
void ShadeRow(const MetalGlowJobs& jobs, int32_t y) {
  jobs.red.Row(y);
  ShadeMetalRow(jobs.shade, y);
}

void GlowAndBandGlowRow(const MetalGlowJobs& jobs, int32_t y) {
  jobs.glows.Row(y);
  MetalGlowRow(jobs.shade, y);
  if (jobs.bandGlow) BandGlowRow(jobs.band, y);
}

}  // namespace

void RenderPrismMetal(const RenderSettings& settings, const StyleContext& context, FloatImage& out,
                      GlowPlanes& glow, ShapeOpacity& opacity, const RowRunner& runner) {
  const int32_t h = context.height;
  MetalFrame f;
  PrepareMetalFrame(settings, context, runner, f);

  // Surface shader: the colour, and each pixel's bevel glow in the red glow plane.
  MetalGlowJobs jobs;
  jobs.shade = MetalShadeInputsFor(context, f, out, glow, opacity);
  jobs.band = MetalBandGlowInputsFor(context, f, glow);
  jobs.bandGlow = jobs.band.glowGain > 0.0f && settings.Pulse > 0.0f;
  SizeOut(out, context.width, h, runner);
  jobs.red = SizePlaneByRows(glow.red, context.width, h, 0.0f);
  RunJobs(runner, h, jobs, &ShadeRow);

  // The glow pass, then the band glow around and between the letters, row by row. The maps it
  // does not read go first, and the other output planes take their blocks, each job filling its
  // rows of them first.
  f.maps.rowThickness = FloatPlane();
  f.maps.bevelHeight = FloatPlane();
  f.maps.bevelSlope = FloatPlane();
  jobs.glows = SizeGlowAndOpacityByRows(glow, opacity, context.width, h);
  RunJobs(runner, h, jobs, &GlowAndBandGlowRow);
  MarkStage(FrameStage::kShader);
  MarkStage(FrameStage::kBandGlow);

  // The 3D hand-off.
  if (context.extrusion) {
    FillMetalExchange(*context.extrusion, settings, f.light, f.constants, f.pulse, f.lines, h,
                      f.scalars);
    MarkStage(FrameStage::kExtrusionPrepare);
  }
  // Every working buffer is released on return.
}

}  // namespace lustrovia
