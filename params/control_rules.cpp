// Enabling of the controls and focus of the style groups.
#include "params/control_rules.h"

#include "params/legacy_streams.h"

namespace lustrovia {
namespace {

// Passes a copy of the whole current definition with one flag word changed.
void UpdateUi(const PF_ParamUtilsSuite3* utils, PF_InData* in_data, int32_t index,
              const PF_ParamDef& def) {
  if (utils && utils->PF_UpdateParamUI) {
    utils->PF_UpdateParamUI(in_data ? in_data->effect_ref : nullptr, index, &def);
  }
}

const SPBasicSuite* BasicSuiteOf(const PF_InData* in_data) {
  return in_data ? in_data->pica_basicP : nullptr;
}

// The popup or checkbox value of a control, or `absent` when the control is missing.
PF_ParamValue ValueOr(const PF_InData* in_data, PF_ParamDef* params[], ParamId id,
                      PF_ParamValue absent) {
  const PF_ParamDef* def = ParamAt(in_data, params, IndexOfParam(id));
  if (!def) return absent;
  return def->param_type == PF_Param_CHECKBOX ? def->u.bd.value : def->u.pd.value;
}

// Light Color is usable only when its mode is "Custom" (2).
void ApplyLightColorRule(const PF_ParamUtilsSuite3* utils, PF_InData* in_data,
                         PF_ParamDef* params[], ParamId modeId, ParamId colorId) {
  const PF_ParamDef* mode = ParamAt(in_data, params, IndexOfParam(modeId));
  if (!mode) return;
  SetParamDisabled(utils, in_data, params, colorId, mode->u.pd.value != 2);
}

}  // namespace

PF_ParamDef* ParamAt(const PF_InData* in_data, PF_ParamDef* params[], int32_t index) {
  const int32_t count =
      in_data && in_data->num_params < kParamCount ? in_data->num_params : kParamCount;
  if (!params || index < 0 || index >= count) return nullptr;
  return params[index];
}

void SetParamDisabled(const PF_ParamUtilsSuite3* utils, PF_InData* in_data, PF_ParamDef* params[],
                      ParamId paramId, bool disabled) {
  const int32_t index = IndexOfParam(paramId);
  const PF_ParamDef* current = ParamAt(in_data, params, index);
  if (!current) return;
  const bool isDisabled = (current->ui_flags & PF_PUI_DISABLED) != 0;
  if (isDisabled == disabled) return;
  PF_ParamDef copy = *current;
  if (disabled) {
    copy.ui_flags |= PF_PUI_DISABLED;
  } else {
    copy.ui_flags &= ~PF_PUI_DISABLED;
  }
  UpdateUi(utils, in_data, index, copy);
}

void FocusStyleGroup(PF_InData* in_data, PF_ParamDef* params[], bool force) {
  ScopedSuite<PF_ParamUtilsSuite3> utils(BasicSuiteOf(in_data), kPFParamUtilsSuite,
                                         kPFParamUtilsSuiteVersion3);
  if (!utils) return;
  const PF_ParamDef* style = ParamAt(in_data, params, IndexOfParam(kParamStyle));
  const int32_t metalIndex = IndexOfParam(kParamMetalGroup);
  const int32_t chromeIndex = IndexOfParam(kParamChromeGroup);
  const PF_ParamDef* metal = ParamAt(in_data, params, metalIndex);
  const PF_ParamDef* chrome = ParamAt(in_data, params, chromeIndex);
  if (!style || !metal || !chrome) return;

  // Style 1 is Prism Metal; the separator (2) and Prism Chrome (3) count as Chrome.
  const bool metalActive = style->u.pd.value == kStyleMetal;
  const int32_t activeIndex = metalActive ? metalIndex : chromeIndex;
  const int32_t inactiveIndex = metalActive ? chromeIndex : metalIndex;
  const PF_ParamDef& active = metalActive ? *metal : *chrome;
  const PF_ParamDef& inactive = metalActive ? *chrome : *metal;
  const bool activeClosed = (active.flags & PF_ParamFlag_START_COLLAPSED) != 0;
  const bool inactiveClosed = (inactive.flags & PF_ParamFlag_START_COLLAPSED) != 0;

  if (!force && !(activeClosed && !inactiveClosed)) return;
  if (activeClosed) {
    PF_ParamDef copy = active;
    copy.flags &= ~PF_ParamFlag_START_COLLAPSED;
    UpdateUi(utils.get(), in_data, activeIndex, copy);
  }
  if (!inactiveClosed) {
    PF_ParamDef copy = inactive;
    copy.flags |= PF_ParamFlag_START_COLLAPSED;
    UpdateUi(utils.get(), in_data, inactiveIndex, copy);
  }
}

PF_Err UpdateParamsUi(PF_InData* in_data, PF_OutData* /*out_data*/, PF_ParamDef* params[],
                      AEGP_PluginID plugin) {
  if (!params) return PF_Err_NONE;
  {
    ScopedSuite<PF_ParamUtilsSuite3> utils(BasicSuiteOf(in_data), kPFParamUtilsSuite,
                                           kPFParamUtilsSuiteVersion3);
    if (utils) {
      ApplyLightColorRule(utils.get(), in_data, params, kParamChromeLightColorMode,
                          kParamChromeLightColor);
      ApplyLightColorRule(utils.get(), in_data, params, kParamMetalLightColorMode,
                          kParamMetalLightColor);

      const bool disabled3D = ValueOr(in_data, params, kParam3DEnable, 0) == 0;
      static constexpr ParamId k3DControls[] = {
          kParam3DDepth, kParam3DPerspective,    kParam3DSideLight, kParam3DSideLightAngle,
          kParam3DRim,   kParam3DVanishingPoint, kParam3DFollows};
      for (const ParamId id : k3DControls) {
        SetParamDisabled(utils.get(), in_data, params, id, disabled3D);
      }

      // The invisible legacy group starts and angles stay collapsed.
      const int32_t hiddenBelow = IndexOfParam(kParamStyle);
      for (int32_t i = 1; i < hiddenBelow; ++i) {
        const PF_ParamDef* def = ParamAt(in_data, params, i);
        if (!def) continue;
        if (def->param_type != PF_Param_GROUP_START && def->param_type != PF_Param_ANGLE) continue;
        if (def->flags & PF_ParamFlag_START_COLLAPSED) continue;
        PF_ParamDef copy = *def;
        copy.flags |= PF_ParamFlag_START_COLLAPSED;
        UpdateUi(utils.get(), in_data, i, copy);
      }
    }
  }
  FocusStyleGroup(in_data, params, false);
  HideLegacyStreams(in_data, plugin);
  return PF_Err_NONE;
}

}  // namespace lustrovia
