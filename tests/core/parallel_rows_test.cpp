#include "render/core/parallel_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lustrovia {
namespace {

// A host iterate suite over real threads that can give up after its threads claimed some jobs.
struct FakePool {
  static inline int threads = 4;
  static inline int failAfterJobs = -1;  // >= 0: report an error after the threads ran
  static inline std::atomic<int> calls{0};
  static PF_Err IterateGeneric(A_long iterations, void* refcon, PF_IterateGenericFunc fn) {
    calls++;
    EXPECT_EQ(iterations, PF_Iterations_ONCE_PER_PROCESSOR);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back([=] { fn(refcon, t, t, threads); });
    for (auto& th : pool) th.join();
    return failAfterJobs >= 0 ? PF_Err_INTERNAL_STRUCT_DAMAGED : PF_Err_NONE;
  }
  static PF_Iterate8Suite1 Suite() {
    PF_Iterate8Suite1 s{};
    s.iterate_generic = &IterateGeneric;
    return s;
  }
};

struct CountBlock {
  std::vector<std::atomic<int>>* hits;
};
void CountJob(const CountBlock& b, int32_t i) { (*b.hits)[i]++; }

TEST(ParallelRows, EveryJobRunsExactlyOnce) {
  const PF_Iterate8Suite1 suite = FakePool::Suite();
  for (int threads : {1, 2, 7, 64}) {
    for (int count : {0, 1, 2, 100, 1000}) {
      for (int fail : {-1, 0}) {
        FakePool::threads = threads;
        FakePool::failAfterJobs = fail;
        std::vector<std::atomic<int>> hits(count);
        RowRunner runner{&ParallelRows, &suite};
        RunJobs(runner, count, CountBlock{&hits}, &CountJob);
        for (int i = 0; i < count; ++i)
          ASSERT_EQ(hits[i].load(), 1)
              << "threads " << threads << " count " << count << " job " << i;
      }
    }
  }
}

TEST(ParallelRows, SingleJobNeverReachesTheHost) {
  const PF_Iterate8Suite1 suite = FakePool::Suite();
  FakePool::calls = 0;
  std::vector<std::atomic<int>> hits(1);
  RowRunner runner{&ParallelRows, &suite};
  RunJobs(runner, 1, CountBlock{&hits}, &CountJob);
  RunJobs(runner, 0, CountBlock{&hits}, &CountJob);
  EXPECT_EQ(FakePool::calls.load(), 0);
  EXPECT_EQ(hits[0].load(), 1);
}

}  // namespace
}  // namespace lustrovia

namespace lustrovia {
namespace {

// A job that throws on a host thread: the exception reaches the caller of the stage, never the
// host, whichever thread ran the job and whether or not the host gave up part-way.
TEST(ParallelRows, AThrowingJobRethrowsOnTheCallingThread) {
  const PF_Iterate8Suite1 suite = FakePool::Suite();
  struct Block {
    int32_t throwAt;
  };
  for (int fail : {-1, 0}) {
    for (const PF_Iterate8Suite1* s : {&suite, static_cast<const PF_Iterate8Suite1*>(nullptr)}) {
      FakePool::threads = 4;
      FakePool::failAfterJobs = fail;
      RowRunner runner{&ParallelRows, s};
      EXPECT_THROW(RunJobs(
                       runner, 200, Block{57},
                       +[](const Block& b, int32_t i) {
                         if (i == b.throwAt) throw std::bad_alloc();
                       }),
                   std::bad_alloc)
          << "host failure " << fail << " suite " << (s != nullptr);
    }
  }
}

}  // namespace
}  // namespace lustrovia
