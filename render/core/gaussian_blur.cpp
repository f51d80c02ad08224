#include "render/core/gaussian_blur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace lustrovia {
namespace {

constexpr int32_t kColumnsPerJob = 64;
// Radii beyond this exceed any image; the cap keeps the integer arithmetic in range.
constexpr float kWidestBox = 1073741823.0f;

// One box pass from in to out. Each side may hold only some rows of the plane: in holds rows
// inFirst .. inEnd - 1 (in points at row inFirst), out rows outFirst .. outEnd - 1.
struct BoxPass {
  const float* in;
  float* out;
  int32_t width;
  int32_t height;
  int32_t radius;
  int32_t inFirst = 0;
  int32_t inEnd = INT32_MAX;
  int32_t outFirst = 0;
  int32_t outEnd = INT32_MAX;

  const float* InRow(int64_t y) const {
    return in + static_cast<size_t>(y - inFirst) * static_cast<size_t>(width);
  }
  float* OutRow(int64_t y) const {
    return out + static_cast<size_t>(y - outFirst) * static_cast<size_t>(width);
  }
};

// Rows of one horizontal job. Each row keeps its own running sum, a serial chain of additions;
// stepping several rows together lets those chains overlap: two groups of four rows, each
// group's four sums in one register.
constexpr int32_t kRowsPerGroup = 4;
constexpr int32_t kRowsPerJob = 2 * kRowsPerGroup;

// Four adjacent floats; the vertical pass keeps four columns' running sums in one, and the
// horizontal pass four rows' sums. Each lane is an ordinary single-precision sum, so the result
// is the same as one row or column at a time.
using Lanes = float __attribute__((vector_size(16)));

inline Lanes LoadLanes(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void StoreLanes(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// Rows r0..r3 of a 4 x 4 block in, its columns out (and back: the transpose is its own inverse).
inline void Transpose(Lanes& r0, Lanes& r1, Lanes& r2, Lanes& r3) {
  const Lanes t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
  const Lanes t1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
  const Lanes t2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
  const Lanes t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
  r0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  r1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  r2 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  r3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Steps j .. j + 3 of four rows whose sums s holds, where every step adds in[j + r + 1 ..] and
// takes away in[j - r ..]: the values read and written through 4 x 4 transposes. Spelled out
// register by register: written with arrays and loops, the compiler keeps the blocks in memory
// and the pass runs half as fast.
[[gnu::always_inline]] inline void FourStepsOfFourRows(const float* const* in, float* const* out,
                                                       int64_t j, int64_t r, Lanes& s,
                                                       Lanes scales) {
  Lanes e0 = LoadLanes(in[0] + j + r + 1), e1 = LoadLanes(in[1] + j + r + 1),
        e2 = LoadLanes(in[2] + j + r + 1), e3 = LoadLanes(in[3] + j + r + 1);
  Lanes l0 = LoadLanes(in[0] + j - r), l1 = LoadLanes(in[1] + j - r), l2 = LoadLanes(in[2] + j - r),
        l3 = LoadLanes(in[3] + j - r);
  Transpose(e0, e1, e2, e3);
  Transpose(l0, l1, l2, l3);
  Lanes o0 = s * scales;
  s = s + e0;
  s = s - l0;
  Lanes o1 = s * scales;
  s = s + e1;
  s = s - l1;
  Lanes o2 = s * scales;
  s = s + e2;
  s = s - l2;
  Lanes o3 = s * scales;
  s = s + e3;
  s = s - l3;
  Transpose(o0, o1, o2, o3);
  StoreLanes(out[0] + j, o0);
  StoreLanes(out[1] + j, o1);
  StoreLanes(out[2] + j, o2);
  StoreLanes(out[3] + j, o3);
}

// kGroups groups of four rows stepped together (in[k] to out[k]): out[x] = sum of in[x - r ..
// x + r] inside the row, divided by 2r + 1. Every row's sum takes its additions and
// subtractions in the same order as a row on its own. Where a value both enters and leaves at
// every step, each group's four sums share one register, and the groups' chains overlap.
template <int32_t kGroups>
void BoxRowGroups(const float* const* in, float* const* out, int64_t n, int64_t r) {
  constexpr int32_t kRows = kGroups * kRowsPerGroup;
  const float scale = 1.0f / static_cast<float>(2 * r + 1);
  float sum[kRows] = {};
  const int64_t first = std::min<int64_t>(r, n - 1);
  for (int32_t k = 0; k < kRows; ++k)
    for (int64_t i = 0; i <= first; ++i) sum[k] += in[k][i];
  // One step j of every row, the sums in registers.
  auto step = [&](int64_t j) {
#pragma GCC unroll 8
    for (int32_t k = 0; k < kRows; ++k) out[k][j] = sum[k] * scale;
    if (j + r + 1 < n) {
#pragma GCC unroll 8
      for (int32_t k = 0; k < kRows; ++k) sum[k] += in[k][j + r + 1];
    }
    if (j - r >= 0) {
#pragma GCC unroll 8
      for (int32_t k = 0; k < kRows; ++k) sum[k] -= in[k][j - r];
    }
  };
  int64_t j = 0;
  for (; j < std::min<int64_t>(r, n); ++j) step(j);
  if (j + 3 + r + 1 < n) {
    const Lanes scales = {scale, scale, scale, scale};
    Lanes s0 = {sum[0], sum[1], sum[2], sum[3]};
    if constexpr (kGroups == 1) {
      for (; j + 3 + r + 1 < n; j += 4) FourStepsOfFourRows(in, out, j, r, s0, scales);
    } else {
      static_assert(kGroups == 2);
      Lanes s1 = {sum[4], sum[5], sum[6], sum[7]};
      for (; j + 3 + r + 1 < n; j += 4) {
        FourStepsOfFourRows(in, out, j, r, s0, scales);
        FourStepsOfFourRows(in + kRowsPerGroup, out + kRowsPerGroup, j, r, s1, scales);
      }
      for (int32_t k = 0; k < kRowsPerGroup; ++k) sum[kRowsPerGroup + k] = s1[k];
    }
    for (int32_t k = 0; k < kRowsPerGroup; ++k) sum[k] = s0[k];
  }
  for (; j < n; ++j) step(j);
}

// One row on its own (the plain form).
void BoxOneRow(const float* in, float* out, int64_t n, int64_t r) {
  const float scale = 1.0f / static_cast<float>(2 * r + 1);
  float sum = 0.0f;
  const int64_t first = std::min<int64_t>(r, n - 1);
  for (int64_t i = 0; i <= first; ++i) sum += in[i];
  for (int64_t j = 0; j < n; ++j) {
    out[j] = sum * scale;
    if (j + r + 1 < n) sum += in[j + r + 1];
    if (j - r >= 0) sum -= in[j - r];
  }
}

// Rows y0 .. y1 - 1 from rowIn(y) to rowOut(y): eight together while there are eight, then
// four together if there are four, and the rest one by one.
template <class In, class Out>
void BoxRowsBetween(In rowIn, Out rowOut, int64_t y0, int64_t y1, int64_t n, int64_t r) {
  int64_t y = y0;
  while (y < y1) {
    const int64_t rows = y + kRowsPerJob <= y1     ? kRowsPerJob
                         : y + kRowsPerGroup <= y1 ? kRowsPerGroup
                                                   : 1;
    if (rows == 1) {
      BoxOneRow(rowIn(y), rowOut(y), n, r);
    } else {
      const float* in[kRowsPerJob];
      float* out[kRowsPerJob];
      for (int32_t k = 0; k < rows; ++k) {
        in[k] = rowIn(y + k);
        out[k] = rowOut(y + k);
      }
      if (rows == kRowsPerJob) {
        BoxRowGroups<2>(in, out, n, r);
      } else {
        BoxRowGroups<1>(in, out, n, r);
      }
    }
    y += rows;
  }
}

// Rows 8j .. 8j + 7 of the plane.
void HorizontalBoxRows(const BoxPass& p, int32_t job) {
  const int64_t y0 = static_cast<int64_t>(job) * kRowsPerJob;
  BoxRowsBetween([&](int64_t y) { return p.InRow(y); }, [&](int64_t y) { return p.OutRow(y); }, y0,
                 std::min<int64_t>(y0 + kRowsPerJob, p.height), p.width, p.radius);
}

// Rows j0 .. j1 - 1 of a full block of 64 columns from x0, walking down with 16 x 4 running
// sums that sit in `held` between stretches of rows; j0 == 0 starts them from the rows 0 .. r.
void VerticalBoxFullBlock(const BoxPass& p, int32_t x0, float scale, float* held, int64_t j0,
                          int64_t j1) {
  constexpr int32_t kLanes = kColumnsPerJob / 4;
  const int64_t n = p.height, r = p.radius;
  Lanes sums[kLanes];
  const Lanes scales = {scale, scale, scale, scale};
  if (j0 > 0) {
    for (int32_t v = 0; v < kLanes; ++v) sums[v] = LoadLanes(held + 4 * v);
  } else {
    for (Lanes& s : sums) s = Lanes{0.0f, 0.0f, 0.0f, 0.0f};
    const int64_t first = std::min<int64_t>(r, n - 1);
    for (int64_t i = 0; i <= first; ++i) {
      const float* row = p.InRow(i) + x0;
      for (int32_t v = 0; v < kLanes; ++v) sums[v] += LoadLanes(row + 4 * v);
    }
  }
  // Rows lie a whole image row apart, too far for the hardware to see the pattern: the block's
  // next rows are fetched ahead of their use.
  constexpr int64_t kAhead = 12;
  const int64_t inEnd = std::min<int64_t>(n, p.inEnd);
  const int64_t outLast = std::min<int64_t>(n, p.outEnd) - 1;
  for (int64_t j = j0; j < j1; ++j) {
    if (j + r + 1 + kAhead < inEnd) {
      const float* ahead = p.InRow(j + r + 1 + kAhead) + x0;
      const float* written = p.OutRow(std::min(j + kAhead, outLast)) + x0;
      for (int32_t line = 0; line < kColumnsPerJob; line += 16) {
        __builtin_prefetch(ahead + line, 0);
        __builtin_prefetch(written + line, 1);
      }
    }
    float* o = p.OutRow(j) + x0;
#pragma GCC unroll 16
    for (int32_t v = 0; v < kLanes; ++v) StoreLanes(o + 4 * v, sums[v] * scales);
    if (j + r + 1 < n) {
      const float* row = p.InRow(j + r + 1) + x0;
#pragma GCC unroll 16
      for (int32_t v = 0; v < kLanes; ++v) sums[v] += LoadLanes(row + 4 * v);
    }
    if (j - r >= 0) {
      const float* row = p.InRow(j - r) + x0;
#pragma GCC unroll 16
      for (int32_t v = 0; v < kLanes; ++v) sums[v] -= LoadLanes(row + 4 * v);
    }
  }
  for (int32_t v = 0; v < kLanes; ++v) StoreLanes(held + 4 * v, sums[v]);
}

// Rows j0 .. j1 - 1 of up to 64 adjacent columns with one running sum each, walking down; the
// sums sit in `held` (64 floats) between stretches, and j0 == 0 starts them.
void VerticalBlockRows(const BoxPass& p, int32_t block, float* held, int64_t j0, int64_t j1) {
  const int32_t x0 = block * kColumnsPerJob;
  const int32_t columns = std::min(kColumnsPerJob, p.width - x0);
  const int64_t n = p.height;
  const int64_t r = p.radius;
  const float scale = 1.0f / static_cast<float>(2 * r + 1);
  if (columns == kColumnsPerJob) {
    VerticalBoxFullBlock(p, x0, scale, held, j0, j1);
    return;
  }
  float* sums = held;
  if (j0 == 0) {
    std::fill(sums, sums + columns, 0.0f);
    const int64_t first = std::min<int64_t>(r, n - 1);
    for (int64_t i = 0; i <= first; ++i) {
      const float* in = p.InRow(i) + x0;
      for (int32_t c = 0; c < columns; ++c) sums[c] += in[c];
    }
  }
  for (int64_t j = j0; j < j1; ++j) {
    float* out = p.OutRow(j) + x0;
    for (int32_t c = 0; c < columns; ++c) out[c] = sums[c] * scale;
    if (j + r + 1 < n) {
      const float* in = p.InRow(j + r + 1) + x0;
      for (int32_t c = 0; c < columns; ++c) sums[c] += in[c];
    }
    if (j - r >= 0) {
      const float* in = p.InRow(j - r) + x0;
      for (int32_t c = 0; c < columns; ++c) sums[c] -= in[c];
    }
  }
}

// Up to 64 adjacent columns, the whole way down.
void VerticalBoxBlock(const BoxPass& p, int32_t job) {
  alignas(16) float held[kColumnsPerJob];
  VerticalBlockRows(p, job, held, 0, p.height);
}

// sums[c] += row[c] for every column, four abreast.
void AddRow(float* __restrict sums, const float* __restrict row, int64_t n) {
  int64_t c = 0;
  for (; c + 4 <= n; c += 4) StoreLanes(sums + c, LoadLanes(sums + c) + LoadLanes(row + c));
  for (; c < n; ++c) sums[c] += row[c];
}

// One step j of the vertical sums for every column: out = sums x scale, then + entering
// (when kAdd) and - leaving (when kSub), in that order, four columns abreast.
template <bool kAdd, bool kSub>
void VerticalStep(float* __restrict out, float* __restrict sums, const float* entering,
                  const float* leaving, int64_t n, float scale) {
  const Lanes scales = {scale, scale, scale, scale};
  int64_t c = 0;
  for (; c + 4 <= n; c += 4) {
    Lanes v = LoadLanes(sums + c);
    StoreLanes(out + c, v * scales);
    if (kAdd) v += LoadLanes(entering + c);
    if (kSub) v -= LoadLanes(leaving + c);
    StoreLanes(sums + c, v);
  }
  for (; c < n; ++c) {
    float v = sums[c];
    out[c] = v * scale;
    if (kAdd) v += entering[c];
    if (kSub) v -= leaving[c];
    sums[c] = v;
  }
}

// One box pass, horizontal then vertical, on the calling thread: rows take their horizontal
// pass, eight at a time, just before the vertical sums first need them, into a ring of rows that
// stays in the cache instead of a whole intermediate plane. Every column's running sum takes
// the same rows in the same order as VerticalBoxBlock, so the result is the same. in may be
// out: row j is written after the rows above j + r + 8 have been read. ring holds
// RingRows(r, h) rows and sums one row.
int64_t RingRows(int64_t r, int64_t h) { return std::min<int64_t>(2 * r + 1 + kRowsPerJob, h); }

void FusedBoxPass(const float* in, float* out, int64_t w, int64_t h, int64_t r, float* ring,
                  float* sums, const BlurSink& sink) {
  const int64_t rows = RingRows(r, h);
  const float scale = 1.0f / static_cast<float>(2 * r + 1);
  auto slot = [&](int64_t y) { return ring + static_cast<size_t>(y % rows) * w; };
  int64_t ready = 0;  // rows 0 .. ready - 1 have had their horizontal pass
  auto across = [&](int64_t y) {
    while (ready <= y) {
      const int64_t end = std::min(ready + kRowsPerJob, h);
      BoxRowsBetween([&](int64_t i) { return in + static_cast<size_t>(i) * w; }, slot, ready, end,
                     w, r);
      ready = end;
    }
    return slot(y);
  };
  std::fill(sums, sums + w, 0.0f);
  const int64_t first = std::min<int64_t>(r, h - 1);
  for (int64_t i = 0; i <= first; ++i) AddRow(sums, across(i), w);
  for (int64_t j = 0; j < h; ++j) {
    float* o = out + static_cast<size_t>(j) * w;
    const bool enters = j + r + 1 < h, leaves = j - r >= 0;
    const float* entering = enters ? across(j + r + 1) : nullptr;
    const float* leaving = leaves ? slot(j - r) : nullptr;
    if (enters && leaves) {
      VerticalStep<true, true>(o, sums, entering, leaving, w, scale);
    } else if (enters) {
      VerticalStep<true, false>(o, sums, entering, leaving, w, scale);
    } else if (leaves) {
      VerticalStep<false, true>(o, sums, entering, leaving, w, scale);
    } else {
      VerticalStep<false, false>(o, sums, entering, leaving, w, scale);
    }
    if (sink.take) sink.take(sink.context, o, static_cast<int32_t>(j), 0, static_cast<int32_t>(w));
  }
}

int32_t RowJobs(int32_t height) { return (height + kRowsPerJob - 1) / kRowsPerJob; }

// All box passes of one blur as a single set of jobs on the host's threads, each box flowing
// into the next without waiting for the whole plane. Job (k, c) runs the vertical sums of box k
// down column block c, a stretch of rows at a time. The horizontal pass of box k is done in
// bands of eight rows by whichever job first needs a band that nobody has started; a band of
// box k waits until box k - 1 has finished, in every column block, the rows it reads and the
// scratch rows it overwrites. Each row and column takes exactly the additions it takes in the
// separate passes, so the result is the same bytes.
//
// Nothing waits on a job that has not started: jobs are claimed in index order, so every
// column block of box k - 1 is running or done before any of box k starts, and a band is only
// waited on once some running job has taken it. With one thread, or a host that gives up
// part-way and leaves the rest to the calling thread, the jobs simply run one after another.
struct alignas(64) RowsDone {
  std::atomic<int32_t> rows{0};
};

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

// The blur's boxes of radius > 0 from `from` to `to` through the scratch plane, on the runner.
void BlurAsOneWave(const float* from, float* to, int32_t width, int32_t height,
                   const BoxRadii& radii, float* scratch, const RowRunner& runner,
                   const BlurSink& sink) {
  BoxWave boxes[3];
  BlurWave wave{boxes, 0, (width + kColumnsPerJob - 1) / kColumnsPerJob, RowJobs(height), sink};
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

// Blurs in strips of rows on the host's threads, each strip taking every blur of a sequence,
// and every box of a blur, through its own rows. Strip t owns output rows a .. b - 1. Box k's
// vertical sums cross from strip to strip: strip t - 1 stores them, column block by column
// block, at the first row strip t walks for box k, and strip t picks them up there, so every
// column takes the same additions in the same order as one walk down the whole plane. The rows
// a strip needs beyond its own (up to the boxes' radii above and below) it works out itself,
// in two windows of its own: the horizontal results of the current box, and the vertical
// results of the box before. Only the last box writes the destination, and only the strip's
// own rows.
//
// A strip waits only for strips before it, which are running or done because jobs are claimed
// in index order, so any number of threads gets through the strips. The destination may be the
// source, and a sink may write back into the source (the bloom does), so the input rows just
// above strip t + 1 are copied by strip t before anything can write over them: at the start of
// each blur whose source differs from the blur before.
struct StripStep {
  const float* from;
  float* to;
  int32_t radii[3];
  int32_t count;  // boxes of radius > 0; 0 hands the source itself to the sink
  BlurSink sink;
  int32_t edgeSet;  // which copy of the rows above each strip the blur reads
};

struct StripBlur {
  const StripStep* steps;
  int32_t stepCount;
  int32_t width, height;
  int32_t strips, stripRows, blocks, reach;  // reach: the widest blur's sum of radii
  int64_t windowRows;
  float* scratch;  // the first inScratch strips' windows, two of windowRows rows each
  int32_t inScratch;
  float* windows;           // the other strips' windows
  float* carried;           // per blur, strip and box, the sums of every column at its first row
  RowsDone* carriedBlocks;  // per blur, strip and box, the column blocks stored in `carried`
  float* edges;             // per copy and strip, the input rows a - reach .. a - 1
  RowsDone* edgeCopied;     // per copy and strip
};

void WaitFor(const RowsDone& done, int32_t at_least) {
  int32_t spins = 0;
  while (done.rows.load(std::memory_order_acquire) < at_least) WaitABit(spins);
}

void StripOfBlur(const StripBlur& p, const StripStep& step, int32_t i, int32_t t) {
  const int64_t n = p.height, w = p.width;
  const auto row = [w](auto* base, int64_t y) { return base + static_cast<size_t>(y) * w; };
  const int64_t a = static_cast<int64_t>(t) * p.stripRows;
  const int64_t b = std::min<int64_t>(n, a + p.stripRows);
  const bool last = t + 1 == p.strips;
  const size_t copies = static_cast<size_t>(step.edgeSet) * static_cast<size_t>(p.strips);
  if (!last && (i == 0 || p.steps[i - 1].edgeSet != step.edgeSet)) {
    const int64_t top = std::max<int64_t>(0, b - p.reach);
    std::memcpy(row(p.edges, static_cast<int64_t>(copies + t + 1) * p.reach), row(step.from, top),
                static_cast<size_t>((b - top) * w) * sizeof(float));
    p.edgeCopied[copies + t + 1].rows.store(1, std::memory_order_release);
  }
  if (step.count == 0) {
    for (int64_t y = a; y < b && step.sink.take; ++y)
      step.sink.take(step.sink.context, row(step.from, y), static_cast<int32_t>(y), 0, p.width);
    return;
  }
  const float* edge = row(p.edges, static_cast<int64_t>(copies + t) * p.reach);
  const int64_t edgeFirst = std::max<int64_t>(0, a - p.reach);
  if (t > 0) WaitFor(p.edgeCopied[copies + t], 1);

  // Box k walks its vertical sums over rows lo(k) .. hi(k) - 1: what the boxes after it read.
  int64_t after[3] = {0, 0, 0};
  for (int32_t k = step.count - 2; k >= 0; --k) after[k] = after[k + 1] + step.radii[k + 1];
  const auto lo = [&](int32_t k) { return std::max<int64_t>(0, a - after[k]); };
  const auto hi = [&](int32_t k) {
    return std::min<int64_t>(n, b + after[k] + (step.count - 1 - k));
  };
  const size_t windowFloats = static_cast<size_t>(p.windowRows) * static_cast<size_t>(w);
  float* across = t < p.inScratch
                      ? p.scratch + static_cast<size_t>(t) * 2 * windowFloats
                      : p.windows + static_cast<size_t>(t - p.inScratch) * 2 * windowFloats;
  float* down = across + windowFloats;

  for (int32_t k = 0; k < step.count; ++k) {
    const int64_t r = step.radii[k];
    // The horizontal pass over the rows this box's sums read.
    const int64_t first = k == 0 ? std::max<int64_t>(0, lo(0) - r) : lo(k - 1);
    const int64_t end = k == 0 ? std::min<int64_t>(n, hi(0) + r + 1) : hi(k - 1);
    const auto into = [&](int64_t y) { return row(across, y - first); };
    if (k == 0) {
      BoxRowsBetween(
          [&](int64_t y) { return y < a ? row(edge, y - edgeFirst) : row(step.from, y); }, into,
          first, end, w, r);
    } else {
      const int64_t before = lo(k - 1);
      BoxRowsBetween([&](int64_t y) { return row(static_cast<const float*>(down), y - before); },
                     into, first, end, w, r);
    }
    const bool final = k + 1 == step.count;
    // The last box writes the destination's rows of the strip; without a destination (only
    // the sink takes the values) it writes them to the window the box before has been read out
    // of.
    float* out = final && step.to ? step.to : down;
    BoxPass pass{across, out, p.width, p.height, step.radii[k]};
    pass.inFirst = static_cast<int32_t>(first);
    pass.inEnd = static_cast<int32_t>(end);
    pass.outFirst = out == step.to ? 0 : static_cast<int32_t>(lo(k));
    pass.outEnd = static_cast<int32_t>(final ? b : hi(k));
    const int64_t from = lo(k), to = hi(k);
    // Where the next strip's walk of this box starts, if not at the top.
    const int64_t handOver = last ? 0 : b - after[k];
    const size_t slot =
        (static_cast<size_t>(i) * p.strips + static_cast<size_t>(t)) * 3 + static_cast<size_t>(k);
    const size_t nextSlot = slot + 3;
    for (int32_t c = 0; c < p.blocks; ++c) {
      alignas(16) float held[kColumnsPerJob];
      const int32_t x0 = c * kColumnsPerJob;
      const int32_t columns = std::min(kColumnsPerJob, p.width - x0);
      if (from > 0) {
        WaitFor(p.carriedBlocks[slot], c + 1);
        std::memcpy(held, row(p.carried, static_cast<int64_t>(slot)) + x0,
                    static_cast<size_t>(columns) * sizeof(float));
      }
      int64_t j = from;
      if (handOver > 0) {
        VerticalBlockRows(pass, c, held, j, handOver);
        std::memcpy(row(p.carried, static_cast<int64_t>(nextSlot)) + x0, held,
                    static_cast<size_t>(columns) * sizeof(float));
        p.carriedBlocks[nextSlot].rows.store(c + 1, std::memory_order_release);
        j = handOver;
      }
      VerticalBlockRows(pass, c, held, j, to);
      if (final && step.sink.take) {
        for (int64_t y = a; y < b; ++y)
          step.sink.take(step.sink.context, pass.OutRow(y) + x0, static_cast<int32_t>(y), x0,
                         columns);
      }
    }
  }
}

void StripJob(const StripBlur& p, int32_t t) {
  for (int32_t i = 0; i < p.stepCount; ++i) StripOfBlur(p, p.steps[i], i, t);
}

// The host's thread count for a blur's cut: 1 (the calling thread alone) without host threads,
// the count the host last gave, or until it has run a set of jobs, the processor count.
int32_t BlurThreads(const RowRunner& runner) {
  if (!runner.run || !runner.suite) return 1;
  const int32_t seen = HostThreadsSeen(runner.suite);
  return seen > 0 ? seen : static_cast<int32_t>(std::thread::hardware_concurrency());
}

StripStep StepOf(const float* from, float* to, float sigma, const BlurSink& sink) {
  StripStep step{from, to, {0, 0, 0}, 0, sink, 0};
  if (!(sigma >= 0.3f)) return step;
  const BoxRadii radii = BoxRadiiFor(sigma);
  for (int32_t i = 0; i < 3; ++i) {
    if (radii.r[i] > 0) step.radii[step.count++] = radii.r[i];
  }
  return step;
}

int32_t ReachOf(const StripStep& step) { return step.radii[0] + step.radii[1] + step.radii[2]; }

// Strips for blurs of the given reach on `threads` host threads: one per thread, when each is
// at least twice the reach tall (and 16 rows), so that the rows a strip works out beyond its own
// stay below its own rows' work. None (0) otherwise: then the boxes run as one wave.
int32_t StripsFor(int32_t height, int32_t reach, int32_t threads) {
  if (threads < 2) return 0;
  return height / threads >= std::max(2 * reach + 3, 16) ? threads : 0;
}

// The blurs in strips, when the host has threads to spare and the plane is tall enough for the
// widest blur's reach; false (nothing done) otherwise. The strips' windows take the caller's
// scratch plane for as many strips as it holds, and a buffer of their own for the rest.
bool BlurInStrips(const StripStep* steps, int32_t count, int32_t width, int32_t height,
                  float* scratch, const RowRunner& runner) {
  int32_t reach = 0;
  for (int32_t i = 0; i < count; ++i) reach = std::max(reach, ReachOf(steps[i]));
  const int32_t strips = StripsFor(height, reach, BlurThreads(runner));
  if (strips == 0) return false;
  StripBlur p{};
  p.steps = steps;
  p.stepCount = count;
  p.width = width;
  p.height = height;
  p.reach = reach;
  p.stripRows = (height + strips - 1) / strips;
  p.strips = (height + p.stripRows - 1) / p.stripRows;
  p.blocks = (width + kColumnsPerJob - 1) / kColumnsPerJob;
  p.windowRows = std::min<int64_t>(height, static_cast<int64_t>(p.stripRows) + 2 * p.reach + 3);
  const size_t w = static_cast<size_t>(width);
  const size_t stripFloats = 2 * static_cast<size_t>(p.windowRows) * w;
  p.inScratch = static_cast<int32_t>(
      std::min<size_t>(p.strips, static_cast<size_t>(height) * w / stripFloats));
  const size_t copies = static_cast<size_t>(steps[count - 1].edgeSet) + 1;
  const size_t slots = static_cast<size_t>(count) * static_cast<size_t>(p.strips) * 3;
  FloatValues windows(static_cast<size_t>(p.strips - p.inScratch) * stripFloats);
  FloatValues carried(slots * w);
  FloatValues edges(copies * static_cast<size_t>(p.strips) * p.reach * w);
  const auto carriedBlocks = std::make_unique<RowsDone[]>(slots);
  const auto edgeCopied = std::make_unique<RowsDone[]>(copies * static_cast<size_t>(p.strips));
  p.scratch = scratch;
  p.windows = windows.data();
  p.carried = carried.data();
  p.edges = edges.data();
  p.carriedBlocks = carriedBlocks.get();
  p.edgeCopied = edgeCopied.get();
  RunJobs(runner, p.strips, p, &StripJob);
  return true;
}

bool AnyRadius(const BoxRadii& radii) { return radii.r[0] > 0 || radii.r[1] > 0 || radii.r[2] > 0; }

}  // namespace

BoxRadii BoxRadiiFor(float sigma) {
  const float t = 12.0f * sigma * sigma;
  float a = std::sqrt(t / 3.0f + 1.0f);
  if (!(a <= kWidestBox)) a = std::isnan(a) ? 1.0f : kWidestBox;
  int32_t wl = static_cast<int32_t>(std::floor(a));
  if (wl % 2 == 0) wl = wl - 1;
  wl = std::max(wl, 1);
  const int32_t wu = wl + 2;
  const float fl = static_cast<float>(wl);
  const float m =
      std::floor(0.5f - (t - 3.0f * fl * fl - 12.0f * fl - 9.0f) / (4.0f * (fl + 1.0f)));
  BoxRadii radii{};
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t width = m > static_cast<float>(i) ? wl : wu;
    radii.r[i] = (width - 1) / 2;
  }
  return radii;
}

void BoxPassAlongRows(const float* in, float* out, int32_t width, int32_t height, int32_t radius,
                      const RowRunner& runner) {
  if (width < 1 || height < 1 || radius < 0) return;
  const BoxPass across{in, out, width, height, radius};
  RunJobs(runner, RowJobs(height), across, &HorizontalBoxRows);
}

void BoxPassDownColumns(const float* in, float* out, int32_t width, int32_t height, int32_t radius,
                        const RowRunner& runner) {
  if (width < 1 || height < 1 || radius < 0) return;
  const BoxPass down{in, out, width, height, radius};
  RunJobs(runner, (width + kColumnsPerJob - 1) / kColumnsPerJob, down, &VerticalBoxBlock);
}

bool GaussianBlurFrom(const float* from, float* to, int32_t width, int32_t height, float sigma,
                      float* scratch, const RowRunner& runner, const BlurSink& sink) {
  if (!(sigma >= 0.3f) || width < 1 || height < 1) return false;
  const BoxRadii radii = BoxRadiiFor(sigma);
  if (!AnyRadius(radii)) return false;
  // With host threads all the boxes run as one set of jobs: in strips of rows when the plane is
  // tall enough for the boxes' reach, as one wave down the whole plane otherwise. A host of one
  // thread gains nothing from either, and the calling thread takes the blur as below.
  // On the calling thread alone each box runs fused through a ring of rows (the scratch holds
  // the ring and the sums), reading the source first and the destination after.
  if (BlurThreads(runner) > 1) {
    const StripStep step = StepOf(from, to, sigma, sink);
    if (!BlurInStrips(&step, 1, width, height, scratch, runner)) {
      BlurAsOneWave(from, to, width, height, radii, scratch, runner, sink);
    }
    return true;
  }
  int32_t last = 0;
  for (int32_t i = 0; i < 3; ++i) last = radii.r[i] > 0 ? i : last;
  const float* in = from;
  for (int32_t i = 0; i < 3; ++i) {
    if (radii.r[i] <= 0) continue;
    const BlurSink none;
    const BlurSink& take = i == last ? sink : none;
    // The ring and the sums fit in the scratch plane when the ring is shorter than the plane.
    const int64_t ringRows = RingRows(radii.r[i], height);
    if (ringRows < height) {
      FusedBoxPass(in, to, width, height, radii.r[i], scratch,
                   scratch + static_cast<size_t>(ringRows) * width, take);
    } else {
      BoxPassAlongRows(in, scratch, width, height, radii.r[i], runner);
      BoxPassDownColumns(scratch, to, width, height, radii.r[i], runner);
      if (take.take) {
        for (int32_t y = 0; y < height; ++y)
          take.take(take.context, to + static_cast<size_t>(y) * width, y, 0, width);
      }
    }
    in = to;
  }
  return true;
}

namespace {

// Row y of a blur that leaves its values as they are: the source row itself goes to the sink.
struct UnblurredRows {
  const BlurStep* step;
  int32_t width;
};

void HandOverUnblurredRow(const UnblurredRows& u, int32_t y) {
  u.step->sink.take(u.step->sink.context, u.step->from + static_cast<size_t>(y) * u.width, y, 0,
                    u.width);
}

}  // namespace

void GaussianBlursFrom(const BlurStep* steps, int32_t count, int32_t width, int32_t height,
                       float* scratch, const RowRunner& runner) {
  if (count < 1 || width < 1 || height < 1) return;
  if (BlurThreads(runner) > 1) {
    std::vector<StripStep> plan;
    plan.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      StripStep step = StepOf(steps[i].from, steps[i].to, steps[i].sigma, steps[i].sink);
      if (i > 0) step.edgeSet = plan.back().edgeSet + (steps[i].from != steps[i - 1].from);
      plan.push_back(step);
    }
    if (BlurInStrips(plan.data(), count, width, height, scratch, runner)) return;
  }
  // Blurs without a destination of their own share one here.
  FloatValues own;
  for (int32_t i = 0; i < count; ++i) {
    const BlurStep& step = steps[i];
    if (!step.to && own.size() == 0) own = FloatValues(static_cast<size_t>(width) * height);
    if (!GaussianBlurFrom(step.from, step.to ? step.to : own.data(), width, height, step.sigma,
                          scratch, runner, step.sink) &&
        step.sink.take) {
      RunJobs(runner, height, UnblurredRows{&step, width}, &HandOverUnblurredRow);
    }
  }
}

void GaussianBlur(FloatPlane& plane, int32_t width, int32_t height, float sigma,
                  const RowRunner& runner) {
  if (!(sigma >= 0.3f)) return;
  if (width < 1 || height < 1 || !plane.Holds(width, height)) return;
  if (!AnyRadius(BoxRadiiFor(sigma))) return;
  // Every scratch value is written by the horizontal pass before the vertical pass reads it, so
  // the scratch starts uninitialised: its pages are first touched by the row jobs, in parallel.
  FloatValues scratch(CheckedElementCount(width, height, 1));
  GaussianBlurFrom(plane.data(), plane.data(), width, height, sigma, scratch.data(), runner);
}

void HorizontalGaussianBlur(FloatPlane& plane, int32_t width, int32_t height, float sigma,
                            const RowRunner& runner) {
  if (!(sigma >= 0.3f)) return;
  if (width < 1 || height < 1 || !plane.Holds(width, height)) return;
  const BoxRadii radii = BoxRadiiFor(sigma);
  if (!AnyRadius(radii)) return;
  // Rows do not mix, so each job takes its eight rows through all three boxes while they are in
  // the cache, back and forth between the plane and the same rows of the scratch. Every pass
  // writes its whole output, so the scratch starts unfilled.
  FloatPlane scratch = FloatPlane::Unfilled(width, height);
  struct Rows {
    float* plane;
    float* scratch;
    int32_t width, height;
    BoxRadii radii;
  };
  const Rows rows{plane.data(), scratch.data(), width, height, radii};
  RunJobs(
      runner, RowJobs(height), rows, +[](const Rows& p, int32_t job) {
        float* from = p.plane;
        float* to = p.scratch;
        for (int32_t i = 0; i < 3; ++i) {
          if (p.radii.r[i] <= 0) continue;
          HorizontalBoxRows(BoxPass{from, to, p.width, p.height, p.radii.r[i]}, job);
          std::swap(from, to);
        }
      });
  // After an odd number of passes the result sits in the scratch buffer.
  int32_t passes = 0;
  for (int32_t i = 0; i < 3; ++i) passes += radii.r[i] > 0;
  if (passes % 2 == 1) std::swap(plane.values, scratch.values);
}

void EdgeOffsetTable(std::vector<float>& table, float sigma) {
  BoxRadii radii{};
  if (sigma >= 0.3f) radii = BoxRadiiFor(sigma);
  const int64_t n = 2 * (static_cast<int64_t>(radii.r[0]) + radii.r[1] + radii.r[2]) + 6;
  const int64_t half = n / 2;
  std::vector<double> profile(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) profile[i] = i < half ? 0.0 : 1.0;
  std::vector<double> smoothed(static_cast<size_t>(n));
  for (int32_t b = 0; b < 3; ++b) {
    const int64_t r = radii.r[b];
    if (r <= 0) continue;
    const double scale = 1.0 / static_cast<double>(2 * r + 1);
    for (int64_t i = 0; i < n; ++i) {
      double sum = 0.0;
      for (int64_t k = -r; k <= r; ++k) sum += profile[std::clamp<int64_t>(i + k, 0, n - 1)];
      smoothed[i] = scale * sum;
    }
    profile.swap(smoothed);
  }
  table.resize(kEdgeOffsetEntries);
  int64_t j = 0;
  for (int32_t k = 0; k < kEdgeOffsetEntries; ++k) {
    const double g = static_cast<double>(k) / 4095.0;
    while (j + 2 < n && g > profile[j + 1]) ++j;
    const double f =
        profile[j + 1] > profile[j] ? (g - profile[j]) / (profile[j + 1] - profile[j]) : 0.0;
    table[k] = static_cast<float>(static_cast<double>(j) + f + 0.5 - static_cast<double>(half));
  }
}

}  // namespace lustrovia
