/*
 * Pins what a default-constructed ExtrusionExchange holds before anything fills it: empty tables,
 * zero colours and amounts, and 1 for the cell size and the scale factors.
 */
#include "render/look/extrusion_exchange.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace lustrovia {
namespace {

TEST(ExtrusionExchange, CreatedValues) {
  const ExtrusionExchange e;
  EXPECT_TRUE(e.envRamp.table.empty());
  EXPECT_EQ(e.envRamp.count, 0);
  for (const Rgb* c : {&e.baseTint, &e.coolEdge, &e.warmEdge, &e.lightColor, &e.envTint}) {
    EXPECT_EQ((*c)[0], 0.0f);
    EXPECT_EQ((*c)[1], 0.0f);
    EXPECT_EQ((*c)[2], 0.0f);
  }
  EXPECT_EQ(e.fringe, 0.0f);
  EXPECT_EQ(e.faceBlur, 0.0f);
  EXPECT_EQ(e.grainAmount, 0.0f);
  EXPECT_EQ(e.grainCell, 1.0f);
  // Comparing with 1.0f would also pass for an integer member, so the type is checked separately,
  // at compile time; bandGridInvCell gets the same check below.
  static_assert(std::is_same_v<decltype(ExtrusionExchange::grainCell), float>);
  EXPECT_FALSE(e.rampFromAlpha);
  EXPECT_EQ(e.rampAlphaScale, 1.0f);
  EXPECT_EQ(e.rampEdgeSigma, 0.0f);
  EXPECT_EQ(e.alphaRamp.size(), 0u);
  EXPECT_EQ(e.bandGrid.size(), 0u);
  EXPECT_EQ(e.bandGridWidth, 0);
  EXPECT_EQ(e.bandGridHeight, 0);
  EXPECT_EQ(e.bandGridInvCell, 1.0f);
  static_assert(std::is_same_v<decltype(ExtrusionExchange::bandGridInvCell), float>);
  EXPECT_EQ(e.bandGridOriginX, 0.0f);
  EXPECT_EQ(e.bandGridOriginY, 0.0f);
}

}  // namespace
}  // namespace lustrovia
