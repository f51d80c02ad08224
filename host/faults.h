// Fault staging: host calls a test can make fail, and failing the effect's own allocations.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "host_interface/ae_suites.h"
#include "host_interface/ae_types.h"

namespace lustrovia::host {

// The host calls a test can make fail.
enum class HostCall : int32_t {
  kCheckoutParam,        // index = parameter index
  kCheckinParam,         // index = parameter index of the checked-out definition
  kAddParam,             // index = the index the parameter would get (1 = first added)
  kCheckoutLayer,        // index = checkout id
  kCheckoutLayerPixels,  // index = checkout id
  kCheckinLayerPixels,   // index = checkout id
  kCheckoutOutput,       // index ignored (use -1)
  kGetPixelFormat,       // index ignored
  kNewWorld,             // index ignored
  kRegisterWithAEGP,     // index ignored
  kUpdateParamUI,        // index = parameter index
};

// Rules of the form "the n-th call of this kind with this index returns this error". Thread-safe.
// A refused check-in (of a parameter or of layer pixels) still ends the checkout: the host
// reports the error and drops what was checked out, so the effect cannot leak it.
class FaultPlan {
 public:
  // index -1 matches every index. nth 0 fails every matching call; nth >= 1 fails only the n-th
  // matching call counted from the moment the rule was added.
  void Fail(HostCall call, int32_t index, PF_Err error, int32_t nth = 0);
  void Clear();
  // Consulted by the host's callbacks: the error to return, or PF_Err_NONE.
  PF_Err Check(HostCall call, int32_t index);

 private:
  struct Rule {
    HostCall call;
    int32_t index;
    PF_Err error;
    int32_t nth;
    int32_t seen;
  };
  std::mutex mutex_;
  std::vector<Rule> rules_;
};

// Failing the effect's own memory allocations. A test that replaces the global operator new
// calls ShouldFailAllocation() from it and throws std::bad_alloc when it returns true. Only
// allocations made by effect code count: on a thread inside EffectMain or inside a job the host
// runs for it, and outside the host's own callbacks (which never fail this way).
namespace allocation_faults {
// Which of the effect's threads count: all, only the thread the host sent the command on, or
// only the host's worker threads running iterate_generic routines.
enum class Threads : int32_t { kAll, kCommandThread, kWorkerThreads };
// Fail the n-th counted allocation from now (1-based); 0 disarms.
void Arm(int64_t nth, Threads threads = Threads::kAll);
void Disarm();
// Counted allocations since the last Arm (also while disarmed after Arm(0) / Disarm()).
int64_t Count();
// Whether the allocation being made now must fail; counts it when it is effect code's.
bool ShouldFailAllocation();
// True while the calling thread runs effect code for a host command.
bool InEffectCode();
}  // namespace allocation_faults

}  // namespace lustrovia::host
