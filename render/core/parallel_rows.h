// Row-parallel execution. Every whole-image stage splits its work into numbered jobs (usually
// one per row) and runs them through a RowRunner: on the host's worker threads through
// iterate_generic when a suite is there, otherwise on the calling thread. Jobs of one call must
// write disjoint data; everything they wrote is visible when the call returns.
#pragma once

#include <cstdint>

#include "host_interface/ae_suites.h"

namespace lustrovia {

// A job: (context, job index). The context is the address of a pointer to the stage's
// parameter block.
using RowJob = void (*)(void* context, int32_t index);
using ParallelRowsFunc = int32_t (*)(const PF_Iterate8Suite1* suite, int32_t count, void* context,
                                     RowJob job);

struct RowRunner {
  ParallelRowsFunc run = nullptr;
  const PF_Iterate8Suite1* suite = nullptr;
};

// Runs job(context, i) exactly once for every i in 0..count-1. Jobs are claimed one at a time
// from one atomic counter; when iterate_generic fails part-way the calling thread finishes the
// jobs nobody claimed. A single job never goes through the host. A job that throws stops the
// claiming; its exception is raised again on the calling thread, never on a host thread. The
// result carries no meaning.
int32_t ParallelRows(const PF_Iterate8Suite1* suite, int32_t count, void* context, RowJob job);

// How many threads the host ran the last set of jobs on that went through this suite, as the
// host counts them for its threads; 0 before any did (or when another suite's came last). A
// stage may cut its work to fit; the count never changes a result.
int32_t HostThreadsSeen(const PF_Iterate8Suite1* suite);

// The threads a stage may count on for a cut of its work: 1 (the calling thread alone) without
// host threads, the count the host last gave, or until it has run a set of jobs, the processor
// count.
int32_t RunnerThreads(const RowRunner& runner);

// The stage side of the pattern: runs routine(block, i) for i in 0..count-1 through the runner,
// or on the calling thread in index order when the runner has no routine. Nothing runs when
// count < 1.
template <class Block>
void RunJobs(const RowRunner* runner, int32_t count, const Block& block,
             void (*routine)(const Block&, int32_t)) {
  if (count < 1) return;
  if (runner && runner->run) {
    struct Bound {
      const Block* block;
      void (*routine)(const Block&, int32_t);
    } bound{&block, routine};
    const Bound* pointer = &bound;
    runner->run(runner->suite, count, const_cast<const Bound**>(&pointer),
                [](void* context, int32_t index) {
                  const Bound* b = *static_cast<const Bound**>(context);
                  b->routine(*b->block, index);
                });
  } else {
    for (int32_t i = 0; i < count; ++i) routine(block, i);
  }
}

template <class Block>
void RunJobs(const RowRunner& runner, int32_t count, const Block& block,
             void (*routine)(const Block&, int32_t)) {
  RunJobs(&runner, count, block, routine);
}

}  // namespace lustrovia
