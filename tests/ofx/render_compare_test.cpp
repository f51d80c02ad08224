// The two faces render the same scenes: the OpenFX bundle through the OpenFX host and the effect
// module through the minimal host, from the same pixels and the same control values. The
// region of definition is the other face's result rectangle, and the frames agree: exactly for
// straight, display-encoded input at 8 bits and in float; within half a step of 16 bits where the
// two faces' 16-bit ranges (0..65535 and 0..32768) meet; within half an 8-bit step when the source
// is premultiplied (its colour is rounded once more); within float rounding for linear light.
#include <cstdio>

#include "tests/ofx/ofx_fixture.h"

namespace lustrovia::ofx_test {
namespace {

struct Case {
  Scene scene;
  double tolerance;  // largest premultiplied difference, nominal 0..1
  const char* noise;
};

Scene Make(const char* name, Depth depth, double scale, double seconds,
           std::vector<Setting> settings = {}) {
  Scene s;
  s.name = name;
  s.depth = depth;
  s.scale = scale;
  s.seconds = seconds;
  s.settings = std::move(settings);
  return s;
}

Scene Premultiplied(Scene s) {
  s.premultiplied = true;
  return s;
}

std::vector<Case> Cases() {
  // Half a step: the one rounding to the output's levels that the two faces do differently.
  const double halfStep8 = 0.5 / 255.0 + 1e-12, halfStep16 = 0.5 / 65535.0 + 1e-12;
  Scene metal3D = Make("metal 3D, 16 bits, vanishing point", Depth::k16, 1.0, 0.5,
                       {{kParam3DEnable, 1}, {kParam3DDepth, 20}});
  metal3D.vanishingPoint = true;
  metal3D.vpX = 30.0;
  metal3D.vpY = 20.0;
  Scene linear = Premultiplied(
      Make("chrome 2D, float linear premultiplied", Depth::kFloat, 1.0, 0.3, {{kParamStyle, kStyleChrome}}));
  linear.linear = true;
  Scene keyed = Premultiplied(Make("chrome 2D, 16 bits premultiplied, keyed speed, 2 s", Depth::k16,
                                   1.0, 2.0, {{kParamStyle, kStyleChrome}}));
  keyed.keys = {{kParamChromeSpeed, 0.0, 0.5}, {kParamChromeSpeed, 2.0, 2.5}};
  return {
      {Make("metal 2D, 8 bits", Depth::k8, 1.0, 0.0), 0.0,
       "none: the same levels reach the same frame routine"},
      {Make("chrome 2D, 8 bits, custom light colour, 1 s", Depth::k8, 1.0, 1.0,
            {{kParamStyle, kStyleChrome}, {kParamChromeLightColorMode, 2},
             {kParamChromeLightColor, 0x40a0ff}}),
       0.0, "none"},
      {metal3D, halfStep16, "the 0..32768 level scaled to 0..65535 and rounded, then premultiplied"},
      {Make("chrome 3D, 16 bits, half scale", Depth::k16, 0.5, 0.25,
            {{kParamStyle, kStyleChrome}, {kParam3DEnable, 1}}),
       halfStep16, "as above"},
      {Make("metal 2D, float display-encoded, 0.7 s", Depth::kFloat, 1.0, 0.7,
            {{kParamMetalBloom, 180}}),
       0.0, "none: float values pass unchanged"},
      {linear, 6e-8, "one float rounding of values up to 1 (2^-24 relative)"},
      {Premultiplied(Make("metal 3D, 8 bits premultiplied, half scale", Depth::k8, 0.5, 0.0,
                          {{kParam3DEnable, 1}, {kParamMetalLightAngle, 40}})),
       halfStep8, "the premultiplied output rounded to 8 bits"},
      {keyed, halfStep16, "the 16-bit level scaling, premultiplied"},
  };
}

TEST(OfxFaces, EightScenesAgreeWithTheOtherFace) {
  OfxBundle bundle;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.scene.name);
    const FacePair pair = RenderBoth(bundle.host, c.scene);
    ASSERT_EQ(pair.err, PF_Err_NONE);
    ASSERT_EQ(pair.status, api::kOfxStatOK);
    // The region of definition, in the layer's render pixels, is the other face's result.
    const double s = c.scene.scale;
    EXPECT_EQ(pair.ofxRegion.x1 * s, pair.coreResult.left);
    EXPECT_EQ(pair.ofxRegion.x2 * s, pair.coreResult.right);
    EXPECT_EQ(pair.layerTop - pair.ofxRegion.y2 * s, pair.coreResult.top);
    EXPECT_EQ(pair.layerTop - pair.ofxRegion.y1 * s, pair.coreResult.bottom);
    EXPECT_GT(pair.core.width, c.scene.width * s);  // the margins reach beyond the layer
    double opaque = 0.0;
    for (size_t i = 3; i < pair.ofx.rgba.size(); i += 4) opaque = std::max(opaque, pair.ofx.rgba[i]);
    EXPECT_GT(opaque, 0.9);  // the shape was drawn
    const double worst = LargestDifference(pair.core, pair.ofx);
    std::printf("  %-52s largest premultiplied difference %.3g (%.3g steps of 8 bits, %.3g of 16)\n",
                c.scene.name.c_str(), worst, worst * 255.0, worst * 65535.0);
    EXPECT_LE(worst, c.tolerance) << "noise: " << c.noise;
  }
}

}  // namespace
}  // namespace lustrovia::ofx_test
