#include "render/chrome/prism_chrome.h"

#include <algorithm>
#include <utility>

#include "render/chrome/chrome_light.h"
#include "render/chrome/chrome_look.h"
#include "render/chrome/chrome_shader.h"
#include "render/core/stage_marks.h"
#include "render/look/extrusion_exchange.h"

namespace lustrovia {

ChromeShadeInputs ChromeShadeInputsFor(const StyleContext& context, const ShapeScalars& scalars,
                                       const ShapeMaps& maps, const ChromeLight& light,
                                       FloatImage& out, GlowPlanes& glow, ShapeOpacity& opacity) {
  ChromeShadeInputs in;
  in.context = &context;
  in.scalars = &scalars;
  in.maps = &maps;
  in.light = &light;
  in.out = &out;
  in.glow = &glow;
  in.opacity = &opacity;
  return in;
}

namespace {

// Hands the chrome light to the 3D look, with the request for the alpha ramp of the shape maps'
// scalars. The second sheen changes places with the record's (empty) plane, which is then
// released with the renderer's buffers.
void FillExtrusionExchange(ExtrusionExchange& x, ChromeLight& light, const ShapeScalars& scalars) {
  x.envRamp.table = light.softEnvironment.table;
  x.envRamp.offset = light.softEnvironment.offset;
  x.envRamp.scale = light.softEnvironment.scale;
  x.envRamp.count = light.softEnvironment.count;
  x.baseTint = light.envTintDark;
  x.coolEdge = SrgbColour(kChromeCoolEdgeColour);
  x.warmEdge = SrgbColour(kChromeWarmEdgeColour);
  x.lightColor = light.lightColor;
  x.envTint = light.envTint;
  x.fringe = light.scalars.fringeUnit;
  x.faceBlur = light.scalars.frostMid;
  x.grainAmount = light.grainAmount;
  x.grainCell = light.grainCell;
  AskForAlphaRamp(x, scalars.alphaScale, scalars.edgeSigma);
  std::swap(x.bandGrid, light.pulse.sheenB);
  x.bandGridWidth = light.pulse.columns;
  x.bandGridHeight = light.pulse.rows;
  x.bandGridInvCell = light.pulse.inverseCell;
  x.bandGridOriginX = light.pulse.originX;
  x.bandGridOriginY = light.pulse.originY;
}

}  // namespace

ShapeScalars ChromeShapeScalars(const RenderSettings& settings, const StyleContext& context,
                                const RowRunner* runner) {
  const float lineSpan = std::min(kChromeLineSpanStrokes * context.strokeSize, context.extent);
  return ComputeShapeScalars(settings, lineSpan, context, runner);
}

namespace {

// The glow pass's rows, each job filling its rows of the glow and opacity planes first when they
// are new.
struct ChromeGlowJobs {
  ChromeShadeInputs inputs;
  GlowFills fills;
};

void GlowRow(const ChromeGlowJobs& jobs, int32_t y) {
  jobs.fills.Row(y);
  ChromeGlowRow(jobs.inputs, y);
}

}  // namespace

void RenderPrismChrome(const RenderSettings& settings, const StyleContext& context, FloatImage& out,
                       GlowPlanes& glow, ShapeOpacity& opacity, const RowRunner& runner) {
  // 1. Shared scalars; 2. shape maps.
  const ShapeScalars scalars = ChromeShapeScalars(settings, context, &runner);
  // The bevel height is the last reader of the inside and outside distances here: their planes
  // go before the maps' blurs.
  ShapeMaps maps = BuildShapeMaps(context, scalars, runner, DistancesAfter::kReleased);
  MarkStage(FrameStage::kShapeMaps);

  // 3. Light set-up, including the pulse field.
  ChromeLight light = SetUpChromeLight(settings, context, scalars.edgeSigma, runner);
  MarkStage(FrameStage::kLightSetUp);

  // 4. The chrome shader, one job per row; 5. the glow pass, once the maps it does not read are
  //    gone and the glow and opacity planes have taken their blocks.
  SizeOut(out, context.width, context.height, runner);
  const ChromeShadeInputs inputs =
      ChromeShadeInputsFor(context, scalars, maps, light, out, glow, opacity);
  RunJobs(runner, context.height, inputs, &ShadeChromeRow);
  maps.rowThickness = FloatPlane();
  maps.bevelHeight = FloatPlane();
  maps.bevelSlope = FloatPlane();
  const ChromeGlowJobs glowJobs{inputs,
                                SizeGlowAndOpacityByRows(glow, opacity, context.width,
                                                         context.height)};
  RunJobs(runner, context.height, glowJobs, &GlowRow);
  MarkStage(FrameStage::kShader);

  // 6. The 3D hand-off; 7. every working buffer is released on return.
  if (context.extrusion) {
    FillExtrusionExchange(*context.extrusion, light, scalars);
    MarkStage(FrameStage::kExtrusionPrepare);
  }
}

}  // namespace lustrovia
