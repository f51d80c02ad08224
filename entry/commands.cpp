// About, global set-up, parameter set-up and the reactions to supervised control changes.
#include "entry/commands.h"

#include <cstdio>

#include "entry/plugin_id.h"
#include "entry/registration.h"
#include "host_interface/ae_suites.h"
#include "params/control_rules.h"
#include "params/expression_link.h"
#include "params/param_catalogue.h"
#include "render/settings/param_ids.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// Fills in out_data for the host's set-up commands and reacts when a single control changes.
// GlobalSetup has to run first, as it stores the host's id in PluginId, which UserChangedParam
// later hands to UpdateExpressionLinks. ParamsSetup and UserChangedParam both go through
// ParamOrder, so the index a control is added at is also the index its changes are looked up by.
AEGP_PluginID PluginId = 0;

namespace {
constexpr A_long kPremiereApplId = FourCharCode("PrMr");
}  // namespace

PF_Err About(PF_OutData* out_data) {
  if (!out_data) return PF_Err_BAD_CALLBACK_PARAM;
  char product[32];
  std::snprintf(product, sizeof(product), "%d.%d.%d", kProductMajor, kProductMinor, kProductPatch);
  // With the current constants the message starts "Lustrovia v1.0.0 (effect 1.15.3)".
  std::snprintf(out_data->return_msg, sizeof(out_data->return_msg), kAboutFormat, kEffectName,
                product, kMajorVersion, kMinorVersion, kBugVersion);
  return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data) {
  if (!out_data) return PF_Err_BAD_CALLBACK_PARAM;
  // The host compares these three with the registration resource, which BuildPiPL fills from the
  // same constants.
  out_data->my_version = kEffectVersion;
  out_data->out_flags = kOutFlags;
  out_data->out_flags2 = kOutFlags2;
  // Premiere Pro offers no project interface: PluginId stays 0.
  if (!in_data || in_data->appl_id == kPremiereApplId) return PF_Err_NONE;

  ScopedSuite<AEGP_UtilitySuite6> utility(in_data->pica_basicP, kAEGPUtilitySuite,
                                          kAEGPUtilitySuiteVersion6);
  if (utility && utility->AEGP_RegisterWithAEGP) {
    utility->AEGP_RegisterWithAEGP(nullptr, kEffectName, &PluginId);
  }
  return PF_Err_NONE;
}

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
  const RenderSettings chromeDefaults = ChromeDefaults();
  const RenderSettings metalDefaults = MetalDefaults();
  const int32_t hiddenBelow = IndexOfParam(kParamStyle);
  PF_Err err = PF_Err_NONE;
  // Index 0 is the input layer, which the host supplies itself, so adding starts at 1 while
  // num_params still counts it.
  for (int32_t i = 1; i < kParamCount && err == PF_Err_NONE; ++i) {
    err = AddParam(in_data, ParamOrder[static_cast<std::size_t>(i)], chromeDefaults, metalDefaults,
                   i < hiddenBelow);
  }
  if (out_data) out_data->num_params = kParamCount;
  return err;
}

PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                        const PF_UserChangedParamExtra* extra) {
  if (!extra) return PF_Err_NONE;
  // A negative index turns into a huge unsigned number, -1 into 4294967295, so the one comparison
  // below refuses both ends of the range.
  const uint32_t index = static_cast<uint32_t>(extra->param_index);
  if (index >= static_cast<uint32_t>(kParamCount)) return PF_Err_NONE;

  const auto requestRefresh = [out_data] {
    // OR-ing keeps flags already set in out_data.
    if (out_data) out_data->out_flags |= PF_OutFlag_REFRESH_UI;
  };
  switch (ParamOrder[index]) {
    case kParamStyle:
      if (params) FocusStyleGroup(in_data, params, true);
      requestRefresh();
      break;
    case kParamChromeLightColorMode:
    case kParamMetalLightColorMode:
    case kParam3DEnable:
      requestRefresh();
      break;
    case kParam3DFollows: {
      const PF_ParamDef* follows = ParamAt(in_data, params, static_cast<int32_t>(index));
      // A null control leaves the expression links as they are.
      if (follows) UpdateExpressionLinks(in_data, follows->u.pd.value == kFollowsComp, PluginId);
      break;
    }
    default:
      break;
  }
  return PF_Err_NONE;
}

}  // namespace lustrovia
