#include "render/frame/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "render/core/bloom_composite.h"
#include "render/core/distance_transform.h"
#include "render/core/float_lanes.h"
#include "render/core/plane_reports.h"
#include "render/core/run_components.h"
#include "render/core/stage_marks.h"
#include "render/extrusion/extrusion_pass.h"
#include "render/extrusion/extrusion_state.h"
#include "render/frame/shape_scan.h"
#include "render/frame/style_dispatch.h"
#include "render/look/extrusion_exchange.h"
#include "render/look/shape_maps.h"

namespace lustrovia {
namespace {

// The inside seed plane's rows: 0 where the shape's alpha is below 0.5 (a seed), kNoSeed
// elsewhere. Each row's runs of seeds, its open pixels, are kept for the outer background.
struct InsideSeedRows {
  const float* pixels;
  float* seeds;
  int32_t width;
  RunComponents* open;
};

// Eight seeds at a time, and the row's runs of open pixels from the same tests.
void InsideSeedRow(const InsideSeedRows& s, int32_t y) {
  const size_t start = static_cast<size_t>(y) * s.width;
  float* d = s.seeds + start;
  const Lanes seed = Broadcast(0.0f), none = Broadcast(kNoSeed);
  BlockRuns runs;
  for (int32_t x = 0; x < s.width; x += kLanes) {
    const int32_t count = s.width - x;
    const Mask isSeed = LoadPixels(s.pixels + (start + x) * 4, count).a < Broadcast(0.5f);
    StorePart(d + x, isSeed ? seed : none, count);
    runs.Add(x, LaneBits(isSeed), std::min(count, kLanes));
  }
  // Moved in once the row is done: neighbouring rows' lists share cache lines, which jobs on
  // other cores write at the same time.
  s.open->runs[static_cast<size_t>(y)] = runs.Finish(s.width);
}

// The open regions that reach the image border through 4-connected open pixels (alpha below
// 0.5): the outer background. The rows' runs are joined across rows; a region with a run on
// the border is outer background. The set is the same as a pixel-by-pixel fill's from the border.
struct OuterBackground {
  std::vector<uint8_t> regionOuter;  // per region: 1 when it belongs to the outer background
  bool holes = false;                // some open pixel is not reached: the shape encloses a hole
};

OuterBackground FindOuterBackground(RunComponents& open, int32_t width, int32_t height) {
  JoinRuns(open);
  OuterBackground outer;
  outer.regionOuter.assign(open.region.size(), 0);
  for (int32_t y = 0; y < height; ++y) {
    const std::vector<PixelRun>& runs = open.runs[static_cast<size_t>(y)];
    for (size_t k = 0; k < runs.size(); ++k) {
      if (y == 0 || y == height - 1 || runs[k].x0 == 0 || runs[k].x1 == width - 1) {
        outer.regionOuter[open.region[open.Index(y, k)]] = 1;
      }
    }
  }
  for (size_t region : open.region) outer.holes |= outer.regionOuter[region] == 0;
  return outer;
}

// The filled seed plane's rows: 0 on the runs of the outer background, kNoSeed elsewhere.
struct OuterSeedRows {
  const RunComponents* open;
  const uint8_t* regionOuter;
  float* seeds;
  int32_t width;
};

// Each pixel written once: the gaps before the row's outer runs, the runs, and the rest.
void OuterSeedRow(const OuterSeedRows& s, int32_t y) {
  float* row = s.seeds + static_cast<size_t>(y) * s.width;
  const std::vector<PixelRun>& runs = s.open->runs[static_cast<size_t>(y)];
  int32_t from = 0;
  for (size_t k = 0; k < runs.size(); ++k) {
    if (!s.regionOuter[s.open->region[s.open->Index(y, k)]]) continue;
    FillLanes(row + from, static_cast<size_t>(runs[k].x0 - from), kNoSeed);
    std::fill(row + runs[k].x0, row + runs[k].x1 + 1, 0.0f);
    from = runs[k].x1 + 1;
  }
  FillLanes(row + from, static_cast<size_t>(s.width - from), kNoSeed);
}

// Where the working image sits in the output image: the margins around it (one below zero
// would cut the working image; it counts as 0) and the output image's size. An output image
// too large for 32-bit sizes raises std::length_error.
struct Placement {
  OutputMargins margins;
  int32_t width, height;
};

Placement PlaceInOutput(const OutputMargins& requested, int32_t width, int32_t height) {
  const OutputMargins margins{std::max(requested.left, 0), std::max(requested.top, 0),
                              std::max(requested.right, 0), std::max(requested.bottom, 0)};
  const int64_t outW = static_cast<int64_t>(width) + margins.left + margins.right;
  const int64_t outH = static_cast<int64_t>(height) + margins.top + margins.bottom;
  if (outW > INT32_MAX || outH > INT32_MAX) throw std::length_error("output image too large");
  return Placement{margins, static_cast<int32_t>(outW), static_cast<int32_t>(outH)};
}

// The output image made anew, all zero. False: a frame that ends here hands no row to a sink.
bool ClearOutput(FloatImage& output, const Placement& place, const RowRunner& runner) {
  output = FloatImage(place.width, place.height, runner);
  return false;
}

// The shape's frame for the renderer: the centre and size of the shape's box, the rows that
// hold the shape and its largest alpha, and the frame geometry's scale, origin and time. The
// distance planes, stroke size and 3D exchange are added by the steps that make them.
StyleContext ShapeFrame(const FloatImage& shape, int32_t width, int32_t height,
                        const ShapeScan& scan, const FrameGeometry& geometry) {
  const ShapeBounds& box = scan.box;
  StyleContext context;
  context.coveredRows = scan.coveredRows.data();
  context.maxAlpha = scan.maxAlpha;
  context.source = &shape;
  context.width = width;
  context.height = height;
  context.centreX = static_cast<float>(box.minCol + box.maxCol + 1) / 2.0f;
  context.centreY = static_cast<float>(box.minRow + box.maxRow + 1) / 2.0f;
  context.shapeHeight = static_cast<float>(box.maxRow - box.minRow + 1);
  context.shapeWidth = static_cast<float>(box.maxCol - box.minCol + 1);
  context.resolutionScale = geometry.resolutionScale > 0.0f ? geometry.resolutionScale : 1.0f;
  context.extent = std::max(8.0f * context.resolutionScale, context.shapeHeight);
  context.originX = geometry.originX;
  context.originY = geometry.originY;
  context.time = geometry.time;
  return context;
}

// The renderer's two distance planes: squared distance to the nearest pixel outside the shape,
// and to the outer background with enclosed holes counting as shape. Without a hole the second
// equals the first (the same seeds): it is not made, and the renderer reads the first twice.
struct DistancePlanes {
  FloatPlane inside;
  FloatPlane filled;
  bool holes = false;

  const FloatPlane* Filled() const { return holes ? &filled : &inside; }
};

// The inside distance's seeds, the seed rows also gathering the runs of open pixels into open.
void InsideSeeds(const FloatImage& shape, int32_t width, int32_t height, DistancePlanes& distance,
                 RunComponents& open, const RowRunner& runner) {
  distance.inside = FloatPlane::Unfilled(width, height);
  RunJobs(runner, height, InsideSeedRows{shape.data(), distance.inside.data(), width, &open},
          &InsideSeedRow);
}

// The seeds of the distance to the outer background, made only when the shape encloses a hole.
// The open runs are released once the seeds are written from them.
void FilledSeeds(RunComponents open, int32_t width, int32_t height, DistancePlanes& distance,
                 const RowRunner& runner) {
  const OuterBackground outer = FindOuterBackground(open, width, height);
  distance.holes = outer.holes;
  MarkStage(FrameStage::kFrameSetUp);
  if (!distance.holes) return;
  distance.filled = FloatPlane::Unfilled(width, height);
  RunJobs(runner, height,
          OuterSeedRows{&open, outer.regionOuter.data(), distance.filled.data(), width},
          &OuterSeedRow);
}

// The shape frame and the planes handed to the renderer, for a plane observer.
void ReportShapePlanes(const FloatImage& shape, const StyleContext& context) {
  ReportShapeFrame(context);
  ReportAlpha(FramePlane::kShapeAlpha, shape);
  ReportPlane(FramePlane::kInsideDistance, *context.insideDistance);
  ReportPlane(FramePlane::kFilledDistance, *context.filledDistance);
}

// The renderer's colour image, glow and opacity planes, sized for a renderer that left them
// empty; the planes are reported as it left them (before the 3D look's preparation and bloom).
void SizeAndReportStylePlanes(FloatImage& out, GlowPlanes& glow, ShapeOpacity& opacity,
                              int32_t width, int32_t height, const RowRunner& runner) {
  SizeStylePlanes(out, glow, opacity, width, height, runner);
  ReportPlane(FramePlane::kOpacity, opacity.plane);
  ReportPlane(FramePlane::kGlowRed, glow.red);
  ReportPlane(FramePlane::kGlowGreen, glow.green);
  ReportPlane(FramePlane::kGlowBlue, glow.blue);
}

// The glow after bloom, for a plane observer.
void ReportBloomPlanes(const GlowPlanes& glow) {
  ReportPlane(FramePlane::kBloomRed, glow.red);
  ReportPlane(FramePlane::kBloomGreen, glow.green);
  ReportPlane(FramePlane::kBloomBlue, glow.blue);
}

// The distance planes and the stroke size: both planes' seeds, then their transforms as one set
// of jobs for each pass, then the stroke size read from the inside distance. The stage marks
// time the seeds and transforms as the distance stage, the search for the outer background and
// the stroke size as the frame's set-up.
void MeasureShape(const FloatImage& shape, int32_t width, int32_t height, DistancePlanes& distance,
                  StyleContext& context, const RowRunner& runner) {
  RunComponents open(height);
  InsideSeeds(shape, width, height, distance, open, runner);
  MarkStage(FrameStage::kDistance);
  FilledSeeds(std::move(open), width, height, distance, runner);
  FloatPlane* const planes[2] = {&distance.inside, &distance.filled};
  SquaredDistanceTransforms(planes, distance.holes ? 2 : 1, width, height, runner);
  MarkStage(FrameStage::kDistance);
  context.strokeSize = StrokeSize(distance.inside, shape, width, height, &runner);
  MarkStage(FrameStage::kFrameSetUp);
  context.insideDistance = &distance.inside;
  context.filledDistance = distance.Filled();
  ReportShapePlanes(shape, context);
  context.releasableInside = &distance.inside;
}

// The distance planes released (the inside one first) once the renderer has read them.
void ReleaseDistances(DistancePlanes& distance, StyleContext& context) {
  context.insideDistance = nullptr;
  context.filledDistance = nullptr;
  context.releasableInside = nullptr;
  distance = DistancePlanes();
}

// The 3D look's exchange, which the renderer fills, and its state: made only when ThreeD is on
// and Depth > 0.
struct Extrusion {
  std::unique_ptr<ExtrusionExchange> exchange;
  std::unique_ptr<ExtrusionState> state;
};

Extrusion ExtrusionFor(const RenderSettings& settings) {
  Extrusion extrusion;
  if (settings.ThreeD && settings.Depth > 0.0f) {
    extrusion.exchange = std::make_unique<ExtrusionExchange>();
    extrusion.state = std::make_unique<ExtrusionState>();
  }
  return extrusion;
}

// The walls' alpha ramp, made from the shape's alpha as the renderer asked (the renderer's own
// was released with its maps, before the bloom).
void MakeWallRamp(ExtrusionExchange& exchange, const FloatImage& shape, const RowRunner& runner) {
  if (!exchange.rampFromAlpha) return;
  exchange.alphaRamp = AlphaRamp(shape, exchange.rampAlphaScale, exchange.rampEdgeSigma, runner);
}

// Row r of the working image copied into the output image inside its margins.
struct CopyRows {
  const FloatImage* working;
  OutputMargins margins;
  FloatImage* output;
};

void CopyRowIntoOutput(const CopyRows& c, int32_t r) {
  std::memcpy(c.output->At(c.margins.left, r + c.margins.top), c.working->Row(r),
              static_cast<size_t>(c.working->width) * 4 * sizeof(float));
}

// The front is the output image as it is: no margins around it.
bool PlacedAsItIs(const Placement& place, int32_t width, int32_t height) {
  return place.width == width && place.height == height;
}

// Step 14: shape over glow, premultiplied and display-encoded, in place (each pixel's alpha is
// read as the shape's before the result's is written), or with a sink each row handed to it as
// it is composited, the shape left as it is. The glow and opacity go after it.
void CompositeFront(FloatImage& shape, GlowPlanes& glow, ShapeOpacity& opacity,
                    const CompositeSink* sink, const RowRunner& runner) {
  const int32_t width = shape.width, height = shape.height;
  if (sink) {
    CompositeShapeOverGlowInto(*sink, shape, opacity, glow, width, height, runner);
  } else {
    CompositeShapeOverGlow(shape, shape, opacity, glow, width, height, runner);
  }
  glow = GlowPlanes();
  opacity = ShapeOpacity();
  MarkStage(FrameStage::kComposite);
}

// Step 15: the front placed in the output image, and the extrusion's walls drawn behind it.
// The front itself becomes the output image when there are no margins; with margins the output
// image (zero) is made only now, the front is copied into it and released, and the walls are
// drawn over the placed front, so that the two images are not held through the walls' pass.
void PlaceFront(FloatImage& front, const Placement& place, const Extrusion* extrusion,
                const FloatPlane& coverage, const RenderSettings& settings,
                const FrameGeometry& geometry, FloatImage& output, const RowRunner& runner) {
  const int32_t width = front.width, height = front.height;
  if (!PlacedAsItIs(place, width, height)) {
    ClearOutput(output, place, runner);
    RunJobs(runner, height, CopyRows{&front, place.margins, &output}, &CopyRowIntoOutput);
    front = FloatImage();
  } else {
    output = std::move(front);
  }
  if (extrusion) {
    ExtrusionPassOverPlacedFront(*extrusion->state, settings, geometry, coverage,
                                 *extrusion->exchange, width, height, output, place.margins.left,
                                 place.margins.top, place.width, place.height, runner);
  }
}

}  // namespace

bool RenderPipelineWith(StyleRenderFunc renderer, const RenderSettings& settings,
                        const FrameGeometry& geometry, FloatImage source, int32_t width,
                        int32_t height, FloatImage& output, const RowRunner& runner,
                        const OutputMargins& requested, const CompositeSink& sink) {
  // 1. Nothing to render.
  if (width < 1 || height < 1) return false;

  // 2. Where the output image lies. The old image goes now, so that its block can serve the
  //    frame's buffers. A source that is not W x H has nothing usable in it: the output is zero.
  const Placement place = PlaceInOutput(requested, width, height);
  output = FloatImage();
  if (!source.Holds(width, height)) return ClearOutput(output, place, runner);

  // 3. The shape source, made in the source image itself. From here on that image is the shape:
  //    its alpha is what every later stage reads, and the renderer shades into the same image
  //    (its colour channels cleared as it starts to shade), so the frame holds one RGBA image.
  FloatImage& shape = source;
  const ShapeScan scan = WeightAndScanShape(settings.ShapeSource, shape, width, height, runner);

  // 4. The shape's box; an empty shape leaves the output all zero.
  if (!scan.found) return ClearOutput(output, place, runner);
  const ShapeBounds& box = scan.box;

  // 5. The shape's frame.
  StyleContext context = ShapeFrame(shape, width, height, scan, geometry);
  MarkStage(FrameStage::kFrameSetUp);

  // 6. Squared distance to the nearest pixel outside the shape, 7. the stroke size from it and
  //    8. squared distance to the outer background, for the renderer.
  DistancePlanes distance;
  MeasureShape(shape, width, height, distance, context, runner);

  // 9. The planes a renderer fills besides its colour, handed over empty: the renderer sizes
  //    them once its own maps are built.
  GlowPlanes glow;
  ShapeOpacity opacity;

  // 10. The 3D look, when it runs: the renderer fills the exchange.
  const Extrusion extrusion = ExtrusionFor(settings);
  const bool threeD = extrusion.state != nullptr;
  context.extrusion = extrusion.exchange.get();
  MarkStage(FrameStage::kFrameSetUp);

  // 11. The style renderer shades the shape. The distance planes have no reader after it, and
  //     with the renderer's maps they are more planes than the stages after it ask for: the
  //     frame's held blocks go to the spare blocks.
  if (renderer) renderer(settings, context, shape, glow, opacity, runner);
  SizeAndReportStylePlanes(shape, glow, opacity, width, height, runner);
  ReleaseDistances(distance, context);
  ReturnHeldBlocks();

  // 12. Bloom, kept inside the margin around the shape's box. Its buffers are more planes than
  //     the stages after it ask for: the frame's held blocks go to the spare blocks.
  BloomGlow(glow, width, height, settings, context.strokeSize, box, runner);
  ReportBloomPlanes(glow);
  ReturnHeldBlocks();
  MarkStage(FrameStage::kBloom);

  // 13. The walls' alpha ramp, made again from the shape's alpha (which no stage has changed),
  //     and the extrusion's face colours and line bands, read from the shaded front (which the
  //     bloom leaves as it is): after the bloom, so that neither is held beside its buffers.
  if (threeD) {
    MakeWallRamp(*extrusion.exchange, shape, runner);
    PrepareExtrusion(*extrusion.state, settings, geometry, shape, shape, opacity,
                     *extrusion.exchange, width, height, runner);
    MarkStage(FrameStage::kExtrusionPrepare);
  }

  // 14. Shape over glow. The walls still need the front's coverage (alpha x opacity), so it is
  //     kept first. A front that needs no placement goes row by row to the caller's sink.
  const FloatPlane coverage = threeD ? FrontCoverage(shape, opacity, runner) : FloatPlane();
  const bool streams = sink.take && !threeD && PlacedAsItIs(place, width, height);
  CompositeFront(shape, glow, opacity, streams ? &sink : nullptr, runner);

  // 15. The front placed in the output image, unless its rows went to the sink.
  if (!streams) {
    PlaceFront(shape, place, threeD ? &extrusion : nullptr, coverage, settings, geometry, output,
               runner);
  }
  MarkStage(FrameStage::kPlacement);
  // 16. Every buffer is released on return.
  return streams;
}

bool RenderPipeline(const RenderSettings& settings, const FrameGeometry& geometry,
                    FloatImage source, int32_t width, int32_t height, FloatImage& output,
                    const RowRunner& runner, const OutputMargins& margins,
                    const CompositeSink& sink) {
  return RenderPipelineWith(StyleRendererFor(settings.Renderer), settings, geometry,
                            std::move(source), width, height, output, runner, margins, sink);
}

}  // namespace lustrovia
