// Row runners for the tests: one that runs every row job on the calling thread, and a host
// iterate suite that runs them on Threads real threads at once.
#pragma once

#include <thread>
#include <vector>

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

}  // namespace lustrovia::testsupport
