// The exported entry points: command routing inside one exception guard, and the registration
// query.
#include "entry/effect_main.h"

#include <new>

#include "entry/commands.h"
#include "entry/plugin_id.h"
#include "entry/registration.h"
#include "params/control_rules.h"
#include "render/setup/smart_render.h"

namespace lustrovia {
namespace {

// Hands each host command to its handler and keeps exceptions from crossing the C interface into
// the host. The host learns the effect's names and entry point through PluginDataEntryFunction2,
// then sends its commands to EffectMain, which wraps Route in the guard. Route passes a handler's
// error code back unchanged.
PF_Err Route(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
             void* extra) {
  switch (cmd) {
    case PF_Cmd_ABOUT:
      return About(out_data);
    case PF_Cmd_GLOBAL_SETUP:
      return GlobalSetup(in_data, out_data);
    case PF_Cmd_PARAMS_SETUP:
      return ParamsSetup(in_data, out_data);
    case PF_Cmd_USER_CHANGED_PARAM:
      // What extra points to depends on the command, so each cast here is valid only under its own
      // case label.
      return UserChangedParam(in_data, out_data, params,
                              static_cast<const PF_UserChangedParamExtra*>(extra));
    case PF_Cmd_UPDATE_PARAMS_UI:
      return UpdateParamsUi(in_data, out_data, params, PluginId);
    case PF_Cmd_SMART_PRE_RENDER:
      return SmartPreRender(in_data, out_data, static_cast<PF_PreRenderExtra*>(extra));
    case PF_Cmd_SMART_RENDER:
      return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
    default:
      // Everything else, the non-smart render included, has nothing to do: the effect renders
      // through smart rendering only and keeps no per-instance data.
      return PF_Err_NONE;
  }
}

}  // namespace
}  // namespace lustrovia

extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                             PF_ParamDef* params[], PF_LayerDef* /*output*/, void* extra) {
  try {
    return lustrovia::Route(cmd, in_data, out_data, params, extra);
  } catch (const std::bad_alloc&) {
    // Caught ahead of the catch-all so that running out of memory keeps an error code of its own.
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}

extern "C" PF_Err PluginDataEntryFunction2(void* inPtr, PF_PluginDataCB2 callback,
                                           const SPBasicSuite* /*basicSuite*/,
                                           const char* /*hostName*/, const char* /*hostVersion*/) {
  if (!callback) return PF_Err_BAD_CALLBACK_PARAM;
  // The cast changes only the pointer type, so the callback receives the original strings, not
  // copies.
  const auto text = [](const char* s) { return reinterpret_cast<const A_u_char*>(s); };
  // kEntryPointName has to spell the exported function above, whose extern "C" linkage keeps its
  // name unmangled; renaming one alone would leave the host unable to find it.
  return callback(inPtr, text(lustrovia::kEffectName), text(lustrovia::kMatchName),
                  text(lustrovia::kCategory), text(lustrovia::kEntryPointName),
                  FourCharCode("eFKT"), lustrovia::kSpecMajor, lustrovia::kSpecMinor,
                  lustrovia::kReservedInfo, text(lustrovia::SupportUrl()));
}
