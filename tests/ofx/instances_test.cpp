// Instances: the controls' enabling through the host's enabled property, from creation on and
// after every change; and many instances rendering at once give the frames each gives alone.
#include <thread>

#include "tests/ofx/ofx_fixture.h"

namespace lustrovia::ofx_test {
namespace {

bool Enabled(Instance& instance, ParamId id) {
  return OfxParam(instance, id)->props.Int(api::kOfxParamPropEnabled, 0, 1) != 0;
}

// An instance on an empty 8 x 8 source.
Instance* SmallInstance(OfxHost& host, const char* context) {
  auto image = std::make_shared<Image>(OfxRectI{0, 0, 8, 8}, api::kOfxBitDepthByte,
                                       api::kOfxImageUnPreMultiplied);
  return host.NewInstance(context, OfxRectD{0, 0, 8, 8}, [image](double, OfxPointD) { return image; });
}

const ParamId k3DControls[] = {kParam3DDepth,  kParam3DPerspective, kParam3DSideLight,
                               kParam3DSideLightAngle, kParam3DRim, kParam3DVanishingPoint};

TEST(OfxInstances, EnablingFollowsTheLightColorModesAndThe3DCheckbox) {
  OfxBundle bundle;
  Instance* instance = SmallInstance(bundle.host, api::kOfxImageEffectContextFilter);
  ASSERT_NE(instance, nullptr);
  for (ParamId id : k3DControls) EXPECT_FALSE(Enabled(*instance, id)) << id;
  EXPECT_FALSE(Enabled(*instance, kParamMetalLightColor));
  EXPECT_FALSE(Enabled(*instance, kParamChromeLightColor));

  auto change = [&](ParamId id, double value) {
    OfxParam(*instance, id)->value = OfxValueOf(id, value);
    EXPECT_EQ(bundle.host.ParamChanged(*instance, api::FindControl(id)->name), api::kOfxStatOK);
  };
  change(kParam3DEnable, 1);
  for (ParamId id : k3DControls) EXPECT_TRUE(Enabled(*instance, id)) << id;
  change(kParamChromeLightColorMode, kLightColorCustom);  // each Style's pair on its own
  EXPECT_TRUE(Enabled(*instance, kParamChromeLightColor));
  EXPECT_FALSE(Enabled(*instance, kParamMetalLightColor));
  change(kParam3DEnable, 0);
  for (ParamId id : k3DControls) EXPECT_FALSE(Enabled(*instance, id)) << id;
  EXPECT_TRUE(Enabled(*instance, kParamChromeLightColor));
}

// Eight instances with different settings render on eight threads at once, each frame equal
// to that instance's frame rendered alone.
TEST(OfxInstances, ManyInstancesAtOnceGiveTheFramesOfOneAtATime) {
  OfxBundle bundle(2);
  std::vector<Scene> scenes;
  for (int i = 0; i < 8; ++i) {
    Scene s;
    s.name = "instance " + std::to_string(i);
    s.width = 72;
    s.height = 48;
    s.depth = i % 3 == 0 ? Depth::k8 : i % 3 == 1 ? Depth::k16 : Depth::kFloat;
    s.seconds = 0.25 * i;
    s.settings = {{kParamStyle, static_cast<double>(i % 2 ? kStyleChrome : kStyleMetal)},
                  {kParam3DEnable, i % 4 >= 2 ? 1.0 : 0.0}};
    scenes.push_back(s);
  }
  std::vector<FacePair> alone;
  for (const Scene& s : scenes) alone.push_back(RenderBoth(bundle.host, s, false));
  std::vector<FacePair> together(scenes.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < scenes.size(); ++i)
    threads.emplace_back([&, i] { together[i] = RenderBoth(bundle.host, scenes[i], false); });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < scenes.size(); ++i) {
    SCOPED_TRACE(scenes[i].name);
    ASSERT_EQ(together[i].status, api::kOfxStatOK);
    EXPECT_EQ(LargestDifference(alone[i].ofx, together[i].ofx), 0.0);
    EXPECT_GT(alone[i].ofx.width, 0);
  }
}


// The output is premultiplied as the source is (an opaque source gives premultiplied output),
// RGBA, and varies from frame to frame, since the light travels with time.
TEST(OfxInstances, ClipPreferencesFollowTheSource) {
  OfxBundle bundle;
  Instance* instance = SmallInstance(bundle.host, api::kOfxImageEffectContextGeneral);
  ASSERT_NE(instance, nullptr);
  const struct {
    const char* source;
    const char* output;
  } cases[] = {{api::kOfxImageUnPreMultiplied, api::kOfxImageUnPreMultiplied},
               {api::kOfxImagePreMultiplied, api::kOfxImagePreMultiplied},
               {api::kOfxImageOpaque, api::kOfxImagePreMultiplied}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    instance->effect.FindClip("Source")->props.SetString(api::kOfxImageEffectPropPreMultiplication, {c.source});
    host::ofx::PropertySet out;
    ASSERT_EQ(bundle.host.ClipPreferences(*instance, &out), api::kOfxStatOK);
    EXPECT_EQ(out.String(api::kOfxImageEffectPropPreMultiplication), c.output);
    EXPECT_EQ(out.String("OfxImageClipPropComponents_Output"), api::kOfxImageComponentRGBA);
    EXPECT_EQ(out.Int(api::kOfxImageEffectFrameVarying), 1);
  }
}

}  // namespace
}  // namespace lustrovia::ofx_test
