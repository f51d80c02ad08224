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

// Jobs that note the thread they ran on and the order they were claimed in.
struct OrderBlock {
  std::vector<int32_t>* order;
  std::vector<std::thread::id>* threads;
};
void OrderJob(const OrderBlock& b, int32_t i) {
  b.order->push_back(i);
  b.threads->push_back(std::this_thread::get_id());
}

TEST(ParallelRows, CallingThreadRunsJobsInIndexOrder) {
  // No suite, a single job with a suite, and a host that fails before running any thread: the
  // calling thread claims every job itself, 0, 1, 2, ...
  const PF_Iterate8Suite1 suite = FakePool::Suite();
  struct Case {
    const char* name;
    const PF_Iterate8Suite1* suite;
    int threads, failAfterJobs, count;
  };
  const Case cases[] = {{"no suite", nullptr, 4, -1, 37},
                        {"single job with a suite", &suite, 4, -1, 1},
                        {"host fails without running a thread", &suite, 0, 0, 37}};
  for (const Case& c : cases) {
    FakePool::threads = c.threads;
    FakePool::failAfterJobs = c.failAfterJobs;
    std::vector<int32_t> order;
    std::vector<std::thread::id> threads;
    RowRunner runner{&ParallelRows, c.suite};
    RunJobs(runner, c.count, OrderBlock{&order, &threads}, &OrderJob);
    ASSERT_EQ(order.size(), static_cast<size_t>(c.count)) << c.name;
    for (int32_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(order[i], i) << c.name;
      EXPECT_EQ(threads[i], std::this_thread::get_id()) << c.name;
    }
  }
}

TEST(ParallelRows, NoJobRunsForACountBelowOne) {
  const PF_Iterate8Suite1 suite = FakePool::Suite();
  FakePool::threads = 4;
  FakePool::failAfterJobs = -1;
  for (int32_t count : {0, -1, -1000}) {
    for (const PF_Iterate8Suite1* s : {&suite, static_cast<const PF_Iterate8Suite1*>(nullptr)}) {
      std::atomic<int> runs{0};
      ParallelRows(s, count, &runs, [](void* context, int32_t) {
        static_cast<std::atomic<int>*>(context)->fetch_add(1);
      });
      EXPECT_EQ(runs.load(), 0) << "count " << count << " suite " << (s != nullptr);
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

namespace lustrovia {
namespace {

// The thread count a host gives its threads is remembered with the suite it came through, for
// stages that cut their work to fit: only a suite that ran a set of jobs to the end has one,
// and a set through another suite replaces it.
TEST(ParallelRows, TheHostsThreadCountIsSeenThroughItsSuite) {
  const PF_Iterate8Suite1 first = FakePool::Suite(), second = FakePool::Suite();
  std::vector<std::atomic<int>> hits(50);
  FakePool::failAfterJobs = -1;
  FakePool::threads = 3;
  RunJobs(RowRunner{&ParallelRows, &first}, 50, CountBlock{&hits}, &CountJob);
  EXPECT_EQ(HostThreadsSeen(&first), 3);
  EXPECT_EQ(HostThreadsSeen(&second), 0);
  EXPECT_EQ(HostThreadsSeen(nullptr), 0);

  FakePool::threads = 5;
  RunJobs(RowRunner{&ParallelRows, &second}, 50, CountBlock{&hits}, &CountJob);
  EXPECT_EQ(HostThreadsSeen(&second), 5);
  EXPECT_EQ(HostThreadsSeen(&first), 0);

  // A host call that fails leaves the count as it was.
  FakePool::threads = 2;
  FakePool::failAfterJobs = 0;
  RunJobs(RowRunner{&ParallelRows, &first}, 50, CountBlock{&hits}, &CountJob);
  EXPECT_EQ(HostThreadsSeen(&first), 0);
  EXPECT_EQ(HostThreadsSeen(&second), 5);
  FakePool::failAfterJobs = -1;
  FakePool::threads = 4;
  for (const std::atomic<int>& h : hits) EXPECT_EQ(h.load(), 3);
}

}  // namespace
}  // namespace lustrovia
