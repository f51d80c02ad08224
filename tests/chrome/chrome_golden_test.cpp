// Golden images of the Prism Metal fixtures rendered in Prism Chrome through the whole pipeline
// (bloom and composite included), stored as 16-bit PNGs in tests/chrome/golden/. Regenerate them
// only on purpose, and look at them before committing:
//   build/tests/test_chrome --gtest_also_run_disabled_tests
//       --gtest_filter=ChromeGolden.DISABLED_Regenerate   (one command line)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "metal/golden_shapes.h"
#include "render/chrome/prism_chrome.h"
#include "render/metal/prism_metal.h"
#include "support/golden_image.h"

namespace lustrovia {
namespace {

using testing::Rgba16Image;

std::string GoldenPath(const std::string& name) { return testing::GoldenPath(__FILE__, name); }

Rgba16Image RenderChrome(const testing::GoldenShape& g) {
  return testing::RenderGolden(g, &RenderPrismChrome, ChromeDefaults());
}

TEST(ChromeGolden, MatchesStoredImages) {
  for (const testing::GoldenShape& g : testing::kGoldenShapes) {
    testing::ExpectMatchesGolden(
        RenderChrome(g), GoldenPath(g.name), g.name,
        testing::kFloatFrameTolerance);  // exact on Linux, 1e-4 premultiplied on Windows
  }
}

// Chrome is its own look, not metal under another name: on the same shape the colours differ
// clearly, and the chrome studio is the more neutral one (its mean colour is closer to grey).
TEST(ChromeGolden, LooksUnlikeMetal) {
  const testing::GoldenShape& g = testing::kGoldenShapes[0];
  const Rgba16Image chrome = RenderChrome(g);
  RenderSettings metalLook = MetalDefaults();
  const Rgba16Image metal = testing::RenderGolden(g, &RenderPrismMetal, metalLook);
  double differ = 0, covered = 0;
  double chromeMean[3] = {0, 0, 0}, metalMean[3] = {0, 0, 0};
  for (size_t i = 0; i < chrome.samples.size(); i += 4) {
    if (chrome.samples[i + 3] < 65000) continue;  // opaque shape pixels only
    ++covered;
    int d = 0;
    for (int c = 0; c < 3; ++c) {
      d = std::max(d, std::abs(int{chrome.samples[i + c]} - int{metal.samples[i + c]}));
      chromeMean[c] += chrome.samples[i + c];
      metalMean[c] += metal.samples[i + c];
    }
    differ += d > 8 * 257;
  }
  ASSERT_GT(covered, 100);
  EXPECT_GT(differ / covered, 0.5) << "most shape pixels differ by more than 8 / 255";
  auto spread = [](const double* m) {
    return (std::max({m[0], m[1], m[2]}) - std::min({m[0], m[1], m[2]})) / (m[0] + m[1] + m[2]);
  };
  EXPECT_LT(spread(chromeMean), spread(metalMean));
}

TEST(ChromeGolden, DISABLED_Regenerate) {
  for (const testing::GoldenShape& g : testing::kGoldenShapes)
    ASSERT_TRUE(testing::WritePng16(GoldenPath(g.name), RenderChrome(g)));
}

}  // namespace
}  // namespace lustrovia
