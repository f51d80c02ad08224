// A small pool: each set of jobs is one generation; the workers wait for a new generation, run
// their share and report back. iterate_generic returns when every share has finished.
#include "web/engine/row_threads.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lustrovia::web {
namespace {

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable done;
  std::vector<std::thread> workers;
  int64_t generation = 0;
  int32_t pending = 0;
  bool stopping = false;

  // The current set: shares 0..iterations-1 (one per thread when asked once per processor).
  A_long iterations = 0;
  void* refcon = nullptr;
  PF_IterateGenericFunc fn = nullptr;
  std::atomic<A_long> next{0};
  std::atomic<PF_Err> error{PF_Err_NONE};

  // Stops and joins the workers, also when the program ends with the pool running.
  ~Pool() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : workers) t.join();
  }
};

std::unique_ptr<Pool> pool;
int32_t threadCount = 1;

// Claims shares until none is left; the first error is kept.
void RunShares(Pool& p, A_long threadIndex) {
  const bool perThread = p.iterations == PF_Iterations_ONCE_PER_PROCESSOR;
  const A_long total = perThread ? threadCount : p.iterations;
  for (A_long i = p.next.fetch_add(1); i < total; i = p.next.fetch_add(1)) {
    const PF_Err err = perThread ? p.fn(p.refcon, threadIndex, i, total)
                                 : p.fn(p.refcon, threadIndex, i, p.iterations);
    PF_Err none = PF_Err_NONE;
    if (err != PF_Err_NONE) p.error.compare_exchange_strong(none, err);
    if (perThread) break;  // one share per thread
  }
}

void WorkerLoop(Pool& p, A_long threadIndex) {
  int64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(p.mutex);
      p.wake.wait(lock, [&] { return p.stopping || p.generation != seen; });
      if (p.stopping) return;
      seen = p.generation;
    }
    RunShares(p, threadIndex);
    std::lock_guard lock(p.mutex);
    if (--p.pending == 0) p.done.notify_one();
  }
}

PF_Err IterateGeneric(A_long iterations, void* refcon, PF_IterateGenericFunc fn) {
  if (!pool || !fn) return PF_Err_BAD_CALLBACK_PARAM;
  Pool& p = *pool;
  {
    std::lock_guard lock(p.mutex);
    p.iterations = iterations;
    p.refcon = refcon;
    p.fn = fn;
    p.next.store(0);
    p.error.store(PF_Err_NONE);
    p.pending = static_cast<int32_t>(p.workers.size());
    ++p.generation;
  }
  p.wake.notify_all();
  RunShares(p, 0);
  std::unique_lock lock(p.mutex);
  p.done.wait(lock, [&] { return p.pending == 0; });
  return p.error.load();
}

const PF_Iterate8Suite1 kSuite{nullptr, nullptr, nullptr, nullptr, &IterateGeneric};

}  // namespace

const PF_Iterate8Suite1* StartRowThreads(int32_t threads) {
  pool.reset();
  threadCount = 1;
  if (threads < 2) return nullptr;
  pool = std::make_unique<Pool>();
  threadCount = threads;
  for (int32_t i = 1; i < threads; ++i)
    pool->workers.emplace_back([p = pool.get(), i] { WorkerLoop(*p, i); });
  return &kSuite;
}

int32_t RowThreadCount() { return threadCount; }

}  // namespace lustrovia::web
