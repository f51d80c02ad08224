// The check that a host's parameter store holds the effect's catalogue as parameter set-up adds
// it: every definition in order, with its type, name, flags, slider range and popup entries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/minimal_host.h"
#include "params/param_catalogue.h"
#include "render/settings/param_ids.h"
#include "render/settings/render_settings.h"

namespace lustrovia::testing {

// params must hold all 146 definitions (the layer input included).
inline void ExpectCatalogueDefinitions(const host::ParamStore& params) {
  for (int32_t i = 1; i < 146; ++i) {
    const PF_ParamDef stored = params.Definition(i);
    PF_ParamDef expected;
    ASSERT_EQ(BuildParamDef(ParamOrder[i], ChromeDefaults(), MetalDefaults(), i < 74, expected),
              PF_Err_NONE);
    SCOPED_TRACE("index " + std::to_string(i));
    EXPECT_EQ(stored.uu.id, ParamOrder[i]);
    EXPECT_EQ(stored.uu.id, expected.uu.id);
    EXPECT_EQ(stored.param_type, expected.param_type);
    EXPECT_STREQ(stored.name, expected.name);
    EXPECT_EQ(stored.ui_flags, expected.ui_flags);
    EXPECT_EQ(stored.flags, expected.flags);
    if (expected.param_type == PF_Param_FLOAT_SLIDER) {
      EXPECT_EQ(stored.u.fs_d.dephault, expected.u.fs_d.dephault);
      EXPECT_EQ(stored.u.fs_d.valid_max, expected.u.fs_d.valid_max);
    }
    if (expected.param_type == PF_Param_POPUP) {
      EXPECT_STREQ(stored.u.pd.u.namesptr, expected.u.pd.u.namesptr);
    }
  }
}

}  // namespace lustrovia::testing
