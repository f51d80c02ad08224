// Small deterministic fixtures for the chrome tests: the chrome look's control values and
// shapes sampled once at each pixel's centre, centred on square images; the context a renderer
// is handed comes from the shared frame fixture's capture of the real pipeline.
#pragma once

#include <cstdint>

#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"
#include "render/settings/render_settings.h"
#include "support/frame_fixture.h"

namespace lustrovia::chrometest {

using testing::CaptureFrame;
using testing::CapturedFrame;
using testing::SerialRunner;

// Style "Prism Chrome" at its defaults.
inline RenderSettings Look() { return ChromeDefaults(); }

inline FloatImage Disc(int32_t size, float radius) {
  FloatImage image(size, size);
  testing::PaintDisc(image, size * 0.5f, size * 0.5f, radius, 1.0f, 1);
  return image;
}

// The pixels whose centre lies between the two radii, the inner circle included.
inline FloatImage Ring(int32_t size, float outer, float inner) {
  FloatImage image(size, size);
  testing::PaintRing(image, size * 0.5f, size * 0.5f, inner, outer, 1);
  return image;
}

// The pixels whose centre lies inside x0..x1, y0..y1.
inline FloatImage Bar(int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  FloatImage image(w, h);
  testing::PaintBar(image, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                    static_cast<float>(y1), 1.0f, 1);
  return image;
}

inline RowRunner FifteenThreads() { return testing::ThreadPoolSuite<15>::Runner(); }

}  // namespace lustrovia::chrometest
