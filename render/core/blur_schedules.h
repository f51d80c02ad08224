// Internal to the blurs (gaussian_blur.h is their public face): the two ways a blur's box passes
// run on the host's threads. As one wave (blur_wave.cpp), every box's column blocks a job of
// their own, each box flowing into the next; or in strips of rows (blur_strips.cpp), each strip
// taking every blur of a sequence through its own rows. Both give the bytes of the passes run
// one after another. Also the progress counters and the short wait they share.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "render/core/gaussian_blur.h"
#include "render/core/parallel_rows.h"

namespace lustrovia::blur_internal {

// Rows one job has finished, published to the jobs that wait for them; a cache line of its own.
struct alignas(64) RowsDone {
  std::atomic<int32_t> rows{0};
};

// Waiting is short (another thread is part-way through the stretch it needs): a few pauses,
// then the time slice goes back to the system so that a busy machine can run that thread.
inline void WaitABit(int32_t& spins) {
  if (++spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  } else {
    std::this_thread::yield();
  }
}

inline void WaitFor(const RowsDone& done, int32_t at_least) {
  int32_t spins = 0;
  while (done.rows.load(std::memory_order_acquire) < at_least) WaitABit(spins);
}

// The blur's boxes of radius > 0 from `from` to `to` through the scratch plane (width x height
// floats), on the runner, as one set of jobs; the sink takes the last box's rows.
void BlurAsOneWave(const float* from, float* to, int32_t width, int32_t height,
                   const BoxRadii& radii, float* scratch, const RowRunner& runner,
                   const BlurSink& sink);

// One blur of a sequence run in strips.
struct StripStep {
  const float* from;
  float* to;
  int32_t radii[3];
  int32_t count;  // boxes of radius > 0; 0 hands the source itself to the sink
  BlurSink sink;
  int32_t edgeSet;  // which copy of the rows above each strip the blur reads
};

// The strip step of a blur of the given sigma (edgeSet 0).
StripStep StepOf(const float* from, float* to, float sigma, const BlurSink& sink);

// The blurs in strips, when the host has threads to spare and the plane is tall enough for the
// widest blur's reach; false (nothing done) otherwise. The strips' windows take the caller's
// scratch plane for as many strips as it holds, and a buffer of their own for the rest; without
// a scratch plane (null) the buffer takes every strip's windows, only the floats they use, for
// the same strips.
bool BlurInStrips(const StripStep* steps, int32_t count, int32_t width, int32_t height,
                  float* scratch, const RowRunner& runner);

}  // namespace lustrovia::blur_internal
