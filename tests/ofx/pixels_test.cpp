// The face's pixel conversions on their own: rows turned over, channels reordered, the 16-bit
// ranges of the two faces meeting, premultiplied and linear values undone and redone.
#include <cstring>

#include "tests/ofx/ofx_fixture.h"

namespace lustrovia::ofx_test {
namespace {

using api::CoreWorld;
using api::HostImage;

// Every 16-bit level of the other face (0..32768) reaches it exactly from the OpenFX value
// nearest to it on 0..65535, and comes back as that value.
TEST(OfxPixels, SixteenBitLevelsMeetExactly) {
  const int n = 32769;
  std::vector<uint16_t> ofx(static_cast<size_t>(n) * 4);
  for (int a = 0; a < n; ++a)
    for (int k = 0; k < 4; ++k) ofx[static_cast<size_t>(a) * 4 + k] = static_cast<uint16_t>(std::lround(a * 65535.0 / 32768.0));
  HostImage image{ofx.data(), 8, OfxRectI{0, 0, 1, n}, Depth::k16};
  CoreWorld world(1, n, Depth::k16);
  api::ImportImage(image, world);
  const auto* core = static_cast<const uint16_t*>(world.def()->data);
  for (int j = 0; j < n; ++j) {
    // Core row j is the image's row n - 1 - j: levels run downwards there.
    ASSERT_EQ(core[static_cast<size_t>(j) * 4], n - 1 - j) << j;
    ASSERT_EQ(core[static_cast<size_t>(j) * 4 + 1], n - 1 - j) << j;
  }
  std::vector<uint16_t> back(ofx.size());
  HostImage out{back.data(), 8, image.bounds, Depth::k16};
  api::ExportImage(world, out);
  EXPECT_EQ(back, ofx);
}

// Straight 8-bit values pass unchanged with their channels reordered; premultiplied ones are
// undone on the way in and redone on the way out within half a step; linear float values come
// back within float rounding.
TEST(OfxPixels, PremultipliedAndLinearValuesAreUndoneAndRedone) {
  const unsigned char rgba[4] = {200, 100, 50, 128};
  HostImage straight{const_cast<unsigned char*>(rgba), 4, OfxRectI{0, 0, 1, 1}, Depth::k8};
  CoreWorld world(1, 1, Depth::k8);
  api::ImportImage(straight, world);
  const auto* argb = static_cast<const unsigned char*>(world.def()->data);
  EXPECT_EQ((std::vector<int>{argb[0], argb[1], argb[2], argb[3]}), (std::vector<int>{128, 200, 100, 50}));

  unsigned char premultiplied[4] = {100, 50, 25, 128};  // 200, 100, 50 at alpha 128/255
  HostImage pre{premultiplied, 4, OfxRectI{0, 0, 1, 1}, Depth::k8, true};
  api::ImportImage(pre, world);
  EXPECT_NEAR(argb[1], 200, 1);
  EXPECT_NEAR(argb[2], 100, 1);
  unsigned char again[4] = {};
  HostImage out{again, 4, pre.bounds, Depth::k8, true};
  api::ExportImage(world, out);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(again[k], premultiplied[k]) << k;

  const float linear[4] = {0.0002f, 0.2f, 3.5f, 0.75f};  // dark, mid and above white
  HostImage lin{const_cast<float*>(linear), 16, OfxRectI{0, 0, 1, 1}, Depth::kFloat, true, true};
  CoreWorld floats(1, 1, Depth::kFloat);
  api::ImportImage(lin, floats);
  const auto* core = static_cast<const float*>(floats.def()->data);
  EXPECT_NEAR(core[2], api::EncodeDisplay(0.2 / 0.75), 1e-6);
  float round[4] = {};
  HostImage back{round, 16, lin.bounds, Depth::kFloat, true, true};
  api::ExportImage(floats, back);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(round[k], linear[k], 4e-7f * std::max(1.0f, linear[k])) << k;
}

}  // namespace
}  // namespace lustrovia::ofx_test
