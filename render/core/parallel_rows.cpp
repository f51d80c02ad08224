#include "render/core/parallel_rows.h"

#include <atomic>

namespace lustrovia {
namespace {

// Lives on the caller's stack for one ParallelRows call.
struct SharedWork {
  int32_t count;
  void* context;
  RowJob job;
  std::atomic<int32_t> next;
};

// The same loop runs on every host thread and, after a failed host call, on the calling thread.
PF_Err Worker(void* refcon, A_long /*thread_index*/, A_long /*i*/, A_long /*iterations*/) {
  SharedWork& work = *static_cast<SharedWork*>(refcon);
  for (int32_t i = work.next.fetch_add(1, std::memory_order_seq_cst); i < work.count;
       i = work.next.fetch_add(1, std::memory_order_seq_cst)) {
    work.job(work.context, i);
  }
  return PF_Err_NONE;
}

}  // namespace

int32_t ParallelRows(const PF_Iterate8Suite1* suite, int32_t count, void* context, RowJob job) {
  SharedWork work{count, context, job, {0}};
  work.next.exchange(0, std::memory_order_seq_cst);
  if (suite && suite->iterate_generic && count > 1) {
    if (suite->iterate_generic(PF_Iterations_ONCE_PER_PROCESSOR, &work, &Worker) == PF_Err_NONE) {
      return 0;
    }
  }
  Worker(&work, 0, 0, 1);
  return 0;
}

}  // namespace lustrovia
