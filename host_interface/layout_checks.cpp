// Compiles the host-interface layout checks; both the Linux and the Windows build build this file,
// so a record that moves away from the host's offsets stops either build.
#include "host_interface/layout_checks.h"
