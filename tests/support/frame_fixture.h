// The frame fixture tests, benchmarks and the cross-check program share: shapes painted into
// premultiplied images, layers painted into host worlds, the context the pipeline hands a style
// renderer captured from the real pipeline (so a stage is tested and timed on exactly what a
// frame would hand it), and the renderer's three outputs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "host_interface/ae_types.h"
#include "render/core/float_image.h"
#include "render/core/frame_geometry.h"
#include "render/core/parallel_rows.h"
#include "render/core/style_context.h"
#include "render/frame/pipeline.h"
#include "render/frame/render_frame.h"
#include "render/settings/render_settings.h"
#include "tests/support/thread_pool.h"

namespace lustrovia::testing {

using testsupport::SerialRunner;
using testsupport::ThreadPoolSuite;

// ----- Shapes ---------------------------------------------------------------------------------

// Coverage of a shape given by an inside test, perSide x perSide samples per pixel (1: the
// pixel's centre alone), painted as white with that alpha (premultiplied) where it exceeds what
// is already there.
inline void PaintCoverage(FloatImage& image, const std::function<bool(float, float)>& inside,
                          float alpha = 1.0f, int perSide = 4) {
  const float samples = static_cast<float>(perSide * perSide);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      int hits = 0;
      for (int sy = 0; sy < perSide; ++sy)
        for (int sx = 0; sx < perSide; ++sx)
          if (inside(x + (sx + 0.5f) / perSide, y + (sy + 0.5f) / perSide)) ++hits;
      const float a = alpha * static_cast<float>(hits) / samples;
      float* p = image.At(x, y);
      if (a > p[3]) p[0] = p[1] = p[2] = p[3] = a;
    }
  }
}

inline void PaintDisc(FloatImage& image, float cx, float cy, float r, float alpha = 1.0f,
                      int perSide = 4) {
  PaintCoverage(
      image, [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r; },
      alpha, perSide);
}

inline void PaintRing(FloatImage& image, float cx, float cy, float inner, float outer,
                      int perSide = 4) {
  PaintCoverage(
      image,
      [=](float x, float y) {
        const float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d2 < outer * outer && d2 >= inner * inner;
      },
      1.0f, perSide);
}

inline void PaintBar(FloatImage& image, float x0, float y0, float x1, float y1,
                     float alpha = 1.0f, int perSide = 4) {
  PaintCoverage(
      image, [=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }, alpha,
      perSide);
}

// A soft blob: alpha falls off smoothly from the centre.
inline void PaintBlob(FloatImage& image, float cx, float cy, float r) {
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const float d =
          std::sqrt((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy));
      const float a = std::clamp(1.5f - 1.5f * d / r, 0.0f, 1.0f);
      float* p = image.At(x, y);
      if (a > p[3]) p[0] = p[1] = p[2] = p[3] = a;
    }
  }
}

// Two lines of text-like blocks: letters made of bars, a ring and a dot.
inline void PaintTextBlocks(FloatImage& image, float x0, float y0, float size) {
  const float s = size / 16.0f;
  for (int line = 0; line < 2; ++line) {
    const float top = y0 + line * 22.0f * s;
    float x = x0;
    // "L"
    PaintBar(image, x, top, x + 3 * s, top + 16 * s);
    PaintBar(image, x, top + 13 * s, x + 10 * s, top + 16 * s);
    x += 13 * s;
    // "O"
    PaintRing(image, x + 7 * s, top + 8 * s, 4.5f * s, 8 * s);
    x += 17 * s;
    // "I" with a dot
    PaintBar(image, x, top + 5 * s, x + 3 * s, top + 16 * s);
    PaintDisc(image, x + 1.5f * s, top + 2 * s, 1.8f * s);
  }
}

// ----- Host layers ----------------------------------------------------------------------------

// A width x height host world of one pixel type, its rows packed, zero.
template <class Pixel>
struct LayerWorld {
  std::vector<Pixel> pixels;
  PF_EffectWorld world{};
  LayerWorld(int32_t width, int32_t height) : pixels(static_cast<size_t>(width) * height) {
    world.data = pixels.data();
    world.rowbytes = width * static_cast<int32_t>(sizeof(Pixel));
    world.width = width;
    world.height = height;
  }
};

// White at coverage(x, y) (0..1) on every pixel it covers, premultiplied, in channel steps of
// 1 / full (full 1: the float value itself).
template <class Pixel, class Coverage>
void PaintWhite(LayerWorld<Pixel>& layer, float full, Coverage coverage) {
  const int32_t w = layer.world.width;
  for (int32_t y = 0; y < layer.world.height; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const float a = coverage(x, y);
      if (a <= 0.0f) continue;
      Pixel& p = layer.pixels[static_cast<size_t>(y) * w + x];
      using Channel = decltype(p.alpha);
      const auto v = static_cast<Channel>(full == 1.0f ? a : std::lround(a * full));
      p.alpha = p.red = p.green = p.blue = v;
    }
}

// ----- The captured context -------------------------------------------------------------------

// The context the pipeline builds for a shape, with copies of the planes it points to (a copy
// of the record points to its own planes). No 3D hand-off.
struct CapturedFrame {
  FloatImage source;
  FloatPlane insideDistance;
  FloatPlane filledDistance;
  std::vector<uint8_t> coveredRows;  // empty when the context carries none
  StyleContext context;
  bool captured = false;

  CapturedFrame() = default;
  CapturedFrame(const CapturedFrame& other) { *this = other; }
  CapturedFrame& operator=(const CapturedFrame& other) {
    source = other.source;
    insideDistance = other.insideDistance;
    filledDistance = other.filledDistance;
    coveredRows = other.coveredRows;
    context = other.context;
    captured = other.captured;
    PointAtOwnPlanes();
    return *this;
  }
  void PointAtOwnPlanes() {
    context.source = &source;
    context.insideDistance = &insideDistance;
    context.filledDistance = &filledDistance;
    context.coveredRows = coveredRows.empty() ? nullptr : coveredRows.data();
    // The copies stay whole for every renderer the frame is handed to.
    context.releasableInside = nullptr;
    context.extrusion = nullptr;
  }
};

namespace detail {
inline CapturedFrame*& CaptureTarget() {
  thread_local CapturedFrame* target = nullptr;
  return target;
}
}  // namespace detail

// A style renderer that shades nothing and copies what it is handed into the frame of the
// innermost CaptureScope on this thread.
inline void CaptureRenderer(const RenderSettings&, const StyleContext& context, FloatImage&,
                            GlowPlanes&, ShapeOpacity&, const RowRunner&) {
  CapturedFrame& f = *detail::CaptureTarget();
  f.source = *context.source;
  f.insideDistance = *context.insideDistance;
  f.filledDistance = *context.filledDistance;
  f.coveredRows.clear();
  if (context.coveredRows) {
    f.coveredRows.assign(context.coveredRows, context.coveredRows + context.height);
  }
  f.context = context;
  f.PointAtOwnPlanes();
  f.captured = true;
}

// While it lives, CaptureRenderer on this thread fills frame.
class CaptureScope {
 public:
  explicit CaptureScope(CapturedFrame& frame) : outer_(detail::CaptureTarget()) {
    detail::CaptureTarget() = &frame;
  }
  ~CaptureScope() { detail::CaptureTarget() = outer_; }
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;

 private:
  CapturedFrame* outer_;
};

// Runs the pipeline on image (Shape Source Alpha, no 3D) up to the style renderer and returns
// what it would hand over, at the given time and resolution scale.
inline CapturedFrame CaptureFrame(const FloatImage& image, double time = 0.0,
                                  float resolutionScale = 1.0f) {
  RenderSettings settings = MetalDefaults();
  settings.ShapeSource = 0;
  FrameGeometry geometry;
  geometry.time = time;
  geometry.resolutionScale = resolutionScale;
  FloatImage output(image.width, image.height);
  CapturedFrame frame;
  {
    CaptureScope scope(frame);
    RenderPipelineWith(&CaptureRenderer, settings, geometry, image, image.width, image.height,
                       output, SerialRunner(), OutputMargins{});
  }
  return frame;
}

// What the frame routine hands the renderer for a 32-bit host layer, with settings as given
// (the frame routine reads the layer, converts it and runs the pipeline on the calling thread).
inline CapturedFrame CaptureLayerFrame(const RenderSettings& settings,
                                       const LayerWorld<PF_PixelFloat>& layer) {
  LayerWorld<PF_PixelFloat> output(layer.world.width, layer.world.height);
  CapturedFrame frame;
  {
    CaptureScope scope(frame);
    RenderFrameFloatWith(&CaptureRenderer, settings, &layer.world, &output.world, 0, 0, nullptr);
  }
  return frame;
}

// ----- The renderer's outputs -----------------------------------------------------------------

// The renderer's three outputs, sized for the context: colour zero, glow zero, opacity 1.
struct StyleOutputs {
  FloatImage out;
  GlowPlanes glow;
  ShapeOpacity opacity;
  explicit StyleOutputs(int32_t w, int32_t h) : out(w, h) {
    glow.red = FloatPlane(w, h);
    glow.green = FloatPlane(w, h);
    glow.blue = FloatPlane(w, h);
    opacity.plane = FloatPlane(w, h, 1.0f);
  }
  explicit StyleOutputs(const StyleContext& c) : StyleOutputs(c.width, c.height) {}
  bool operator==(const StyleOutputs& o) const {
    return out.pixels == o.out.pixels && glow.red.values == o.glow.red.values &&
           glow.green.values == o.glow.green.values && glow.blue.values == o.glow.blue.values &&
           opacity.plane.values == o.opacity.plane.values;
  }
};

}  // namespace lustrovia::testing
