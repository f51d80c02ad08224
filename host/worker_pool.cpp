// The worker threads behind iterate_generic. Each thread has its own queue so that "once per
// processor" really calls the routine once on every thread; the calling thread waits until
// every call it asked for has finished.
#include <condition_variable>
#include <deque>
#include <shared_mutex>
#include <thread>

#include "host/host_internal.h"
#include "host/minimal_host.h"

namespace lustrovia::host {

namespace {

// The calls of one Run, on the caller's stack until they have all finished.
struct Batch {
  void* refcon;
  PF_IterateGenericFunc fn;
  CommandContext* context;
  A_long iterations;
  std::mutex mutex;
  std::condition_variable done;
  int32_t remaining = 0;
  PF_Err firstError = PF_Err_NONE;
};

struct Task {
  Batch* batch;
  A_long i;
};

thread_local const void* tPoolOfThread = nullptr;

}  // namespace

struct WorkerPool::Impl {
  struct Lane {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Task> tasks;
    bool stop = false;
    std::thread thread;
  };
  std::shared_mutex configMutex;  // shared by Run, exclusive while the threads change
  std::vector<std::unique_ptr<Lane>> lanes;
  std::mutex failMutex;
  int32_t failCalls = -1;  // < 0: no failure staged
  PF_Err failError = PF_Err_NONE;
  int32_t failNth = 0;
  int32_t runsSinceStaged = 0;
  std::atomic<int64_t> runs{0};
  std::atomic<int64_t> calls{0};
  std::atomic<int64_t> exceptions{0};

  void Start(int32_t count) {
    for (int32_t t = 0; t < count; ++t) {
      auto lane = std::make_unique<Lane>();
      Lane* raw = lane.get();
      lane->thread = std::thread([this, raw, t, count] { Loop(*raw, t, count); });
      lanes.push_back(std::move(lane));
    }
  }

  void Stop() {
    for (auto& lane : lanes) {
      {
        std::lock_guard lock(lane->mutex);
        lane->stop = true;
      }
      lane->ready.notify_one();
    }
    for (auto& lane : lanes) lane->thread.join();
    lanes.clear();
  }

  void Loop(Lane& lane, int32_t threadIndex, int32_t threadCount) {
    tPoolOfThread = this;
    for (;;) {
      Task task;
      {
        std::unique_lock lock(lane.mutex);
        lane.ready.wait(lock, [&] { return lane.stop || !lane.tasks.empty(); });
        if (lane.tasks.empty()) return;
        task = lane.tasks.front();
        lane.tasks.pop_front();
      }
      Batch& batch = *task.batch;
      PF_Err err;
      {
        EffectScope scope(batch.context, true);
        // A routine that lets an exception out must not take the host's thread down with it:
        // the call fails and the exception is counted.
        try {
          err = batch.iterations < 0
                    ? batch.fn(batch.refcon, threadIndex, threadIndex, threadCount)
                    : batch.fn(batch.refcon, threadIndex, task.i, batch.iterations);
        } catch (...) {
          err = PF_Err_INTERNAL_STRUCT_DAMAGED;
          exceptions.fetch_add(1);
        }
      }
      calls.fetch_add(1);
      std::lock_guard lock(batch.mutex);
      if (err != PF_Err_NONE && batch.firstError == PF_Err_NONE) batch.firstError = err;
      if (--batch.remaining == 0) batch.done.notify_all();
    }
  }
};

WorkerPool::WorkerPool(int32_t threads) : impl_(std::make_unique<Impl>()) {
  SetThreadCount(threads);
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(impl_->configMutex);
  impl_->Stop();
}

void WorkerPool::SetThreadCount(int32_t threads) {
  if (threads <= 0) threads = static_cast<int32_t>(std::thread::hardware_concurrency());
  if (threads <= 0) threads = 1;
  std::unique_lock lock(impl_->configMutex);
  impl_->Stop();
  impl_->Start(threads);
}

int32_t WorkerPool::ThreadCount() const {
  std::shared_lock lock(impl_->configMutex);
  return static_cast<int32_t>(impl_->lanes.size());
}

void WorkerPool::FailAfter(int32_t callsBeforeError, PF_Err error, int32_t nth) {
  std::lock_guard lock(impl_->failMutex);
  impl_->failCalls = callsBeforeError < 0 ? 0 : callsBeforeError;
  impl_->failError = error;
  impl_->failNth = nth;
  impl_->runsSinceStaged = 0;
}

void WorkerPool::ClearFailure() {
  std::lock_guard lock(impl_->failMutex);
  impl_->failCalls = -1;
}

int64_t WorkerPool::RunCount() const { return impl_->runs.load(); }
int64_t WorkerPool::CallCount() const { return impl_->calls.load(); }
int64_t WorkerPool::ExceptionCount() const { return impl_->exceptions.load(); }

PF_Err WorkerPool::Run(A_long iterations, void* refcon, PF_IterateGenericFunc fn,
                       CommandContext* context) {
  if (!fn) return PF_Err_BAD_CALLBACK_PARAM;
  impl_->runs.fetch_add(1);

  int32_t limit = -1;
  PF_Err stagedError = PF_Err_NONE;
  {
    std::lock_guard lock(impl_->failMutex);
    if (impl_->failCalls >= 0) {
      ++impl_->runsSinceStaged;
      if (impl_->failNth == 0 || impl_->failNth == impl_->runsSinceStaged) {
        limit = impl_->failCalls;
        stagedError = impl_->failError;
      }
    }
  }

  // A routine that asks for more work from one of the pool's own threads runs it inline:
  // waiting for the other threads there could wait for ever.
  if (tPoolOfThread == impl_.get()) {
    PF_Err first = PF_Err_NONE;
    const A_long total = iterations < 0 ? 1 : iterations;
    for (A_long i = 0; i < total && (limit < 0 || i < limit); ++i) {
      const PF_Err err = iterations < 0 ? fn(refcon, 0, 0, 1) : fn(refcon, 0, i, iterations);
      impl_->calls.fetch_add(1);
      if (err != PF_Err_NONE && first == PF_Err_NONE) first = err;
    }
    return stagedError != PF_Err_NONE ? stagedError : first;
  }

  std::shared_lock config(impl_->configMutex);
  const int32_t threads = static_cast<int32_t>(impl_->lanes.size());
  Batch batch{refcon, fn, context, iterations, {}, {}, 0, PF_Err_NONE};
  A_long total = iterations < 0 ? threads : iterations;
  if (limit >= 0 && limit < total) total = limit;
  batch.remaining = total;
  for (A_long i = 0; i < total; ++i) {
    Impl::Lane& lane = *impl_->lanes[static_cast<size_t>(i % threads)];
    {
      HostScope host;
      std::lock_guard lock(lane.mutex);
      lane.tasks.push_back(Task{&batch, i});
    }
    lane.ready.notify_one();
  }
  std::unique_lock lock(batch.mutex);
  batch.done.wait(lock, [&] { return batch.remaining == 0; });
  return stagedError != PF_Err_NONE ? stagedError : batch.firstError;
}

}  // namespace lustrovia::host
