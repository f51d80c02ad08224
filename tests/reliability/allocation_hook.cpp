// The global allocation functions of this test program. Every form of operator new asks the
// minimal host whether the allocation must fail (the effect's n-th allocation during a frame),
// and every block remembers whether effect code made it, so that a test can see that nothing
// the effect allocated outlives a failed frame.
#include "support/allocation_hook.inc"

#include "host/minimal_host.h"
#include "reliability_fixture.h"

namespace lustrovia::allocation_hook {
bool AllocationMustFail(std::size_t) { return host::allocation_faults::ShouldFailAllocation(); }
bool AllocationByEffect() { return host::allocation_faults::InEffectCode(); }
}  // namespace lustrovia::allocation_hook

namespace lustrovia::reliability {
int64_t LiveEffectBlocks() { return allocation_hook::LiveEffectBlocks(); }
}  // namespace lustrovia::reliability
