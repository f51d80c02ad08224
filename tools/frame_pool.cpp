#include "tools/frame_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace lustrovia::cli {

void RunFramePool(int64_t count, int workers, const std::function<void(int64_t)>& job) {
  std::atomic<int64_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;  // guards failure
  std::exception_ptr failure;
  auto worker = [&] {
    while (!stop.load()) {
      const int64_t k = next.fetch_add(1);
      if (k >= count) return;
      try {
        job(k);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
    }
  };
  const int threads = static_cast<int>(std::clamp<int64_t>(count, 1, std::max(workers, 1)));
  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(threads - 1));
  try {
    for (int i = 1; i < threads; ++i) pool.emplace_back(worker);
  } catch (const std::system_error&) {
    // No thread to be had (no memory for its stack, or the process's limit): the workers
    // already started and this thread do all the jobs.
  }
  worker();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace lustrovia::cli
