// Golden images of small fixtures rendered in Prism Metal through the whole pipeline (bloom and
// composite included), stored as 16-bit PNGs in tests/metal/golden/. Regenerate them only on
// purpose, and look at them before committing:
//   build/tests/test_metal --gtest_also_run_disabled_tests
//       --gtest_filter=MetalGolden.DISABLED_Regenerate   (one command line)
#include <gtest/gtest.h>

#include <string>

#include "golden_shapes.h"
#include "render/metal/prism_metal.h"
#include "support/golden_image.h"

namespace lustrovia {
namespace {

using testing::Rgba16Image;

std::string GoldenPath(const std::string& name) { return testing::GoldenPath(__FILE__, name); }

Rgba16Image Render(const testing::GoldenShape& g) {
  return testing::RenderGolden(g, &RenderPrismMetal, MetalDefaults());
}

TEST(MetalGolden, MatchesStoredImages) {
  for (const testing::GoldenShape& g : testing::kGoldenShapes) {
    testing::ExpectMatchesGolden(
        Render(g), GoldenPath(g.name), g.name,
        testing::kFloatFrameTolerance);  // exact on Linux, 1e-4 premultiplied on Windows
  }
}

TEST(MetalGolden, DISABLED_Regenerate) {
  for (const testing::GoldenShape& g : testing::kGoldenShapes)
    ASSERT_TRUE(testing::WritePng16(GoldenPath(g.name), Render(g)));
}

}  // namespace
}  // namespace lustrovia
