#include "render/core/parallel_rows.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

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
  // The thread count the host gives its threads (iterate_generic's last argument).
  std::atomic<int32_t> threads;
};

// The suite that last ran a set of jobs and how many threads it ran them on, in one word: the
// suite's address in the upper 48 bits (a user-space address fits in 48) and the count,
// clipped to 65535, in the lower 16. One word, so that a reader never pairs one suite's address
// with another's count.
std::atomic<uint64_t> lastSeen{0};

uint64_t SuiteKey(const PF_Iterate8Suite1* suite) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(suite)) & 0xFFFFFFFFFFFFull;
}

// The same loop runs on every host thread and, after a failed host call, on the calling thread.
PF_Err Worker(void* refcon, A_long /*thread_index*/, A_long /*i*/, A_long iterations) {
  SharedWork& work = *static_cast<SharedWork*>(refcon);
  work.threads.store(static_cast<int32_t>(iterations), std::memory_order_relaxed);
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
  SharedWork work{count, context, job, {0}, {false}, nullptr, {0}};
  work.next.exchange(0, std::memory_order_seq_cst);
  bool done = false;
  if (suite && suite->iterate_generic && count > 1) {
    done = suite->iterate_generic(PF_Iterations_ONCE_PER_PROCESSOR, &work, &Worker) == PF_Err_NONE;
    const int32_t threads = work.threads.load(std::memory_order_relaxed);
    if (done && threads > 0) {
      lastSeen.store(SuiteKey(suite) << 16 | static_cast<uint64_t>(std::min(threads, 0xFFFF)),
                     std::memory_order_relaxed);
    }
  }
  if (!done && !work.failed.load(std::memory_order_seq_cst)) Worker(&work, 0, 0, 1);
  if (work.failed.load(std::memory_order_seq_cst)) std::rethrow_exception(work.error);
  return 0;
}

int32_t HostThreadsSeen(const PF_Iterate8Suite1* suite) {
  const uint64_t seen = lastSeen.load(std::memory_order_relaxed);
  if (!suite || (seen >> 16) != SuiteKey(suite)) return 0;
  return static_cast<int32_t>(seen & 0xFFFF);
}

int32_t RunnerThreads(const RowRunner& runner) {
  if (!runner.run || !runner.suite) return 1;
  const int32_t seen = HostThreadsSeen(runner.suite);
  return seen > 0 ? seen : static_cast<int32_t>(std::thread::hardware_concurrency());
}

}  // namespace lustrovia
