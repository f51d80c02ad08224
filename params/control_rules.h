// The controls' appearance: greying out controls that do nothing in the current state, keeping
// the invisible legacy groups collapsed, and keeping the active Style's group open. Changes go
// through the host's parameter-UI update only, never through a value.
#pragma once

#include "host_interface/ae_suites.h"
#include "host_interface/ae_types.h"
#include "render/settings/param_ids.h"

namespace lustrovia {

// PF_Cmd_UPDATE_PARAMS_UI: Light Color follows its mode, the 3D controls follow the checkbox,
// legacy group starts and angles are collapsed, the style groups are focused (not forced) and
// the legacy streams are brought into line. Always PF_Err_NONE; a null `params` does nothing.
PF_Err UpdateParamsUi(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                      AEGP_PluginID plugin);

// Sets or clears PF_PUI_DISABLED on one control, calling the host only when the flag changes.
void SetParamDisabled(const PF_ParamUtilsSuite3* utils, PF_InData* in_data, PF_ParamDef* params[],
                      ParamId paramId, bool disabled);

// Opens the active Style's group and closes the other one. Unless `force`, acts only when both
// groups are in the wrong state, so the user's own opening and closing is left alone.
void FocusStyleGroup(PF_InData* in_data, PF_ParamDef* params[], bool force);

// The parameter at `index` of the host's array, or null when the array or the definition is
// missing or the index lies outside the array (in_data->num_params entries, at most 146).
PF_ParamDef* ParamAt(const PF_InData* in_data, PF_ParamDef* params[], int32_t index);

}  // namespace lustrovia
