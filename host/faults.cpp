// Staged host failures and the accounting that lets a test fail the effect's own allocations.
#include <atomic>

#include "host/host_internal.h"
#include "host/minimal_host.h"

namespace lustrovia::host {

void FaultPlan::Fail(HostCall call, int32_t index, PF_Err error, int32_t nth) {
  HostScope scope;
  std::lock_guard lock(mutex_);
  rules_.push_back(Rule{call, index, error, nth, 0});
}

void FaultPlan::Clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

PF_Err FaultPlan::Check(HostCall call, int32_t index) {
  std::lock_guard lock(mutex_);
  PF_Err result = PF_Err_NONE;
  for (Rule& rule : rules_) {
    if (rule.call != call || (rule.index != -1 && rule.index != index)) continue;
    // Matching rules keep counting after one has supplied the error, so nth refers to matching
    // calls and not to calls that earlier rules let through. With a rule for nth 1 returning A and
    // a later rule for nth 2 returning B, the first call gets A and the second gets B.
    ++rule.seen;
    if (result == PF_Err_NONE && (rule.nth == 0 || rule.nth == rule.seen)) result = rule.error;
  }
  return result;
}

namespace {

thread_local CommandContext* tCurrent = nullptr;
thread_local int32_t tEffectDepth = 0;
thread_local int32_t tHostDepth = 0;
thread_local bool tOnWorker = false;

std::atomic<int64_t> gArmedAt{0};  // fail the allocation with this count; 0 = disarmed
std::atomic<int64_t> gCount{0};
std::atomic<allocation_faults::Threads> gThreads{allocation_faults::Threads::kAll};

}  // namespace

CommandContext* CurrentCommandContext() { return tCurrent; }

// Saves the previous command and worker flag so that nested scopes can restore them in reverse
// order. InEffectCode looks at the depth counter, not at the command pointer.
EffectScope::EffectScope(CommandContext* context, bool onWorker)
    : previous_(tCurrent), previousOnWorker_(tOnWorker) {
  tCurrent = context;
  tOnWorker = onWorker;
  ++tEffectDepth;
}
EffectScope::~EffectScope() {
  --tEffectDepth;
  tCurrent = previous_;
  tOnWorker = previousOnWorker_;
}

HostScope::HostScope() { ++tHostDepth; }
HostScope::~HostScope() { --tHostDepth; }

namespace allocation_faults {

void Arm(int64_t nth, Threads threads) {
  gThreads.store(threads);
  gCount.store(0);
  gArmedAt.store(nth > 0 ? nth : 0);
}
void Disarm() { gArmedAt.store(0); }
int64_t Count() { return gCount.load(); }
bool InEffectCode() { return tEffectDepth > 0 && tHostDepth == 0; }

// After Arm(3), counted allocations 1 and 2 pass, number 3 fails and number 4 passes again, since
// the count must equal the threshold exactly. Allocations filtered out by scope or thread use up
// no number.
bool ShouldFailAllocation() {
  if (!InEffectCode()) return false;
  const Threads threads = gThreads.load();
  if ((threads == Threads::kCommandThread && tOnWorker) ||
      (threads == Threads::kWorkerThreads && !tOnWorker))
    return false;
  const int64_t count = gCount.fetch_add(1) + 1;
  const int64_t armed = gArmedAt.load();
  return armed > 0 && count == armed;
}

}  // namespace allocation_faults
}  // namespace lustrovia::host
