// The host's identifier of this plug-in, handed out when the effect registers at global set-up.
// Zero before registration and, for as long as the module is loaded, under Premiere Pro; the
// project-level work skips itself while it is zero.
#pragma once

#include "host_interface/ae_types.h"

namespace lustrovia {

// Written once, during global set-up (which the host runs alone on its main thread); read
// afterwards.
extern AEGP_PluginID PluginId;

}  // namespace lustrovia
