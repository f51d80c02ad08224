// iterate_generic on the host's own threads: every call made, once per thread when asked, the
// staged failure that stops after some calls, and the effect's row loop on top of it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "host/minimal_host.h"
#include "render/core/parallel_rows.h"

namespace lustrovia::host {
namespace {

// Filled by several pool threads at once: calls is atomic and the containers are guarded by the
// mutex. The tests read them without the lock, which is sound only after Run has returned. The
// multisets keep duplicates, so a count of 1 also rules out an index delivered twice.
struct Tally {
  std::atomic<int> calls{0};
  std::mutex mutex;
  std::multiset<A_long> threadIndices;
  std::multiset<A_long> iterationsSeen;
  std::set<std::thread::id> threads;
};

PF_Err Count(void* refcon, A_long thread_index, A_long i, A_long /*iterations*/) {
  auto& t = *static_cast<Tally*>(refcon);
  t.calls++;
  std::lock_guard lock(t.mutex);
  t.threadIndices.insert(thread_index);
  t.iterationsSeen.insert(i);
  t.threads.insert(std::this_thread::get_id());
  return PF_Err_NONE;
}

TEST(WorkerPool, OncePerProcessorCallsEveryThreadOnce) {
  for (int32_t threads : {1, 2, 5, 16}) {
    WorkerPool pool(threads);
    EXPECT_EQ(pool.ThreadCount(), threads);
    Tally tally;
    EXPECT_EQ(pool.Run(PF_Iterations_ONCE_PER_PROCESSOR, &tally, &Count, nullptr), PF_Err_NONE);
    EXPECT_EQ(tally.calls.load(), threads);
    // If one thread took two calls, the call count would still be right but this set would be
    // smaller.
    EXPECT_EQ(tally.threads.size(), static_cast<size_t>(threads)) << "one call per thread";
    for (A_long t = 0; t < threads; ++t) EXPECT_EQ(tally.threadIndices.count(t), 1u);
    // The calling thread only waits; no call runs on it.
    EXPECT_FALSE(tally.threads.count(std::this_thread::get_id()));
  }
}

TEST(WorkerPool, CountedIterationsRunEveryIndexOnce) {
  WorkerPool pool(3);
  // With 3 threads these cover no work at all, fewer calls than threads, and counts that do not
  // divide evenly (7 and 100 each leave one over).
  for (A_long iterations : {0, 1, 7, 100}) {
    Tally tally;
    EXPECT_EQ(pool.Run(iterations, &tally, &Count, nullptr), PF_Err_NONE);
    EXPECT_EQ(tally.calls.load(), iterations);
    for (A_long i = 0; i < iterations; ++i) EXPECT_EQ(tally.iterationsSeen.count(i), 1u);
  }
}

TEST(WorkerPool, DefaultsToTheHardwareConcurrencyAndCanBeResized) {
  WorkerPool pool;
  // hardware_concurrency may return 0 when the number is unknown, hence the floor of one thread.
  EXPECT_EQ(pool.ThreadCount(),
            std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency())));
  pool.SetThreadCount(3);
  Tally tally;
  pool.Run(PF_Iterations_ONCE_PER_PROCESSOR, &tally, &Count, nullptr);
  EXPECT_EQ(tally.calls.load(), 3);
}

PF_Err FailOnThreeOnly(void*, A_long, A_long i, A_long) {
  return i == 3 ? PF_Err_OUT_OF_MEMORY : PF_Err_NONE;
}

TEST(WorkerPool, ReportsTheRoutinesErrorAfterAllCalls) {
  WorkerPool pool(4);
  // One failing call among ten is enough for Run to return its error, although the other nine
  // succeed.
  EXPECT_EQ(pool.Run(10, nullptr, &FailOnThreeOnly, nullptr), PF_Err_OUT_OF_MEMORY);
  // A null routine is reported as a bad parameter instead of being called.
  EXPECT_EQ(pool.Run(-1, nullptr, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
}

TEST(WorkerPool, StagedFailureMakesOnlySomeCallsThenReturnsTheError) {
  WorkerPool pool(4);
  struct Case {
    int32_t callsBefore;
    A_long iterations;
    int expectedCalls;
  };
  // The calls made are the smaller of callsBefore and the calls asked for. An iteration count of
  // -1 means one per thread, here 4, so 9 still gives 4 calls, while 3 out of 10 gives 3.
  for (const Case& c : {Case{0, -1, 0}, Case{2, -1, 2}, Case{9, -1, 4}, Case{3, 10, 3}}) {
    pool.FailAfter(c.callsBefore, PF_Interrupt_CANCEL);
    Tally tally;
    // Count itself never fails, so the error comes from the staging, even where all 4 calls were
    // made.
    EXPECT_EQ(pool.Run(c.iterations, &tally, &Count, nullptr), PF_Interrupt_CANCEL);
    EXPECT_EQ(tally.calls.load(), c.expectedCalls) << c.callsBefore << " " << c.iterations;
  }
  // Only the n-th run fails.
  pool.FailAfter(1, PF_Interrupt_CANCEL, 2);
  Tally first, second, third;
  EXPECT_EQ(pool.Run(-1, &first, &Count, nullptr), PF_Err_NONE);
  EXPECT_EQ(pool.Run(-1, &second, &Count, nullptr), PF_Interrupt_CANCEL);
  EXPECT_EQ(pool.Run(-1, &third, &Count, nullptr), PF_Err_NONE);
  EXPECT_EQ(first.calls.load(), 4);
  EXPECT_EQ(second.calls.load(), 1);
  pool.ClearFailure();
  Tally after;
  EXPECT_EQ(pool.Run(-1, &after, &Count, nullptr), PF_Err_NONE);
}

TEST(WorkerPool, SeveralCallersAtOnceEachGetTheirCalls) {
  WorkerPool pool(3);
  std::vector<std::thread> callers;
  // Sized up front because a Tally holds a mutex and cannot be moved; the threads also keep
  // references to the elements.
  std::vector<Tally> tallies(8);
  for (auto& tally : tallies)
    callers.emplace_back([&] { EXPECT_EQ(pool.Run(50, &tally, &Count, nullptr), PF_Err_NONE); });
  // Joining comes before the counts are read and before the pool and tallies are destroyed.
  for (auto& c : callers) c.join();
  for (auto& tally : tallies) EXPECT_EQ(tally.calls.load(), 50);
}

// ----- The effect's row loop over the host's iterate suite -----------------------------------

struct RowsPlan {
  int32_t jobs = 0;
  std::vector<std::atomic<int>>* hits = nullptr;
};
// Hands the job count and counters to RowsEffect; hits points at a vector the test owns, which
// must outlive the command.
RowsPlan gRows;

struct HitBlock {
  std::vector<std::atomic<int>>* hits;
};
void Hit(const HitBlock& b, int32_t i) { (*b.hits)[i]++; }

// The runner borrows the suite pointer from iterate, so iterate has to outlive RunJobs. It gives
// the suite back at the end of the scope, which the test's Balanced check relies on.
PF_Err RowsEffect(PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*, void*) {
  ScopedSuite<PF_Iterate8Suite1> iterate(in->pica_basicP, kPFIterate8Suite,
                                         kPFIterate8SuiteVersion1);
  lustrovia::RowRunner runner{&lustrovia::ParallelRows, iterate.get()};
  lustrovia::RunJobs(runner, gRows.jobs, HitBlock{gRows.hits}, &Hit);
  return PF_Err_NONE;
}

TEST(WorkerPool, RowJobsRunExactlyOnceAlsoWhenTheHostGivesUpPartWay) {
  MinimalHost host;
  host.UseEntryPoint(&RowsEffect);
  for (int32_t threads : {1, 3, 64}) {
    host.pool().SetThreadCount(threads);
    // -1 stands for no staged failure; 0 makes the host give up before its first call.
    for (int32_t failAfter : {-1, 0, 1, 2}) {
      if (failAfter < 0) {
        // The host is reused, so without this the failure staged last for the previous thread
        // count could still be in force.
        host.pool().ClearFailure();
      } else {
        host.pool().FailAfter(failAfter, PF_Interrupt_CANCEL);
      }
      // Fresh zeroed counters for each combination. 257 jobs split unevenly over 3 threads and
      // over 64.
      std::vector<std::atomic<int>> hits(257);
      gRows = RowsPlan{257, &hits};
      const CommandReport report = host.SendGlobal(PF_Cmd_SMART_RENDER, nullptr);
      // The host is asked once even when it gives up, so the jobs it left must be finished without
      // a second iterate call, and those already done must not be repeated.
      EXPECT_EQ(report.iterateCalls, 1);
      EXPECT_TRUE(report.Balanced());
      for (int i = 0; i < 257; ++i)
        ASSERT_EQ(hits[i].load(), 1)
            << "threads " << threads << " fail " << failAfter << " job " << i;
    }
  }
}

}  // namespace
}  // namespace lustrovia::host
