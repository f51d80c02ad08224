// Enabling of the controls and focus of the style groups.
#include "params/control_rules.h"

#include "params/legacy_streams.h"
#include "params/plain_values.h"
#include "render/settings/control_enabling.h"

namespace lustrovia {
namespace {

// Passes a copy of the whole current definition with one flag word changed.
void UpdateUi(const PF_ParamUtilsSuite3* utils, PF_InData* in_data, int32_t index,
              const PF_ParamDef& def) {
  // A missing suite or function pointer makes this a no-op, and the host's result is dropped, so a
  // failed update goes unnoticed by the callers.
  if (utils && utils->PF_UpdateParamUI) {
    utils->PF_UpdateParamUI(in_data ? in_data->effect_ref : nullptr, index, &def);
  }
}

const SPBasicSuite* BasicSuiteOf(const PF_InData* in_data) {
  return in_data ? in_data->pica_basicP : nullptr;
}

// The enabling rules' view of the host's array: a popup's or checkbox's value, nothing for a
// missing control.
ControlLookup ChoicesIn(const PF_InData* in_data, PF_ParamDef* params[]) {
  // The lambda captures the two pointers, not the definitions, so the lookup must not outlive the
  // host's array. Each call reads the array afresh.
  return [in_data, params](ParamId id) -> std::optional<ControlValue> {
    const PF_ParamDef* def = ParamAt(in_data, params, IndexOfParam(id));
    if (!def) return std::nullopt;
    return PlainValueOf(
        *def, def->param_type == PF_Param_CHECKBOX ? ControlKind::kCheckbox : ControlKind::kPopup);
  };
}

}  // namespace

PF_ParamDef* ParamAt(const PF_InData* in_data, PF_ParamDef* params[], int32_t index) {
  // The smaller of the host's count and kParamCount limits the index. With num_params at 10,
  // indices 0 to 9 pass and 10 gives null. Without in_data the limit is kParamCount.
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
  // The host's definition stays untouched: the flag changes in a copy that goes out through
  // UpdateUi. The other ui_flags bits are carried over as they were.
  PF_ParamDef copy = *current;
  if (disabled) {
    copy.ui_flags |= PF_PUI_DISABLED;
  } else {
    copy.ui_flags &= ~PF_PUI_DISABLED;
  }
  UpdateUi(utils, in_data, index, copy);
}

// Reads the Style value and the collapsed flags of both groups, then sends at most two updates. If
// the suite or one of the three definitions is missing, nothing changes.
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

  // Example for Style 3 without force: Chrome collapsed and Metal open passes, and both groups are
  // switched. If both are open or both collapsed, the function returns here and the user's layout
  // stays.
  if (!force && !(activeClosed && !inactiveClosed)) return;
  // With force, this point is also reached when one or both groups are already right, so each
  // group is tested again and gets an update only if its flag has to change.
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
    // The inner block ends this suite's scope before FocusStyleGroup acquires the same suite for
    // itself. If the suite is missing, the enabling and collapsing are skipped, but the two calls
    // after the block still run.
    ScopedSuite<PF_ParamUtilsSuite3> utils(BasicSuiteOf(in_data), kPFParamUtilsSuite,
                                           kPFParamUtilsSuiteVersion3);
    if (utils) {
      const ControlLookup choices = ChoicesIn(in_data, params);
      for (const ParamId id : RuledControls()) {
        const std::optional<ControlEnabling> enabling = EnablingOf(id, choices);
        // A control for which the rules return no answer keeps its present state. SetParamDisabled
        // takes the opposite sense, hence the negation.
        if (enabling) SetParamDisabled(utils.get(), in_data, params, id, !enabling->enabled);
      }

      // The invisible legacy group starts and angles stay collapsed.
      const int32_t hiddenBelow = IndexOfParam(kParamStyle);
      // Index 0 is the effect's input layer, so the walk starts at 1. It stops before Style, which
      // leaves the visible controls alone.
      for (int32_t i = 1; i < hiddenBelow; ++i) {
        const PF_ParamDef* def = ParamAt(in_data, params, i);
        if (!def) continue;
        if (def->param_type != PF_Param_GROUP_START && def->param_type != PF_Param_ANGLE) continue;
        // Skipping definitions that are already collapsed keeps repeated passes from sending the
        // host updates that change nothing.
        if (def->flags & PF_ParamFlag_START_COLLAPSED) continue;
        PF_ParamDef copy = *def;
        copy.flags |= PF_ParamFlag_START_COLLAPSED;
        UpdateUi(utils.get(), in_data, i, copy);
      }
    }
  }
  // Passing false matters because this runs on every UI update: forcing would reopen a group the
  // user has just closed.
  FocusStyleGroup(in_data, params, false);
  HideLegacyStreams(in_data, plugin);
  return PF_Err_NONE;
}

}  // namespace lustrovia
