// Lets the minimal host fail the effect's n-th memory allocation: the global allocation
// functions of this test program ask the host before each allocation.
#include "support/allocation_hook.inc"

#include "host/minimal_host.h"

namespace lustrovia::allocation_hook {
bool AllocationMustFail(std::size_t) { return host::allocation_faults::ShouldFailAllocation(); }
bool AllocationByEffect() { return false; }
}  // namespace lustrovia::allocation_hook
