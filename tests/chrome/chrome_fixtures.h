// Small deterministic fixtures for the chrome tests: the chrome look's control values, shapes
// painted into premultiplied images, the style context the pipeline would derive for them, and
// row runners on one and on many threads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "host_interface/ae_suites.h"
#include "render/core/distance_transform.h"
#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"
#include "render/core/style_context.h"
#include "render/settings/render_settings.h"
#include "support/thread_pool.h"

namespace lustrovia::chrometest {

// Style "Prism Chrome" at its defaults.
inline RenderSettings Look() { return ChromeDefaults(); }

// Paints straight white with alpha a wherever inside(x + 0.5, y + 0.5) holds.
template <class Inside>
FloatImage PaintShape(int32_t w, int32_t h, Inside inside, float a = 1.0f) {
  FloatImage image(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (inside(x + 0.5f, y + 0.5f)) {
        float* p = image.At(x, y);
        p[0] = p[1] = p[2] = a;
        p[3] = a;
      }
  return image;
}

inline FloatImage Disc(int32_t size, float radius) {
  const float c = size * 0.5f;
  return PaintShape(size, size, [=](float x, float y) {
    return (x - c) * (x - c) + (y - c) * (y - c) <= radius * radius;
  });
}

inline FloatImage Ring(int32_t size, float outer, float inner) {
  const float c = size * 0.5f;
  return PaintShape(size, size, [=](float x, float y) {
    const float d = (x - c) * (x - c) + (y - c) * (y - c);
    return d <= outer * outer && d >= inner * inner;
  });
}

inline FloatImage Bar(int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return PaintShape(w, h, [=](float x, float y) { return x > x0 && x < x1 && y > y0 && y < y1; });
}

// The distance fields and shape frame the pipeline hands a renderer, for a source image.
struct ContextFixture {
  FloatImage source;
  FloatPlane insideDistance;
  FloatPlane filledDistance;
  StyleContext context;

  explicit ContextFixture(FloatImage image, float resolutionScale = 1.0f, double time = 0.0)
      : source(std::move(image)) {
    const int32_t w = source.width, h = source.height;
    const RowRunner serial{nullptr, nullptr};
    int32_t minX = w, minY = h, maxX = -1, maxY = -1;
    insideDistance = FloatPlane(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const float a = source.Alpha(x, y);
        insideDistance.At(x, y) = a < 0.5f ? 0.0f : kNoSeed;
        if (a > 0.02f) {
          minX = std::min(minX, x), maxX = std::max(maxX, x);
          minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
      }
    SquaredDistanceTransform(insideDistance, w, h, serial);

    // The outer background: transparent pixels connected to the border; holes count as shape.
    std::vector<uint8_t> outer(static_cast<size_t>(w) * h, 0);
    std::vector<int32_t> stack;
    auto push = [&](int32_t x, int32_t y) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (!outer[i] && source.Alpha(x, y) < 0.5f) outer[i] = 1, stack.push_back(int32_t(i));
    };
    for (int32_t x = 0; x < w; ++x) push(x, 0), push(x, h - 1);
    for (int32_t y = 0; y < h; ++y) push(0, y), push(w - 1, y);
    while (!stack.empty()) {
      const int32_t i = stack.back();
      stack.pop_back();
      const int32_t x = i % w, y = i / w;
      if (x > 0) push(x - 1, y);
      if (x + 1 < w) push(x + 1, y);
      if (y > 0) push(x, y - 1);
      if (y + 1 < h) push(x, y + 1);
    }
    filledDistance = FloatPlane(w, h);
    for (size_t i = 0; i < outer.size(); ++i) filledDistance.values[i] = outer[i] ? 0.0f : kNoSeed;
    SquaredDistanceTransform(filledDistance, w, h, serial);

    context.source = &source;
    context.width = w;
    context.height = h;
    context.insideDistance = &insideDistance;
    context.filledDistance = &filledDistance;
    context.strokeSize = StrokeSize(insideDistance, source, w, h);
    context.resolutionScale = resolutionScale;
    if (maxX >= 0) {
      context.centreX = (minX + maxX + 1) * 0.5f;
      context.centreY = (minY + maxY + 1) * 0.5f;
      context.shapeHeight = static_cast<float>(maxY - minY + 1);
      context.shapeWidth = static_cast<float>(maxX - minX + 1);
    } else {
      context.centreX = w * 0.5f;
      context.centreY = h * 0.5f;
    }
    context.extent = std::max(8.0f * resolutionScale, context.shapeHeight);
    context.time = time;
  }
  ContextFixture(const ContextFixture&) = delete;
};

using testsupport::SerialRunner;
inline RowRunner FifteenThreads() { return testsupport::ThreadPoolSuite<15>::Runner(); }

}  // namespace lustrovia::chrometest
