#include "render/core/bloom_composite.h"

#include <algorithm>
#include <cmath>

#include "render/core/composite_row.h"
#include "render/core/float_lanes.h"
#include "render/core/gaussian_blur.h"

namespace lustrovia {
namespace {

// Row y of the composite, from the pointers to the whole images' first rows.
void CompositeRowAt(const CompositeRowPixels& image, int32_t y) {
  const size_t start = static_cast<size_t>(y) * image.width;
  CompositeRow(CompositeRowPixels{image.out + start * 4, image.source + start * 4,
                                  image.opacity + start, image.red + start, image.green + start,
                                  image.blue + start, image.width});
}

struct CompositeRuns {
  CompositeRowPixels image;  // out unused: each run is composited in the job's own buffer
  CompositeSink sink;
};

// Row y of the composite in runs: the shape's colour and alpha read from the source, each run
// composited into a buffer and handed to the sink. Every pixel's value is worked out from its
// own inputs only, so a run gives the bytes the whole row would.
void CompositeRunsAt(const CompositeRuns& c, int32_t y) {
  const CompositeRowPixels& image = c.image;
  const size_t start = static_cast<size_t>(y) * image.width;
  float rgba[4 * kCompositeRun];
  for (int32_t x0 = 0; x0 < image.width; x0 += kCompositeRun) {
    const int32_t count = std::min(kCompositeRun, image.width - x0);
    const size_t at = start + static_cast<size_t>(x0);
    const float* shape = image.source + at * 4;
    CompositeRow(CompositeRowPixels{rgba, shape, image.opacity + at, image.red + at,
                                    image.green + at, image.blue + at, count, shape});
    c.sink.take(c.sink.context, rgba, y, x0, count);
  }
}

// The composite's inputs, all W x H (W, H at least 1).
bool CompositeInputsHold(const FloatImage& source, const ShapeOpacity& opacity,
                         const GlowPlanes& glow, int32_t width, int32_t height) {
  return width >= 1 && height >= 1 && source.Holds(width, height) &&
         opacity.plane.Holds(width, height) && glow.red.Holds(width, height) &&
         glow.green.Holds(width, height) && glow.blue.Holds(width, height);
}

// The weighted sum of one bloom width over a stretch of a row, taken from the blur as its rows
// come out (or from the plane itself for a width too small to blur): the first width starts the
// accumulator (0 + weight x values), the second adds to it, and the last adds its share and
// writes intensity x the sum into the plane.
struct BloomTerm {
  float* accumulated;
  float* plane;
  float weight;
  float intensity;
  int32_t width;
  int32_t k;  // which width: 0, 1 or 2
};

// Eight pixels at a time, each lane the one-pixel sum: values may be the plane's own row (a
// width too small to blur), which each lane reads before it writes.
void TakeBloomTerm(const void* context, const float* values, int32_t y, int32_t x0, int32_t count) {
  const BloomTerm& t = *static_cast<const BloomTerm*>(context);
  const size_t start = static_cast<size_t>(y) * t.width + static_cast<size_t>(x0);
  float* acc = t.accumulated + start;
  float* plane = t.plane + start;
  const Lanes weight = Broadcast(t.weight), intensity = Broadcast(t.intensity);
  for (int32_t x = 0; x < count; x += kLanes) {
    const int32_t n = count - x;
    const Lanes term = weight * LoadPart<Lanes>(values + x, n);
    if (t.k == 0) {
      StorePart(acc + x, Broadcast(0.0f) + term, n);
    } else if (t.k == 1) {
      StorePart(acc + x, LoadPart<Lanes>(acc + x, n) + term, n);
    } else {
      StorePart(plane + x, intensity * (LoadPart<Lanes>(acc + x, n) + term), n);
    }
  }
}

}  // namespace

float ShoulderEncode(float x) {
  if (x > 0.6f) {
    x = 0.6f + 0.4f * (1.0f - std::exp(-2.5f * (x - 0.6f)));
  } else {
    x = std::max(x, 0.0f);
  }
  if (x > 0.0031308f) return 1.055f * std::pow(x, 0.41666666f) - 0.055f;
  return 12.92f * x;
}

void BloomGlow(GlowPlanes& glow, int32_t width, int32_t height, const RenderSettings& settings,
               float strokeSize, const ShapeBounds& bounds, const RowRunner& runner) {
  if (width < 1 || height < 1 || !glow.red.Holds(width, height) ||
      !glow.green.Holds(width, height) || !glow.blue.Holds(width, height)) {
    return;
  }
  const float intensity = std::max(settings.Bloom, 0.0f);
  const float t = std::max(settings.BloomSize, 0.0f) * 0.00625f * strokeSize;
  const float sigmas[3] = {0.2f * t, 0.6f * t, (0.54f * intensity + 1.26f) * t};
  const float weights[3] = {0.4f, 0.34f, 0.3f};

  // The blurs stay inside the margin between the shape's box and the working image's border.
  const int32_t gap = std::min(std::min(bounds.minRow, bounds.minCol),
                               std::min(width - 1 - bounds.maxCol, height - 1 - bounds.maxRow));
  const float limit = std::max(static_cast<float>(gap - 4) * 0.3030303f, 0.0f);

  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const bool blooms = intensity > 0.0f && t > 0.5f;
  // The sums' plane for all nine blurs, fully written by a row job before it is read, so it
  // starts uninitialised and its pages are first touched in the jobs. The blurs make their own
  // scratch as their schedule needs it: strips of rows take only the floats their windows use.
  FloatValues accumulated;
  if (blooms) accumulated = FloatValues(count);
  FloatPlane* planes[3] = {&glow.red, &glow.green, &glow.blue};
  if (!blooms) {
    for (FloatPlane* plane : planes) std::fill(plane->data(), plane->data() + count, 0.0f);
    return;
  }
  // Per plane, acc starts at zero and takes weight x blur for each width; the plane becomes
  // I x acc. Each blur reads the plane and hands each finished row to the sum, the last width's
  // straight into the plane (every row of the plane that plane's blurs read has been read by
  // then); the blurred values themselves are kept nowhere else. A width too small to blur adds
  // the plane itself. Each pixel's sum takes its terms in the same order either way; the nine
  // blurs run as one sequence.
  BloomTerm terms[9];
  BlurStep steps[9];
  for (int32_t c = 0; c < 3; ++c) {
    float* values = planes[c]->data();
    for (int32_t k = 0; k < 3; ++k) {
      terms[3 * c + k] = BloomTerm{accumulated.data(), values, weights[k], intensity, width, k};
      steps[3 * c + k] = BlurStep{values, nullptr, std::min(sigmas[k], limit),
                                  BlurSink{&TakeBloomTerm, &terms[3 * c + k]}};
    }
  }
  GaussianBlursFrom(steps, 9, width, height, nullptr, runner);
}

void CompositeShapeOverGlow(FloatImage& out, const FloatImage& source, const ShapeOpacity& opacity,
                            const GlowPlanes& glow, int32_t width, int32_t height,
                            const RowRunner& runner) {
  if (!CompositeInputsHold(source, opacity, glow, width, height) || !out.Holds(width, height)) {
    return;
  }
  const CompositeRowPixels params{
      out.data(),       source.data(), opacity.plane.data(), glow.red.data(), glow.green.data(),
      glow.blue.data(), width};
  RunJobs(runner, height, params, &CompositeRowAt);
}

void CompositeShapeOverGlowInto(const CompositeSink& sink, const FloatImage& source,
                                const ShapeOpacity& opacity, const GlowPlanes& glow, int32_t width,
                                int32_t height, const RowRunner& runner) {
  if (!sink.take || !CompositeInputsHold(source, opacity, glow, width, height)) return;
  const CompositeRuns runs{{nullptr, source.data(), opacity.plane.data(), glow.red.data(),
                            glow.green.data(), glow.blue.data(), width},
                           sink};
  RunJobs(runner, height, runs, &CompositeRunsAt);
}

}  // namespace lustrovia
