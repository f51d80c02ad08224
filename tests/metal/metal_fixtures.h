// Small deterministic shapes for the Prism Metal tests, and the frame context the pipeline hands
// to a style renderer, captured from the real pipeline so that the tests shade exactly what a
// frame would.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "host_interface/ae_suites.h"
#include "render/core/float_image.h"
#include "render/core/frame_geometry.h"
#include "render/core/parallel_rows.h"
#include "render/frame/pipeline.h"
#include "render/core/style_context.h"
#include "render/settings/render_settings.h"
#include "support/thread_pool.h"

namespace lustrovia::testing {

// Coverage of a shape given by an inside test, 4 x 4 samples per pixel, painted as white with
// that alpha (premultiplied) where it exceeds what is already there.
inline void PaintCoverage(FloatImage& image, const std::function<bool(float, float)>& inside,
                          float alpha = 1.0f) {
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          if (inside(x + (sx + 0.5f) / 4.0f, y + (sy + 0.5f) / 4.0f)) ++hits;
      const float a = alpha * static_cast<float>(hits) / 16.0f;
      float* p = image.At(x, y);
      if (a > p[3]) p[0] = p[1] = p[2] = p[3] = a;
    }
  }
}

inline void PaintDisc(FloatImage& image, float cx, float cy, float r, float alpha = 1.0f) {
  PaintCoverage(
      image, [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r; },
      alpha);
}

inline void PaintRing(FloatImage& image, float cx, float cy, float inner, float outer) {
  PaintCoverage(image, [=](float x, float y) {
    const float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return d2 < outer * outer && d2 >= inner * inner;
  });
}

inline void PaintBar(FloatImage& image, float x0, float y0, float x1, float y1,
                     float alpha = 1.0f) {
  PaintCoverage(
      image, [=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }, alpha);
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

using testsupport::SerialRunner;
using testsupport::ThreadPoolSuite;

// The context the pipeline builds for a shape, with copies of the planes it points to.
struct CapturedFrame {
  FloatImage source;
  FloatPlane insideDistance;
  FloatPlane filledDistance;
  StyleContext context;
  bool captured = false;
};

namespace detail {
inline CapturedFrame*& CaptureTarget() {
  thread_local CapturedFrame* target = nullptr;
  return target;
}
inline void CaptureRenderer(const RenderSettings&, const StyleContext& context, FloatImage&,
                            GlowPlanes&, ShapeOpacity&, const RowRunner&) {
  CapturedFrame& f = *CaptureTarget();
  f.source = *context.source;
  f.insideDistance = *context.insideDistance;
  f.filledDistance = *context.filledDistance;
  f.context = context;
  f.context.source = &f.source;
  f.context.insideDistance = &f.insideDistance;
  f.context.filledDistance = &f.filledDistance;
  f.context.extrusion = nullptr;
  f.captured = true;
}
}  // namespace detail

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
  detail::CaptureTarget() = &frame;
  RenderPipelineWith(&detail::CaptureRenderer, settings, geometry, image, image.width, image.height,
                     output, SerialRunner(), OutputMargins{});
  detail::CaptureTarget() = nullptr;
  return frame;
}

// The renderer's three outputs, created as the pipeline creates them.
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
};

}  // namespace lustrovia::testing
