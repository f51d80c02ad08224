// The threads every benchmark runs its stages on: host worker pools behind an iterate_generic,
// as the host's own pool runs a command's row jobs, with the threads made once and kept.
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>

#include "host/minimal_host.h"
#include "render/core/parallel_rows.h"

namespace lustrovia::bench {

inline int32_t AllThreads() {
  return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

// A host worker pool of `threads` threads behind an iterate_generic, for stages run outside a
// host command (the host's own iterate_generic needs a running command). One pool per thread
// count, made on first use.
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
  if (threads == 1) return RowRunner{&ParallelRows, nullptr};
  if (threads == 8) return RowRunner{&ParallelRows, PoolSuite<8>()};
  return RowRunner{&ParallelRows, PoolSuite<0>()};
}

inline const char* ThreadsName(int32_t threads) {
  return threads == 1 ? "1_thread" : threads == 8 ? "8_threads" : "all_threads";
}

// The runner for a benchmark row's thread argument: 0 runs on the calling thread alone,
// anything else on a pool of one thread per processor.
inline RowRunner RunnerForArg(int64_t allThreads) { return RunnerFor(allThreads ? 0 : 1); }

}  // namespace lustrovia::bench
