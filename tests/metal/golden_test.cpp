// Golden images of small fixtures rendered in Prism Metal through the whole pipeline (bloom and
// composite included), stored as 16-bit PNGs in tests/metal/golden/. Regenerate them only on
// purpose, and look at them before committing:
//   build/tests/test_metal --gtest_also_run_disabled_tests
//       --gtest_filter=MetalGolden.DISABLED_Regenerate   (one command line)
#include <gtest/gtest.h>

#include <string>

#include "metal_fixtures.h"
#include "render/core/pipeline.h"
#include "render/metal/prism_metal.h"
#include "support/golden_image.h"

namespace lustrovia {
namespace {

using testing::Rgba16Image;

std::string GoldenPath(const std::string& name) { return testing::GoldenPath(__FILE__, name); }

struct Golden {
  const char* name;
  int32_t width, height;
  void (*paint)(FloatImage&);
  double time;
};

const Golden kGoldens[] = {
    {"text_blocks", 64, 64, [](FloatImage& i) { testing::PaintTextBlocks(i, 8, 8, 20); }, 0.6},
    {"ring", 48, 48, [](FloatImage& i) { testing::PaintRing(i, 24, 24, 9, 17); }, 1.3},
    {"hair_beside_stroke", 64, 48,
     [](FloatImage& i) {
       testing::PaintBar(i, 10, 8, 30, 40);
       testing::PaintBar(i, 40, 6, 40.6f, 42, 0.8f);
     },
     0.2},
    {"soft_blob", 48, 48, [](FloatImage& i) { testing::PaintBlob(i, 24, 24, 16); }, 2.0},
};

// The frame as the host would see it: straight, display-encoded colour at 16 bits.
Rgba16Image Render(const Golden& g) {
  FloatImage source(g.width, g.height);
  g.paint(source);
  RenderSettings settings = MetalDefaults();
  settings.ShapeSource = 0;
  FrameGeometry geometry;
  geometry.time = g.time;
  FloatImage output(g.width, g.height);
  RenderPipelineWith(&RenderPrismMetal, settings, geometry, source, g.width, g.height, output,
                     testing::SerialRunner(), OutputMargins{});
  return testing::ToStraight16(output);
}

TEST(MetalGolden, MatchesStoredImages) {
  for (const Golden& g : kGoldens) {
    testing::ExpectMatchesGolden(Render(g), GoldenPath(g.name), g.name);
  }
}

TEST(MetalGolden, DISABLED_Regenerate) {
  for (const Golden& g : kGoldens) ASSERT_TRUE(testing::WritePng16(GoldenPath(g.name), Render(g)));
}

}  // namespace
}  // namespace lustrovia
