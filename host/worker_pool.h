// The host's worker threads behind iterate_generic.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host_interface/ae_suites.h"
#include "host_interface/ae_types.h"

namespace lustrovia::host {

struct CommandContext;

class WorkerPool {
 public:
  explicit WorkerPool(int32_t threads = 0);  // 0: hardware concurrency (at least 1)
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Number of threads; changing it waits for running work and restarts the threads.
  void SetThreadCount(int32_t threads);
  int32_t ThreadCount() const;

  // iterate_generic: iterations = PF_Iterations_ONCE_PER_PROCESSOR (-1) calls fn once on each
  // pool thread as fn(refcon, thread_index, thread_index, thread_count); iterations >= 0 calls
  // fn(refcon, thread_index, i, iterations) once for each i, spread over the threads. Returns
  // when every call has finished: the first error a call returned, else PF_Err_NONE. Called from
  // a pool thread it runs the calls inline on that thread.
  PF_Err Run(A_long iterations, void* refcon, PF_IterateGenericFunc fn, CommandContext* context);

  // Failure mode: on the nth Run from now (0 = every Run) only the first `callsBeforeError`
  // calls of fn are made (each on its own pool thread for -1) and then `error` is returned.
  void FailAfter(int32_t callsBeforeError, PF_Err error, int32_t nth = 0);
  void ClearFailure();
  // Totals: Run calls, and fn calls made.
  int64_t RunCount() const;
  int64_t CallCount() const;
  // Calls of fn on pool threads that ended by an exception (each made its Run return
  // PF_Err_INTERNAL_STRUCT_DAMAGED). An effect's routines should never throw there.
  int64_t ExceptionCount() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lustrovia::host
