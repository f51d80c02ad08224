// The small fixtures of the golden-image tests and how they are rendered: each shape painted
// into a layer and run through the whole pipeline (bloom and composite included) in a style,
// at a given time, as the host would see the frame.
#pragma once

#include <cstdint>

#include "support/frame_fixture.h"
#include "render/core/frame_geometry.h"
#include "render/frame/pipeline.h"
#include "render/core/style_context.h"
#include "render/settings/render_settings.h"
#include "support/golden_image.h"

namespace lustrovia::testing {

struct GoldenShape {
  const char* name;
  int32_t width, height;
  void (*paint)(FloatImage&);
  double time;
};

inline const GoldenShape kGoldenShapes[] = {
    {"text_blocks", 64, 64, [](FloatImage& i) { PaintTextBlocks(i, 8, 8, 20); }, 0.6},
    {"ring", 48, 48, [](FloatImage& i) { PaintRing(i, 24, 24, 9, 17); }, 1.3},
    {"hair_beside_stroke", 64, 48,
     [](FloatImage& i) {
       PaintBar(i, 10, 8, 30, 40);
       PaintBar(i, 40, 6, 40.6f, 42, 0.8f);
     },
     0.2},
    {"soft_blob", 48, 48, [](FloatImage& i) { PaintBlob(i, 24, 24, 16); }, 2.0},
};

// The frame as the host would see it: straight, display-encoded colour at 16 bits.
inline Rgba16Image RenderGolden(const GoldenShape& g, StyleRenderFunc renderer,
                                RenderSettings settings) {
  FloatImage source(g.width, g.height);
  g.paint(source);
  settings.ShapeSource = 0;
  FrameGeometry geometry;
  geometry.time = g.time;
  FloatImage output(g.width, g.height);
  RenderPipelineWith(renderer, settings, geometry, source, g.width, g.height, output,
                     SerialRunner(), OutputMargins{});
  return ToStraight16(output);
}

}  // namespace lustrovia::testing
