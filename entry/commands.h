// The command bodies the entry point routes to. Each returns the host error of its command.
#pragma once

#include "host_interface/ae_types.h"

namespace lustrovia {

// The About text for this build, as written into out_data->return_msg.
constexpr const char* kAboutFormat =
    "%s v%s (effect %d.%d.%d)\rAnimated lustrovia chrome for any layer with alpha. Panel: Window "
    "> Extensions > Lustrovia.";

// Writes the About text (cut to the 255 characters the message holds).
PF_Err About(PF_OutData* out_data);

// Reports version and flags and, unless the host is Premiere Pro, registers with the host's
// project interface to obtain PluginId. Never fails for a missing suite.
PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data);

// Adds the 145 controls in index order; the first refusal stops and is returned. The parameter
// count is reported as 146 in every case.
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data);

// Reactions to a supervised control change: refresh requests, the Style's group focus and the
// Follows expression link. Always PF_Err_NONE.
PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                        const PF_UserChangedParamExtra* extra);

}  // namespace lustrovia
