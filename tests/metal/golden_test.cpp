// Golden images of small fixtures rendered in Prism Metal through the whole pipeline (bloom and
// composite included), stored as 16-bit PNGs in tests/metal/golden/. Regenerate them only on
// purpose, and look at them before committing:
//   build-metal/tests/test_metal --gtest_also_run_disabled_tests
//       --gtest_filter=MetalGolden.DISABLED_Regenerate   (one command line)
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "metal_fixtures.h"
#include "png16.h"
#include "render/core/pipeline.h"
#include "render/metal/prism_metal.h"

namespace lustrovia {
namespace {

using testing::Rgba16Image;

std::string GoldenPath(const std::string& name) {
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/')) + "/golden/" + name + ".png";
}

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
  Rgba16Image image;
  image.width = g.width;
  image.height = g.height;
  image.samples.resize(static_cast<size_t>(g.width) * g.height * 4);
  for (size_t i = 0; i < image.samples.size() / 4; ++i) {
    const float* p = output.data() + i * 4;
    const float a = p[3];
    for (int c = 0; c < 4; ++c) {
      const float v = c == 3 ? a : (a > 0.0f ? p[c] / a : 0.0f);
      image.samples[i * 4 + c] =
          static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
    }
  }
  return image;
}

TEST(MetalGolden, MatchesStoredImages) {
  for (const Golden& g : kGoldens) {
    Rgba16Image expected;
    ASSERT_TRUE(testing::ReadPng16(GoldenPath(g.name), expected)) << g.name;
    const Rgba16Image actual = Render(g);
    ASSERT_EQ(expected.width, actual.width) << g.name;
    ASSERT_EQ(expected.height, actual.height) << g.name;
    // Tolerance: 2 / 255 of full scale per channel (transcendental functions may round
    // differently between compilers and libm versions); at most 0.5 % of the samples may exceed
    // it, and none by more than 16 / 255.
    const int kTolerance = 2 * 257, kHardLimit = 16 * 257;
    size_t over = 0;
    int worst = 0;
    for (size_t i = 0; i < actual.samples.size(); ++i) {
      const int d = std::abs(int{actual.samples[i]} - int{expected.samples[i]});
      worst = std::max(worst, d);
      if (d > kTolerance) ++over;
    }
    EXPECT_LE(over, actual.samples.size() / 200) << g.name;
    EXPECT_LE(worst, kHardLimit) << g.name;
  }
}

TEST(MetalGolden, DISABLED_Regenerate) {
  for (const Golden& g : kGoldens) ASSERT_TRUE(testing::WritePng16(GoldenPath(g.name), Render(g)));
}

}  // namespace
}  // namespace lustrovia
