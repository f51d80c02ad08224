// The loadable module as the host sees it: its exports, its registration, its parameters, and
// frames rendered through smart pre-render and smart render at every depth.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "catalogue_check.h"
#include "entry/effect_main.h"
#include "entry/plugin_id.h"
#include "host/minimal_host.h"
#include "params/param_catalogue.h"
#include "render/settings/param_ids.h"
#include "render/settings/render_settings.h"

namespace lustrovia {
namespace {

#ifndef LUSTROVIA_MODULE_PATH
#error "the module's path comes from the build"
#endif

TEST(Module, ExportsOnlyTheTwoEntryPoints) {
  void* module = dlopen(LUSTROVIA_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  EXPECT_NE(dlsym(module, "EffectMain"), nullptr);
  EXPECT_NE(dlsym(module, "PluginDataEntryFunction2"), nullptr);
  // The effect's own functions and state stay inside the module.
  for (const char* internal : {"_ZN9lustrovia12IndexOfParamEi", "_ZN9lustrovia8PluginIdE",
                               "_ZN9lustrovia13MetalDefaultsEv"}) {
    EXPECT_EQ(dlsym(module, internal), nullptr) << internal;
  }
  dlclose(module);
}

struct ModuleHost {
  host::MinimalHost host;
  ModuleHost() {
    std::string error;
    loaded = host.LoadModule(LUSTROVIA_MODULE_PATH, &error);
    EXPECT_TRUE(loaded) << error;
  }
  bool loaded = false;
};

TEST(Module, RegistersAndSetsUpThroughTheHost) {
  PluginId = 0;
  ModuleHost m;
  ASSERT_TRUE(m.loaded);
  const host::PluginDataRecord data = m.host.QueryPluginData();
  EXPECT_EQ(data.calls, 1);
  EXPECT_EQ(data.matchName, "VELD Quorvantel");

  const host::CommandReport global = m.host.GlobalSetup();
  EXPECT_EQ(global.err, PF_Err_NONE);
  EXPECT_EQ(global.outAfter.my_version, 1021953u);
  ASSERT_EQ(m.host.Registrations().size(), 1u);
  EXPECT_EQ(PluginId, 0) << "the module keeps its own identifier";

  host::EffectInstance& instance = m.host.NewInstance(40, 30);
  const host::CommandReport setup = instance.ParamsSetup();
  EXPECT_EQ(setup.err, PF_Err_NONE);
  EXPECT_EQ(setup.outAfter.num_params, 146);
  ASSERT_EQ(instance.params().Count(), 146);
  testing::ExpectCatalogueDefinitions(instance.params());
  EXPECT_FLOAT_EQ(instance.params().Definition(IndexOfParam(122)).u.fs_d.dephault, 60.000004f);
  const host::CommandReport about = m.host.About();
  EXPECT_EQ(std::string(about.outAfter.return_msg).rfind("Lustrovia v1.0.0 (effect 1.15.3)\r", 0),
            0u);

  m.host.faults().Fail(host::HostCall::kAddParam, 40, PF_Err_OUT_OF_MEMORY);
  host::EffectInstance& refused = m.host.NewInstance(40, 30);
  const host::CommandReport failed = refused.ParamsSetup();
  EXPECT_EQ(failed.err, PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(failed.outAfter.num_params, 146);
}

// A white disc of radius 10 on a 32 x 32 transparent layer at the given depth.
host::World Disc(host::PixelDepth depth) {
  host::World world(32, 32, depth);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const float dx = x + 0.5f - 16.0f, dy = y + 0.5f - 16.0f;
      if (dx * dx + dy * dy <= 100.0f) world.Set(x, y, PF_PixelFloat{1, 1, 1, 1});
    }
  }
  return world;
}

host::FrameResult Render(host::MinimalHost& host, host::PixelDepth depth, double time) {
  host::EffectInstance& instance = host.NewInstance(32, 32);
  EXPECT_EQ(instance.ParamsSetup().err, PF_Err_NONE);
  const host::World input = Disc(depth);
  host::FrameRequest request;
  request.input = &input;
  request.timeScale = 30;
  request.currentTime = static_cast<A_long>(std::lround(time * 30));
  return instance.RenderFrame(request);
}

// The same frame rendered through the loaded module and through the entry point linked into
// this test: the module is the whole effect, at every depth.
TEST(Module, RendersFramesAtEveryDepth) {
  ModuleHost m;
  ASSERT_TRUE(m.loaded);
  m.host.GlobalSetup();
  host::MinimalHost linked;
  linked.UseEntryPoint(&EffectMain, &PluginDataEntryFunction2);
  linked.GlobalSetup();
  for (const host::PixelDepth depth :
       {host::PixelDepth::k8, host::PixelDepth::k16, host::PixelDepth::k32}) {
    SCOPED_TRACE(static_cast<int>(depth));
    const host::FrameResult viaModule = Render(m.host, depth, 0.5);
    const host::FrameResult direct = Render(linked, depth, 0.5);
    ASSERT_EQ(viaModule.err, PF_Err_NONE);
    ASSERT_EQ(direct.err, PF_Err_NONE);
    EXPECT_TRUE(viaModule.preRender.Balanced());
    EXPECT_TRUE(viaModule.render.Balanced());
    EXPECT_TRUE(viaModule.preRenderDataReleased);
    ASSERT_TRUE(viaModule.output.valid());
    // The bloom enlarges the output beyond the 32 x 32 layer.
    EXPECT_GT(viaModule.output.width(), 32);
    EXPECT_GT(viaModule.output.height(), 32);
    EXPECT_EQ(viaModule.output.width(), direct.output.width());
    EXPECT_EQ(viaModule.output.height(), direct.output.height());
    EXPECT_EQ(viaModule.offset.h, direct.offset.h);
    EXPECT_EQ(viaModule.offset.v, direct.offset.v);
    // The disc's centre is opaque metal; far corners stay transparent.
    const PF_PixelFloat centre =
        viaModule.output.Get(16 - viaModule.offset.h, 16 - viaModule.offset.v);
    EXPECT_GT(centre.alpha, 0.99f);
    EXPECT_EQ(viaModule.output.Get(0, 0).alpha, 0.0f);
    int differing = 0;
    for (int y = 0; y < viaModule.output.height(); ++y) {
      for (int x = 0; x < viaModule.output.width(); ++x) {
        const PF_PixelFloat a = viaModule.output.Get(x, y), b = direct.output.Get(x, y);
        if (a.alpha != b.alpha || a.red != b.red || a.green != b.green || a.blue != b.blue) {
          ++differing;
        }
      }
    }
    EXPECT_EQ(differing, 0);
  }
  PluginId = 0;  // the linked entry point registered in this process
}

}  // namespace
}  // namespace lustrovia
