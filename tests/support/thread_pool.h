// The row runners tests and benchmarks run their stages on: one that runs every row job on the
// calling thread; a host iterate suite that runs them on Threads real threads at once (each
// thread made for the call, so every job really overlaps); and host worker pools behind an
// iterate_generic, as the host's own pool runs a command's row jobs, with the threads made once
// and kept (for timing).
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/worker_pool.h"
#include "host_interface/ae_suites.h"
#include "render/core/parallel_rows.h"

namespace lustrovia::testsupport {

// iterate_generic over Threads real threads.
template <int Threads>
struct ThreadPoolSuite {
  static PF_Err IterateGeneric(A_long /*iterations*/, void* refcon, PF_IterateGenericFunc fn) {
    std::vector<std::thread> pool;
    for (int t = 0; t < Threads; ++t) pool.emplace_back([=] { fn(refcon, t, t, Threads); });
    for (std::thread& thread : pool) thread.join();
    return PF_Err_NONE;
  }
  static const PF_Iterate8Suite1* Suite() {
    static const PF_Iterate8Suite1 suite = [] {
      PF_Iterate8Suite1 s{};
      s.iterate_generic = &IterateGeneric;
      return s;
    }();
    return &suite;
  }
  static RowRunner Runner() { return RowRunner{&ParallelRows, Suite()}; }
};

inline RowRunner SerialRunner() { return RowRunner{&ParallelRows, nullptr}; }

inline int32_t AllThreads() {
  return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

// A host worker pool of `threads` threads (0: one per processor) behind an iterate_generic, for
// stages run outside a host command (the host's own iterate_generic needs a running command).
// One pool per thread count, made on first use.
template <int32_t kThreads>
host::WorkerPool& PoolOf() {
  static host::WorkerPool pool(kThreads);
  return pool;
}

template <int32_t kThreads>
PF_Err IterateOnPool(A_long iterations, void* refcon, PF_IterateGenericFunc fn) {
  return PoolOf<kThreads>().Run(iterations, refcon, fn, nullptr);
}

template <int32_t kThreads>
const PF_Iterate8Suite1* PoolSuite() {
  static const PF_Iterate8Suite1 suite = [] {
    PF_Iterate8Suite1 s{};
    s.iterate_generic = &IterateOnPool<kThreads>;
    return s;
  }();
  return &suite;
}

// threads: 1 runs every job on the calling thread (no suite), 8 on a pool of 8, anything else
// on a pool of one thread per processor.
inline RowRunner RunnerFor(int32_t threads) {
  if (threads == 1) return SerialRunner();
  if (threads == 8) return RowRunner{&ParallelRows, PoolSuite<8>()};
  return RowRunner{&ParallelRows, PoolSuite<0>()};
}

inline const char* ThreadsName(int32_t threads) {
  return threads == 1 ? "1_thread" : threads == 8 ? "8_threads" : "all_threads";
}

// The runner for a benchmark row's thread argument: 0 runs on the calling thread alone,
// anything else on a pool of one thread per processor.
inline RowRunner RunnerForArg(int64_t allThreads) { return RunnerFor(allThreads ? 0 : 1); }

}  // namespace lustrovia::testsupport
