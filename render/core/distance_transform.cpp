#include "render/core/distance_transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "render/core/float_lanes.h"

namespace lustrovia {
namespace {

constexpr double kInfinity = 1e30;
constexpr int32_t kLinesPerJob = 16;

struct TransformBlock {
  float* values;
  int32_t width;
  int32_t height;
  const double* halves;  // halves[g] = 0.5 / g for every gap g of a line, 1 .. max(w, h) - 1
};

// Scratch of one job: a block of up to 16 gathered lines, their results, and the envelope.
struct LineScratch {
  std::vector<float> lines;
  std::vector<float> results;
  std::vector<int32_t> apexes;
  std::vector<double> bounds;
  std::vector<double> heights;  // f[i] + i^2 of the line
  LineScratch(int32_t lineLength, int32_t lineCount)
      : lines(static_cast<size_t>(lineLength) * lineCount),
        results(static_cast<size_t>(lineLength) * lineCount),
        apexes(lineLength),
        bounds(static_cast<size_t>(lineLength) + 1),
        heights(lineLength) {}
};

// The lower envelope of the parabolas f[i] + (q - i)^2 into result, its apexes in v and its
// boundaries in z. height(i) gives f[i] + i^2 in double (exact or one rounding, the same for
// the sum either way round), and half(g) gives 0.5 / g for the gap g between two apexes: a caller
// with tables of them looks them up instead of working them out in the inner loop.
template <class Height, class Half>
void LowerEnvelope(const float* f, int32_t n, float* result, int32_t* v, double* z, Height height,
                   Half half) {
  if (n <= 0) return;
  if (n == 1) {
    result[0] = f[0];
    return;
  }
  int32_t k = 0;
  v[0] = 0;
  z[0] = -kInfinity;
  // The top apex and its lower boundary are held beside the stack.
  int32_t top = 0;
  double topBound = -kInfinity;
  for (int32_t q = 1; q < n; ++q) {
    const double atQ = height(q);
    double s;
    for (;;) {
      s = (atQ - height(top)) * half(q - top);
      // The first parabola's boundary stands for minus infinity; never step below it, even
      // for values so large that s falls beneath it.
      if (s <= topBound && k > 0) {
        --k;
        top = v[k];
        topBound = z[k];
      } else {
        break;
      }
    }
    ++k;
    v[k] = q;
    z[k] = s;
    top = q;
    topBound = s;
  }
  z[k + 1] = kInfinity;
  // Each sample from the apex whose interval holds it, the apex's boundary and value held
  // until the samples pass the boundary.
  k = 0;
  double bound = z[1];
  int32_t apex = v[0];
  double base = static_cast<double>(f[apex]);
  for (int32_t q = 0; q < n; ++q) {
    const double at = static_cast<double>(q);
    while (bound < at) {
      ++k;
      bound = z[k + 1];
      apex = v[k];
      base = static_cast<double>(f[apex]);
    }
    const double d = static_cast<double>(q - apex);
    result[q] = static_cast<float>(base + d * d);
  }
}

// heights[i] = f[i] + i^2 in double for i < n, four at a time: the float widened, the index
// squared and the two added, the same operations on the same doubles as one at a time.
void ApexHeights(const float* f, int32_t n, double* heights) {
  using Doubles = double __attribute__((vector_size(32)));
  using Floats = float __attribute__((vector_size(16)));
  Doubles at = {0.0, 1.0, 2.0, 3.0};
  const Doubles four = {4.0, 4.0, 4.0, 4.0};
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Floats values;
    std::memcpy(&values, f + i, sizeof values);
    const Doubles sum = __builtin_convertvector(values, Doubles) + at * at;
    std::memcpy(heights + i, &sum, sizeof sum);
    at += four;
  }
  for (; i < n; ++i) heights[i] = static_cast<double>(f[i]) + static_cast<double>(i) * i;
}

// A line whose samples are all one finite value c (|c| <= 1e12) is its own transform: the
// envelope keeps every parabola, with boundaries at q - 0.5 (the sums q^2 + c are exact or off
// by far less than the half-pixel gaps), so result[q] = c + 0 = c. Such lines (the margins
// around a shape, the rows above and below it) are copied instead of transformed.
bool ConstantLine(const float* f, int32_t n) {
  const float c = f[0];
  if (!(std::fabs(c) <= kNoSeed)) return false;
  for (int32_t i = 1; i < n; ++i)
    if (f[i] != c) return false;
  return true;
}

// A line of seeds (0) and unseeded samples (kNoSeed) only, short enough that no unseeded
// parabola (kNoSeed + d^2) comes near a seed's (at most (n - 1)^2, far below kNoSeed) inside
// the line: the envelope's minimum at q is the nearest seed's, 0 + d^2 with d the distance to
// it. The mask of a shape makes such lines in the first pass.
constexpr int32_t kLongestSeedLine = 65536;

bool SeedLine(const float* f, int32_t n) {
  if (n > kLongestSeedLine) return false;
  for (int32_t i = 0; i < n; ++i)
    if (f[i] != 0.0f && f[i] != kNoSeed) return false;
  return true;
}

// The transform of a SeedLine holding a seed, from the nearest seed on either side: the same
// d^2, in double and then rounded to float, that the envelope gives. before needs n entries.
void NearestSeedLine(const float* f, int32_t n, float* result, int32_t* before) {
  int32_t last = -1;  // the nearest seed at or before q; -1 before the first
  for (int32_t q = 0; q < n; ++q) {
    if (f[q] == 0.0f) last = q;
    before[q] = last;
  }
  int32_t next = -1;  // the nearest seed at or after q; -1 after the last
  for (int32_t q = n - 1; q >= 0; --q) {
    if (f[q] == 0.0f) next = q;
    int32_t d = before[q] < 0 ? next - q : q - before[q];
    if (next >= 0) d = std::min(d, next - q);
    const double dd = static_cast<double>(d);
    result[q] = static_cast<float>(0.0 + dd * dd);
  }
}

// The transform of one line through its scratch, copying a constant line and reading a line
// of seeds by nearest seed.
void TransformLine(const float* f, int32_t n, float* result, LineScratch& scratch,
                   const double* halves) {
  if (n > 0 && ConstantLine(f, n)) {
    if (result != f) std::copy(f, f + n, result);
    return;
  }
  // Not constant, so a line of seeds holds at least one seed.
  if (result != f && SeedLine(f, n)) {
    NearestSeedLine(f, n, result, scratch.apexes.data());
    return;
  }
  double* heights = scratch.heights.data();
  ApexHeights(f, n, heights);
  LowerEnvelope(
      f, n, result, scratch.apexes.data(), scratch.bounds.data(),
      [heights](int32_t i) { return heights[i]; }, [halves](int32_t gap) { return halves[gap]; });
}

// The block's rows lie a whole image row apart: each is fetched this many rows ahead of its use.
constexpr int32_t kAhead = 16;

// A block's 16 columns sit side by side in two sets of lanes, each lane one column's line.
constexpr int32_t kLaneSets = kLinesPerJob / kLanes;

// Row y of columns x0 .. x0 + columns - 1 into the lanes; lanes past the plane's edge read as
// unseeded samples.
void LoadBlockRow(const TransformBlock& b, int32_t y, int32_t x0, int32_t columns,
                  Lanes (&v)[kLaneSets]) {
  const float* row = b.values + static_cast<size_t>(y) * static_cast<size_t>(b.width) + x0;
  if (columns == kLinesPerJob) {
    std::memcpy(v, row, sizeof v);
  } else {
    for (Lanes& l : v) l = Broadcast(kNoSeed);
    std::memcpy(v, row, static_cast<size_t>(columns) * sizeof(float));
  }
}

void StoreBlockRow(const TransformBlock& b, int32_t y, int32_t x0, int32_t columns,
                   const Lanes (&v)[kLaneSets]) {
  float* row = b.values + static_cast<size_t>(y) * static_cast<size_t>(b.width) + x0;
  if (columns == kLinesPerJob) {
    std::memcpy(row, v, sizeof v);
  } else {
    std::memcpy(row, v, static_cast<size_t>(columns) * sizeof(float));
  }
}

// The walks of a line of seeds, eight lines side by side in the lanes. Each lane's nearest seed
// above starts far before the line (kFar), its nearest seed below far after it.
constexpr float kFar = 16777216.0f;

struct SeedWalk {
  Lanes above = Broadcast(-kFar), below = Broadcast(2.0f * kFar);
  Mask seeded = {}, unseeded = {};  // which lanes have met a seed, an unseeded sample
};

// Sample v of row `at` on the walk down: a seed stays, an unseeded sample becomes its distance
// to the nearest seed above. Returns the lanes holding anything else.
[[gnu::always_inline]] inline Mask WalkDown(SeedWalk& w, Lanes at, Lanes& v) {
  const Mask seed = v == Broadcast(0.0f), unseed = v == Broadcast(kNoSeed);
  w.seeded |= seed;
  w.unseeded |= unseed;
  w.above = seed ? at : w.above;
  v = seed ? v : at - w.above;
  return ~(seed | unseed);
}

// Sample `up` of row `at` on the walk up (its distance above after the walk down): the nearer
// of that and the distance to the nearest seed below, squared. A seed gives +0 but in a line of
// seeds only, and a line without seeds keeps its unseeded samples.
[[gnu::always_inline]] inline Lanes WalkUp(SeedWalk& w, Lanes at, Lanes up) {
  const Lanes zero = Broadcast(0.0f);
  const Mask seed = up == zero;
  w.below = seed ? at : w.below;
  const Lanes down = w.below - at;
  const Lanes d = down < up ? down : up;
  const Lanes seedValue = ~w.unseeded ? up : zero;
  const Lanes unseededValue = w.seeded ? d * d : Broadcast(kNoSeed);
  return seed ? seedValue : unseededValue;
}

// Puts back the unseeded samples a walk down turned into distances (at least 1; seeds stay 0).
[[gnu::always_inline]] inline Lanes Unwalked(Lanes v) {
  return v == Broadcast(0.0f) ? v : Broadcast(kNoSeed);
}

// The transform of columns x0 .. x0 + columns - 1 in place, side by side, when they are all
// SeedLines (a seed being 0 of either sign, as SeedLine and NearestSeedLine compare); returns
// false, with the columns as they were, when they are not. Walking down, every unseeded sample
// becomes its distance to the nearest seed above (2^24 or more without one, beyond any
// SeedLine), while the walk checks that the columns hold nothing else; walking up, the smaller
// of that and the distance to the nearest seed below, squared: NearestSeedLine's value, since
// d < 2^16 is exact in float and its square rounds once either way. A seed gives +0, and a
// column of seeds only or of unseeded samples only keeps its values, as TransformLine copies
// such a constant line.
bool NearestSeedColumns(const TransformBlock& b, int32_t x0, int32_t columns) {
  if (b.height > kLongestSeedLine) return false;
  const size_t stride = static_cast<size_t>(b.width);
  SeedWalk walks[kLaneSets];
  for (int32_t y = 0; y < b.height; ++y) {
    if (y + kAhead < b.height)
      __builtin_prefetch(b.values + static_cast<size_t>(y + kAhead) * stride + x0, 1);
    const Lanes at = Broadcast(static_cast<float>(y));
    Lanes v[kLaneSets];
    LoadBlockRow(b, y, x0, columns, v);
    Mask other = {};
#pragma GCC unroll 2
    for (int32_t i = 0; i < kLaneSets; ++i) other |= WalkDown(walks[i], at, v[i]);
    if (AnyLane(other)) {
      // Not SeedLines: the rows walked so far held seeds and unseeded samples only.
      for (int32_t back = 0; back < y; ++back) {
        LoadBlockRow(b, back, x0, columns, v);
        for (Lanes& l : v) l = Unwalked(l);
        StoreBlockRow(b, back, x0, columns, v);
      }
      return false;
    }
    StoreBlockRow(b, y, x0, columns, v);
  }
  for (int32_t y = b.height - 1; y >= 0; --y) {
    const Lanes at = Broadcast(static_cast<float>(y));
    Lanes v[kLaneSets];
    LoadBlockRow(b, y, x0, columns, v);
#pragma GCC unroll 2
    for (int32_t i = 0; i < kLaneSets; ++i) v[i] = WalkUp(walks[i], at, v[i]);
    StoreBlockRow(b, y, x0, columns, v);
  }
  return true;
}

// Columns x0 .. x0 + columns - 1 gathered row by row (each row of the block is one contiguous
// read), transformed one column at a time, and scattered back row by row.
void GatheredColumns(const TransformBlock& b, int32_t x0, int32_t columns) {
  const int32_t h = b.height;
  LineScratch scratch(h, columns);
  const size_t stride = static_cast<size_t>(b.width);
  for (int32_t y = 0; y < h; ++y) {
    const float* row = b.values + static_cast<size_t>(y) * stride + x0;
    if (y + kAhead < h) {
      __builtin_prefetch(row + kAhead * stride, 0);
      __builtin_prefetch(row + kAhead * stride + columns - 1, 0);
    }
    for (int32_t c = 0; c < columns; ++c) scratch.lines[static_cast<size_t>(c) * h + y] = row[c];
  }
  for (int32_t c = 0; c < columns; ++c) {
    TransformLine(scratch.lines.data() + static_cast<size_t>(c) * h, h,
                  scratch.results.data() + static_cast<size_t>(c) * h, scratch, b.halves);
  }
  for (int32_t y = 0; y < h; ++y) {
    float* row = b.values + static_cast<size_t>(y) * stride + x0;
    if (y + kAhead < h) {
      __builtin_prefetch(row + kAhead * stride, 1);
      __builtin_prefetch(row + kAhead * stride + columns - 1, 1);
    }
    for (int32_t c = 0; c < columns; ++c) row[c] = scratch.results[static_cast<size_t>(c) * h + y];
  }
}

// Columns 16j .. 16j + 15: a block of SeedLines (a shape's mask) side by side in place, any
// other block line by line.
void ColumnJob(const TransformBlock& b, int32_t job) {
  const int32_t x0 = job * kLinesPerJob;
  const int32_t columns = std::min(kLinesPerJob, b.width - x0);
  if (!NearestSeedColumns(b, x0, columns)) GatheredColumns(b, x0, columns);
}

// Rows 16j .. 16j + 15, each transformed in place from a copy.
void RowPassJob(const TransformBlock& b, int32_t job) {
  const int32_t y0 = job * kLinesPerJob;
  const int32_t rows = std::min(kLinesPerJob, b.height - y0);
  const int32_t w = b.width;
  LineScratch scratch(w, 1);
  for (int32_t r = 0; r < rows; ++r) {
    float* row = b.values + static_cast<size_t>(y0 + r) * w;
    if (ConstantLine(row, w)) continue;  // already its own transform
    std::copy(row, row + w, scratch.lines.data());
    TransformLine(scratch.lines.data(), w, row, scratch, b.halves);
  }
}

// On the calling thread alone, a plane of SeedLines is walked a whole row at a time: down, every
// unseeded sample becomes its distance to the nearest seed above, and up, the nearer of that and
// the nearest seed below, squared, each column's nearest seeds kept in lanes of their own (the
// same steps on the same values as NearestSeedColumns, so the same bits); and each row the walk
// up finishes goes through the row pass while it is in the cache. Rows are contiguous, so both
// walks stream through memory, where a block of columns takes one cache line from every row.
// Returns false, with the plane as it was, when its lines are not all SeedLines.
bool SeedPlaneByRows(const TransformBlock& b) {
  const int32_t w = b.width, h = b.height;
  if (h > kLongestSeedLine) return false;
  std::vector<SeedWalk> walks(static_cast<size_t>((w + kLanes - 1) / kLanes));
  const auto row = [&](int32_t y) { return b.values + static_cast<size_t>(y) * w; };
  for (int32_t y = 0; y < h; ++y) {
    float* r = row(y);
    const Lanes at = Broadcast(static_cast<float>(y));
    for (size_t k = 0; k < walks.size(); ++k) {
      const int32_t x = static_cast<int32_t>(k) * kLanes;
      Lanes v = LoadPart<Lanes>(r + x, w - x);  // lanes past the row's end read as seeds
      if (AnyLane(WalkDown(walks[k], at, v))) {
        // Not SeedLines: the samples walked so far, the plane's first ones up to this block,
        // held seeds and unseeded samples only.
        const int64_t walked = static_cast<int64_t>(y) * w + x;
        for (int64_t i = 0; i < walked; i += kLanes) {
          const int32_t n = static_cast<int32_t>(std::min<int64_t>(kLanes, walked - i));
          StorePart(b.values + i, Unwalked(LoadPart<Lanes>(b.values + i, n)), n);
        }
        return false;
      }
      StorePart(r + x, v, w - x);
    }
  }
  LineScratch scratch(w, 1);
  for (int32_t y = h - 1; y >= 0; --y) {
    float* r = row(y);
    const Lanes at = Broadcast(static_cast<float>(y));
    for (size_t k = 0; k < walks.size(); ++k) {
      const int32_t x = static_cast<int32_t>(k) * kLanes;
      StorePart(r + x, WalkUp(walks[k], at, LoadPart<Lanes>(r + x, w - x)), w - x);
    }
    if (ConstantLine(r, w)) continue;  // already its own transform
    std::copy(r, r + w, scratch.lines.data());
    TransformLine(scratch.lines.data(), w, r, scratch, b.halves);
  }
  return true;
}

struct RidgeRow {
  float peak = 0.0f;
  std::vector<float> ridge;
};

struct RidgeScan {
  const float* distance;
  const FloatImage* source;
  int32_t width;
  RidgeRow* rows;  // one per inner row
};

// Inner row y = job + 1: the largest squared distance inside the shape (alpha >= 0.5) and the
// ridge, its pixels of distance >= 1 at least as far as their four neighbours, eight columns at
// a time. Each lane keeps the larger of its inside pixels' distances as std::max does, and the
// ridge values are kept in column order, as the one-pixel scan keeps them.
void ScanRidgeRow(const RidgeScan& s, int32_t job) {
  const int32_t y = job + 1;
  const int32_t width = s.width;
  const float* above = s.distance + static_cast<size_t>(y - 1) * width;
  const float* row = above + width;
  const float* below = row + width;
  const float* pixels = s.source->Row(y);
  // The peak and the ridge are kept in the job's own variables and stored once: neighbouring
  // rows' records share cache lines, which jobs on other cores write at the same time.
  Lanes peaks = {};
  std::vector<float> ridge;
  for (int32_t x = 1; x < width - 1; x += kLanes) {
    // Lanes past the last inner column read as outside the shape.
    const int32_t count = width - 1 - x;
    const Mask inside = LoadPixels(pixels + static_cast<size_t>(x) * 4, count).a >= Broadcast(0.5f);
    if (!AnyLane(inside)) continue;
    const Lanes e = LoadPart<Lanes>(row + x, count);
    peaks = (inside & (peaks < e)) ? e : peaks;
    const Mask isRidge =
        inside & (e >= Broadcast(1.0f)) & (e >= LoadPart<Lanes>(row + x - 1, count)) &
        (e >= LoadPart<Lanes>(row + x + 1, count)) & (e >= LoadPart<Lanes>(above + x, count)) &
        (e >= LoadPart<Lanes>(below + x, count));
    if (!AnyLane(isRidge)) continue;
    for (int32_t i = 0; i < kLanes; ++i)
      if (isRidge[i]) ridge.push_back(e[i]);
  }
  float peak = 0.0f;
  for (int32_t i = 0; i < kLanes; ++i) peak = std::max(peak, peaks[i]);
  s.rows[job].peak = peak;
  s.rows[job].ridge = std::move(ridge);
}

}  // namespace

void DistanceTransformLine(const float* f, int32_t n, float* result, int32_t* v, double* z) {
  LowerEnvelope(
      f, n, result, v, z,
      [f](int32_t i) { return static_cast<double>(f[i]) + static_cast<double>(i) * i; },
      [](int32_t gap) { return 0.5 / gap; });
}

void SquaredDistanceTransform(FloatPlane& plane, int32_t width, int32_t height,
                              const RowRunner& runner) {
  FloatPlane* const planes[1] = {&plane};
  SquaredDistanceTransforms(planes, 1, width, height, runner);
}

void SquaredDistanceTransforms(FloatPlane* const* planes, int32_t count, int32_t width,
                               int32_t height, const RowRunner& runner) {
  if (width < 1 || height < 1) return;
  // The quotients 0.5 / g of the envelope's inner loop, worked out once for every line.
  std::vector<double> halves(static_cast<size_t>(std::max(width, height)));
  for (size_t g = 1; g < halves.size(); ++g) halves[g] = 0.5 / static_cast<double>(g);
  // The planes of the right size, each a block of lines; the others are left as they are.
  std::vector<TransformBlock> blocks;
  for (int32_t i = 0; i < count; ++i) {
    if (planes[i]->Holds(width, height))
      blocks.push_back(TransformBlock{planes[i]->data(), width, height, halves.data()});
  }
  if (blocks.empty()) return;
  // A pass's jobs, those of each plane after the last plane's.
  struct Pass {
    const TransformBlock* blocks;
    int32_t jobsPerPlane;
    void (*job)(const TransformBlock&, int32_t);
  };
  const auto run = [&](int32_t jobsPerPlane, void (*job)(const TransformBlock&, int32_t)) {
    RunJobs(
        runner, jobsPerPlane * static_cast<int32_t>(blocks.size()),
        Pass{blocks.data(), jobsPerPlane, job},
        +[](const Pass& p, int32_t i) { p.job(p.blocks[i / p.jobsPerPlane], i % p.jobsPerPlane); });
  };
  if (RunnerThreads(runner) <= 1) {
    // The planes of SeedLines walked row by row; any other goes through the jobs.
    std::vector<TransformBlock> others;
    for (const TransformBlock& b : blocks)
      if (!SeedPlaneByRows(b)) others.push_back(b);
    blocks = std::move(others);
    if (blocks.empty()) return;
  }
  run((width + kLinesPerJob - 1) / kLinesPerJob, &ColumnJob);
  run((height + kLinesPerJob - 1) / kLinesPerJob, &RowPassJob);
}

float StrokeSize(const FloatPlane& insideDistance, const FloatImage& source, int32_t width,
                 int32_t height, const RowRunner* runner) {
  const bool usable =
      width > 0 && height > 0 && insideDistance.Holds(width, height) && source.Holds(width, height);
  float peak = 0.0f;
  std::vector<float> ridge;
  if (usable && width > 2 && height > 2) {
    // Every inner row keeps its own peak and ridge values; they are gathered afterwards.
    std::vector<RidgeRow> rows(static_cast<size_t>(height - 2));
    RunJobs(runner, height - 2, RidgeScan{insideDistance.data(), &source, width, rows.data()},
            &ScanRidgeRow);
    size_t total = 0;
    for (const RidgeRow& r : rows) {
      peak = std::max(peak, r.peak);
      total += r.ridge.size();
    }
    ridge.reserve(total);
    for (const RidgeRow& r : rows) ridge.insert(ridge.end(), r.ridge.begin(), r.ridge.end());
  }
  float d;
  if (ridge.empty()) {
    d = std::sqrt(peak);
  } else {
    const auto middle = ridge.begin() + static_cast<std::ptrdiff_t>(ridge.size() / 2);
    std::nth_element(ridge.begin(), middle, ridge.end());
    d = std::sqrt(*middle);
  }
  return std::max(d, 1.0f);
}

}  // namespace lustrovia
