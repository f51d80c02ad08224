// The wave schedule: all box passes of one blur as a single set of jobs on the host's threads,
// each box flowing into the next without waiting for the whole plane. Job (k, c) runs the
// vertical sums of box k down column block c, a stretch of rows at a time. The horizontal pass of
// box k is done in bands of eight rows by whichever job first needs a band that nobody has started;
// a band of box k waits until box k - 1 has finished, in every column block, the rows it reads and
// the scratch rows it overwrites. Each row and column takes exactly the additions it takes in the
// separate passes, so the result is the same bytes.
//
// Nothing waits on a job that has not started: jobs are claimed in index order, so every
// column block of box k - 1 is running or done before any of box k starts, and a band is only
// waited on once some running job has taken it. With one thread, or a host that gives up
// part-way and leaves the rest to the calling thread, the jobs simply run one after another.
#include <algorithm>
#include <atomic>
#include <memory>

#include "render/core/blur_schedules.h"
#include "render/core/box_passes.h"

namespace lustrovia::blur_internal {
namespace {

struct BoxWave {
  BoxPass across;  // the horizontal pass: input rows to scratch
  BoxPass down;    // the vertical pass: scratch to the output
  alignas(64) std::atomic<int32_t> nextBand{0};
  std::unique_ptr<std::atomic<uint8_t>[]> bandDone;
  std::unique_ptr<RowsDone[]> rowsDone;  // per column block: output rows written
};

struct BlurWave {
  BoxWave* boxes;
  int32_t count;
  int32_t blocks;
  int32_t bands;
  BlurSink sink;  // takes the last box's rows
};

// Takes the next band of box k that nobody has started and runs it; false when there is none.
bool RunNextBand(const BlurWave& w, int32_t k) {
  BoxWave& box = w.boxes[k];
  if (box.nextBand.load(std::memory_order_relaxed) >= w.bands) return false;
  const int32_t band = box.nextBand.fetch_add(1, std::memory_order_relaxed);
  if (band >= w.bands) return false;
  if (k > 0) {
    // The band reads rows y0 .. y1 - 1 of the previous box's output and overwrites the same
    // scratch rows, which that box's sums leave r rows after writing them.
    const BoxWave& before = w.boxes[k - 1];
    const int32_t height = before.down.height;
    const int32_t y1 = std::min((band + 1) * kRowsPerJob, height);
    const int32_t need = static_cast<int32_t>(
        std::min<int64_t>(height, static_cast<int64_t>(y1) + before.down.radius));
    for (int32_t c = 0; c < w.blocks; ++c) {
      int32_t spins = 0;
      while (before.rowsDone[c].rows.load(std::memory_order_acquire) < need) WaitABit(spins);
    }
  }
  HorizontalBoxRows(box.across, band);
  box.bandDone[band].store(1, std::memory_order_release);
  return true;
}

void WaveJob(const BlurWave& w, int32_t index) {
  const int32_t k = index / w.blocks, block = index % w.blocks;
  BoxWave& box = w.boxes[k];
  const int64_t n = box.down.height, r = box.down.radius;
  alignas(16) float held[kColumnsPerJob];
  int64_t ready = 0;  // rows 0 .. ready - 1 of the scratch hold this box's horizontal pass
  for (int64_t j0 = 0; j0 < n; j0 += kRowsPerJob) {
    const int64_t j1 = std::min<int64_t>(j0 + kRowsPerJob, n);
    // Row j of the output adds scratch row j + r + 1.
    const int64_t needed = std::min<int64_t>(n, j1 + r + 1);
    while (ready < needed) {
      const int32_t band = static_cast<int32_t>(ready / kRowsPerJob);
      int32_t spins = 0;
      while (!box.bandDone[band].load(std::memory_order_acquire)) {
        if (!RunNextBand(w, k)) WaitABit(spins);
      }
      ready = std::min<int64_t>(n, static_cast<int64_t>(band + 1) * kRowsPerJob);
    }
    VerticalBlockRows(box.down, block, held, j0, j1);
    if (w.sink.take && k + 1 == w.count) {
      const int32_t x0 = block * kColumnsPerJob;
      const int32_t count = std::min(kColumnsPerJob, box.down.width - x0);
      for (int64_t j = j0; j < j1; ++j) {
        w.sink.take(w.sink.context, box.down.out + static_cast<size_t>(j) * box.down.width + x0,
                    static_cast<int32_t>(j), x0, count);
      }
    }
    box.rowsDone[block].rows.store(static_cast<int32_t>(j1), std::memory_order_release);
  }
}

}  // namespace

void BlurAsOneWave(const float* from, float* to, int32_t width, int32_t height,
                   const BoxRadii& radii, float* scratch, const RowRunner& runner,
                   const BlurSink& sink) {
  BoxWave boxes[3];
  BlurWave wave{boxes, 0, ColumnBlocks(width), RowJobs(height), sink};
  for (int32_t i = 0; i < 3; ++i) {
    if (radii.r[i] <= 0) continue;
    BoxWave& box = boxes[wave.count];
    box.across = BoxPass{wave.count == 0 ? from : to, scratch, width, height, radii.r[i]};
    box.down = BoxPass{scratch, to, width, height, radii.r[i]};
    box.bandDone = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(wave.bands));
    box.rowsDone = std::make_unique<RowsDone[]>(static_cast<size_t>(wave.blocks));
    ++wave.count;
  }
  RunJobs(runner, wave.count * wave.blocks, wave, &WaveJob);
}

}  // namespace lustrovia::blur_internal
