#include "render/core/parallel_rows.h"

#include <atomic>
#include <exception>

namespace lustrovia {
namespace {

// Lives on the caller's stack for one ParallelRows call.
struct SharedWork {
  int32_t count;
  void* context;
  RowJob job;
  std::atomic<int32_t> next;
  // A job that throws (out of memory in its scratch, say) must not let the exception cross the
  // host's thread boundary: the first one is kept here, the remaining jobs are abandoned, and
  // the calling thread rethrows it once every thread has returned.
  std::atomic<bool> failed;
  std::exception_ptr error;
};

// The same loop runs on every host thread and, after a failed host call, on the calling thread.
PF_Err Worker(void* refcon, A_long /*thread_index*/, A_long /*i*/, A_long /*iterations*/) {
  SharedWork& work = *static_cast<SharedWork*>(refcon);
  for (int32_t i = work.next.fetch_add(1, std::memory_order_seq_cst); i < work.count;
       i = work.next.fetch_add(1, std::memory_order_seq_cst)) {
    try {
      work.job(work.context, i);
    } catch (...) {
      if (!work.failed.exchange(true, std::memory_order_seq_cst)) {
        work.error = std::current_exception();
      }
      work.next.store(work.count, std::memory_order_seq_cst);
      break;
    }
  }
  return PF_Err_NONE;
}

}  // namespace

int32_t ParallelRows(const PF_Iterate8Suite1* suite, int32_t count, void* context, RowJob job) {
  SharedWork work{count, context, job, {0}, {false}, nullptr};
  work.next.exchange(0, std::memory_order_seq_cst);
  bool done = false;
  if (suite && suite->iterate_generic && count > 1) {
    done = suite->iterate_generic(PF_Iterations_ONCE_PER_PROCESSOR, &work, &Worker) == PF_Err_NONE;
  }
  if (!done && !work.failed.load(std::memory_order_seq_cst)) Worker(&work, 0, 0, 1);
  if (work.failed.load(std::memory_order_seq_cst)) std::rethrow_exception(work.error);
  return 0;
}

}  // namespace lustrovia
