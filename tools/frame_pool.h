// Frames rendered several at once: a fixed number of workers, the calling thread among them,
// each taking the next frame number until none is left.
#pragma once

#include <cstdint>
#include <functional>

namespace lustrovia::cli {

// Runs job(k) for every k in [0, count) on min(workers, count) threads (at least the calling
// one). The first exception stops the workers from taking further frames; it is rethrown once
// every worker has finished the frame it holds. When the system gives no more threads, the
// ones it gave do all the jobs.
void RunFramePool(int64_t count, int workers, const std::function<void(int64_t)>& job);

}  // namespace lustrovia::cli
