// The module's two exported entry points: the host's registration query and the command entry
// point every effect instance receives its commands through.
#pragma once

#include "host_interface/ae_suites.h"
#include "host_interface/ae_types.h"

#if defined(_WIN32)
#define LUSTROVIA_EXPORT __declspec(dllexport)
#else
#define LUSTROVIA_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Routes one host command. Every command runs inside one exception guard: out of memory becomes
// PF_Err_OUT_OF_MEMORY, any other failure PF_Err_INTERNAL_STRUCT_DAMAGED. Commands the effect
// does not handle return PF_Err_NONE and touch nothing.
LUSTROVIA_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                   PF_ParamDef* params[], PF_LayerDef* output, void* extra);

// Answers the host's registration query: calls `callback` once with the effect's names, entry
// point, kind, spec version, reserved info and support address, and returns its result.
LUSTROVIA_EXPORT PF_Err PluginDataEntryFunction2(void* inPtr, PF_PluginDataCB2 callback,
                                                 const SPBasicSuite* basicSuite,
                                                 const char* hostName, const char* hostVersion);

}  // extern "C"
