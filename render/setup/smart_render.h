// The two smart-rendering commands: pre-render builds the frame's RenderSettings, checks out the
// input and reports the result rectangles; render takes the record back and hands the frame to
// the frame routine of the output's pixel depth.
#pragma once

#include "host_interface/ae_types.h"

namespace lustrovia {

// PF_Cmd_SMART_PRE_RENDER. On success the record is the host's pre-render data, released
// through ReleaseRenderSettings; on every failure it is freed here and the error returned.
// Null records give PF_Err_BAD_CALLBACK_PARAM.
PF_Err SmartPreRender(PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra);

// PF_Cmd_SMART_RENDER. Checks out the input pixels and the output, renders or clears the output
// at its pixel depth, and checks the input in again (also when rendering throws). Does not free
// the record. Missing pre-render data or world suite gives PF_Err_BAD_CALLBACK_PARAM.
PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra);

}  // namespace lustrovia
