// An effect instance driven through the minimal host and its project model, with the effect's
// entry point linked in. Each fixture starts from an unregistered module state and leaves it so.
#pragma once

#include <gtest/gtest.h>

#include "entry/effect_main.h"
#include "entry/plugin_id.h"
#include "host/minimal_host.h"
#include "host/project_model.h"
#include "render/settings/param_ids.h"

namespace lustrovia::testing {

struct EffectFixture {
  host::MinimalHost host;
  host::ProjectModel project;
  host::EffectInstance* instance = nullptr;

  explicit EffectFixture(const host::HostOptions& options = {}) : host(options), project(host) {
    PluginId = 0;
    host.UseEntryPoint(&EffectMain, &PluginDataEntryFunction2);
    host.GlobalSetup();
    instance = &host.NewInstance(64, 48);
    const host::CommandReport setup = instance->ParamsSetup();
    EXPECT_EQ(setup.err, PF_Err_NONE);
  }
  ~EffectFixture() { PluginId = 0; }

  static PF_ParamIndex Index(ParamId id) { return IndexOfParam(id); }
  PF_ParamDef Def(ParamId id) const { return instance->params().Definition(Index(id)); }
  void Set(ParamId id, double value) {
    EXPECT_TRUE(instance->params().SetValueById(id, host::ParamValue::Number(value))) << id;
  }
  bool Disabled(ParamId id) const { return (Def(id).ui_flags & PF_PUI_DISABLED) != 0; }
  bool Collapsed(ParamId id) const { return (Def(id).flags & PF_ParamFlag_START_COLLAPSED) != 0; }
  // Opens or closes a group (or collapses any control) as the user would in the host's panel.
  void SetCollapsed(ParamId id, bool collapsed) {
    PF_ParamDef def = Def(id);
    def.flags = collapsed ? (def.flags | PF_ParamFlag_START_COLLAPSED)
                          : (def.flags & ~PF_ParamFlag_START_COLLAPSED);
    instance->params().ApplyUiUpdate(Index(id), def);
  }
  // Every project handle the effect was given has been disposed of.
  void ExpectProjectHandlesReleased() const {
    EXPECT_EQ(project.OpenEffects(), 0);
    EXPECT_EQ(project.OpenStreams(), 0);
    EXPECT_EQ(project.OpenMemHandles(), 0);
  }
};

}  // namespace lustrovia::testing
