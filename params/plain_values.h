// A host parameter definition's value as the plain value the settings mapping and the enabling
// rules read: the one conversion from the host's records to control values.
#pragma once

#include "host_interface/ae_types.h"
#include "render/settings/control_values.h"

namespace lustrovia {

// The value of `def` read as a control of `kind`: a slider's value, an angle's 16.16 fixed
// degrees as degrees, a popup's or checkbox's value, a colour's bytes, a point's 16.16 fixed
// coordinates as pixels. The kind, not the definition's own type, says which value is read.
ControlValue PlainValueOf(const PF_ParamDef& def, ControlKind kind);

}  // namespace lustrovia
