// The box passes' kernels: rows stepped eight or four together with their sums in one vector
// register, columns walked down in blocks of 64 with the sums eight abreast, and the fused pass
// that runs a box's horizontal and vertical halves through a ring of rows on one thread. Also the
// two single passes that gaussian_blur.h offers on their own.
#include "render/core/box_passes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lustrovia {
namespace blur_internal {
namespace {

// Four adjacent floats; the horizontal pass keeps four rows' running sums in one. Each lane is
// an ordinary single-precision sum, so the result is the same as one row or column at a time.
using Lanes = float __attribute__((vector_size(16)));
// Eight adjacent floats: eight rows' sums, or eight columns' in the vertical pass.
using EightLanes = float __attribute__((vector_size(32)));

// Adjacent floats into a vector and back, at any alignment.
template <class Vector>
inline Vector LoadVector(const float* p) {
  Vector v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class Vector>
inline void StoreVector(float* p, Vector v) {
  std::memcpy(p, &v, sizeof v);
}

inline Lanes LoadLanes(const float* p) { return LoadVector<Lanes>(p); }
inline void StoreLanes(float* p, Lanes v) { StoreVector(p, v); }
inline EightLanes LoadEight(const float* p) { return LoadVector<EightLanes>(p); }
inline void StoreEight(float* p, EightLanes v) { StoreVector(p, v); }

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

// Lanes of a and b (b's numbered from 8) in the order given.
template <int... kLanes>
inline EightLanes Shuffle(EightLanes a, EightLanes b) {
  return __builtin_shufflevector(a, b, kLanes...);
}

// The three rounds of an 8 x 8 transpose: pairs of rows interleaved, pairs of pairs, halves.
constexpr auto MixLow = Shuffle<0, 8, 1, 9, 4, 12, 5, 13>;
constexpr auto MixHigh = Shuffle<2, 10, 3, 11, 6, 14, 7, 15>;
constexpr auto PairsLow = Shuffle<0, 1, 8, 9, 4, 5, 12, 13>;
constexpr auto PairsHigh = Shuffle<2, 3, 10, 11, 6, 7, 14, 15>;
constexpr auto HalvesLow = Shuffle<0, 1, 2, 3, 8, 9, 10, 11>;
constexpr auto HalvesHigh = Shuffle<4, 5, 6, 7, 12, 13, 14, 15>;

// Rows r0..r7 of an 8 x 8 block in, its columns out (and back).
[[gnu::always_inline]] inline void TransposeEight(EightLanes& r0, EightLanes& r1, EightLanes& r2,
                                                  EightLanes& r3, EightLanes& r4, EightLanes& r5,
                                                  EightLanes& r6, EightLanes& r7) {
  const EightLanes t0 = MixLow(r0, r1), t1 = MixHigh(r0, r1), t2 = MixLow(r2, r3),
                   t3 = MixHigh(r2, r3), t4 = MixLow(r4, r5), t5 = MixHigh(r4, r5),
                   t6 = MixLow(r6, r7), t7 = MixHigh(r6, r7);
  const EightLanes u0 = PairsLow(t0, t2), u1 = PairsHigh(t0, t2), u2 = PairsLow(t1, t3),
                   u3 = PairsHigh(t1, t3), u4 = PairsLow(t4, t6), u5 = PairsHigh(t4, t6),
                   u6 = PairsLow(t5, t7), u7 = PairsHigh(t5, t7);
  r0 = HalvesLow(u0, u4);
  r1 = HalvesLow(u1, u5);
  r2 = HalvesLow(u2, u6);
  r3 = HalvesLow(u3, u7);
  r4 = HalvesHigh(u0, u4);
  r5 = HalvesHigh(u1, u5);
  r6 = HalvesHigh(u2, u6);
  r7 = HalvesHigh(u3, u7);
}

// Columns of the band a row pass keeps, transposed: each entering column of eight values is
// kept until it leaves the sums 2r + 1 steps later, so it is transposed once, not twice. A
// power of two, for radii up to (kKeptColumns - 9) / 2.
constexpr int64_t kKeptColumns = 512;

// Columns p .. p + 7 into the ring of kKeptColumns slots, from slot p mod kKeptColumns on, in
// one run that may go on into eight spare slots past the ring's end; those are then copied to
// the ring's first slots, where they belong. The columns are read back eight at a time from a
// multiple of eight, which never runs past the end.
[[gnu::always_inline]] inline void KeepColumns(EightLanes* kept, int64_t p, EightLanes c0,
                                               EightLanes c1, EightLanes c2, EightLanes c3,
                                               EightLanes c4, EightLanes c5, EightLanes c6,
                                               EightLanes c7) {
  const int64_t slot = p & (kKeptColumns - 1);
  EightLanes* into = kept + slot;
  into[0] = c0;
  into[1] = c1;
  into[2] = c2;
  into[3] = c3;
  into[4] = c4;
  into[5] = c5;
  into[6] = c6;
  into[7] = c7;
  for (int64_t i = kKeptColumns; i < slot + 8; ++i) kept[i - kKeptColumns] = kept[i];
}

// One step of eight rows' sums s: the output s x scale, then the entering values e added and the
// leaving values l taken away.
[[gnu::always_inline]] inline EightLanes StepEight(EightLanes& s, EightLanes e, EightLanes l,
                                                   EightLanes scales) {
  const EightLanes out = s * scales;
  s = s + e;
  s = s - l;
  return out;
}

// Steps j .. j + 7 of eight rows whose sums s holds, where every step adds in[j + r + 1 ..] and
// takes away in[j - r ..]: the values read and written through 8 x 8 transposes. With kKeep the
// entering columns are kept (the ring of KeepColumns, holding columns j - r .. j + r already)
// and the leaving ones read back from it; otherwise both are read from the rows.
template <bool kKeep>
[[gnu::always_inline]] inline void EightStepsOfEightRows(const float* const* in, float* const* out,
                                                         int64_t j, int64_t r, EightLanes& s,
                                                         EightLanes scales, EightLanes* kept) {
  const int64_t at = j + r + 1, from = j - r;
  EightLanes e0 = LoadEight(in[0] + at), e1 = LoadEight(in[1] + at), e2 = LoadEight(in[2] + at),
             e3 = LoadEight(in[3] + at), e4 = LoadEight(in[4] + at), e5 = LoadEight(in[5] + at),
             e6 = LoadEight(in[6] + at), e7 = LoadEight(in[7] + at);
  TransposeEight(e0, e1, e2, e3, e4, e5, e6, e7);
  EightLanes l0, l1, l2, l3, l4, l5, l6, l7;
  if constexpr (kKeep) {
    // Stored before the leaving columns are read: with a small radius some are the same.
    KeepColumns(kept, at, e0, e1, e2, e3, e4, e5, e6, e7);
    // The steps start at j = r (see EightRowsAlong), so from is a multiple of eight.
    const EightLanes* leaving = kept + (from & (kKeptColumns - 1));
    l0 = leaving[0], l1 = leaving[1], l2 = leaving[2], l3 = leaving[3], l4 = leaving[4],
    l5 = leaving[5], l6 = leaving[6], l7 = leaving[7];
  } else {
    l0 = LoadEight(in[0] + from), l1 = LoadEight(in[1] + from), l2 = LoadEight(in[2] + from),
    l3 = LoadEight(in[3] + from), l4 = LoadEight(in[4] + from), l5 = LoadEight(in[5] + from),
    l6 = LoadEight(in[6] + from), l7 = LoadEight(in[7] + from);
    TransposeEight(l0, l1, l2, l3, l4, l5, l6, l7);
  }
  // Each step's output, then the step itself, in order (each declarator is a full expression).
  EightLanes o0 = StepEight(s, e0, l0, scales), o1 = StepEight(s, e1, l1, scales),
             o2 = StepEight(s, e2, l2, scales), o3 = StepEight(s, e3, l3, scales),
             o4 = StepEight(s, e4, l4, scales), o5 = StepEight(s, e5, l5, scales),
             o6 = StepEight(s, e6, l6, scales), o7 = StepEight(s, e7, l7, scales);
  TransposeEight(o0, o1, o2, o3, o4, o5, o6, o7);
  StoreEight(out[0] + j, o0);
  StoreEight(out[1] + j, o1);
  StoreEight(out[2] + j, o2);
  StoreEight(out[3] + j, o3);
  StoreEight(out[4] + j, o4);
  StoreEight(out[5] + j, o5);
  StoreEight(out[6] + j, o6);
  StoreEight(out[7] + j, o7);
}

// Columns 0 .. 2r of eight rows (rounded up to whole blocks of eight) into the ring, the ones
// the first steps take away.
void KeepFirstColumns(const float* const* in, int64_t r, EightLanes* kept) {
  for (int64_t x = 0; x <= 2 * r; x += 8) {
    EightLanes c0 = LoadEight(in[0] + x), c1 = LoadEight(in[1] + x), c2 = LoadEight(in[2] + x),
               c3 = LoadEight(in[3] + x), c4 = LoadEight(in[4] + x), c5 = LoadEight(in[5] + x),
               c6 = LoadEight(in[6] + x), c7 = LoadEight(in[7] + x);
    TransposeEight(c0, c1, c2, c3, c4, c5, c6, c7);
    KeepColumns(kept, x, c0, c1, c2, c3, c4, c5, c6, c7);
  }
}

// Steps j, j + 1, .. of eight rows, eight at a time while eight more fit (each step's entering
// value inside the row), with the rows' sums in one register; the sums come from and go back to
// sum[0 .. 7]. Returns the first step not taken.
int64_t EightRowsAlong(const float* const* in, float* const* out, int64_t j, int64_t n, int64_t r,
                       float* sum, float scale) {
  if (!(j + 7 + r + 1 < n)) return j;
  const EightLanes scales = {scale, scale, scale, scale, scale, scale, scale, scale};
  EightLanes s = {sum[0], sum[1], sum[2], sum[3], sum[4], sum[5], sum[6], sum[7]};
  if (j == r && 2 * r + 9 <= kKeptColumns) {
    EightLanes kept[kKeptColumns + 8];
    KeepFirstColumns(in, r, kept);
    for (; j + 7 + r + 1 < n; j += 8) EightStepsOfEightRows<true>(in, out, j, r, s, scales, kept);
  } else {
    for (; j + 7 + r + 1 < n; j += 8)
      EightStepsOfEightRows<false>(in, out, j, r, s, scales, nullptr);
  }
  for (int32_t k = 0; k < 8; ++k) sum[k] = s[k];
  return j;
}

// Rows j0 .. j1 - 1 of a full block of 64 columns from x0, walking down with 8 x 8 running
// sums that sit in `held` between stretches of rows; j0 == 0 starts them from the rows 0 .. r.
void VerticalBoxFullBlock(const BoxPass& p, int32_t x0, float scale, float* held, int64_t j0,
                          int64_t j1) {
  constexpr int32_t kLanes = kColumnsPerJob / 8;
  const int64_t n = p.height, r = p.radius;
  EightLanes sums[kLanes];
  const EightLanes scales = {scale, scale, scale, scale, scale, scale, scale, scale};
  if (j0 > 0) {
    for (int32_t v = 0; v < kLanes; ++v) sums[v] = LoadEight(held + 8 * v);
  } else {
    for (EightLanes& s : sums) s = EightLanes{};
    const int64_t first = std::min<int64_t>(r, n - 1);
    for (int64_t i = 0; i <= first; ++i) {
      const float* row = p.InRow(i) + x0;
      for (int32_t v = 0; v < kLanes; ++v) sums[v] += LoadEight(row + 8 * v);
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
#pragma GCC unroll 8
    for (int32_t v = 0; v < kLanes; ++v) StoreEight(o + 8 * v, sums[v] * scales);
    if (j + r + 1 < n) {
      const float* row = p.InRow(j + r + 1) + x0;
#pragma GCC unroll 8
      for (int32_t v = 0; v < kLanes; ++v) sums[v] += LoadEight(row + 8 * v);
    }
    if (j - r >= 0) {
      const float* row = p.InRow(j - r) + x0;
#pragma GCC unroll 8
      for (int32_t v = 0; v < kLanes; ++v) sums[v] -= LoadEight(row + 8 * v);
    }
  }
  for (int32_t v = 0; v < kLanes; ++v) StoreEight(held + 8 * v, sums[v]);
}

// sums[c] += row[c] for every column, eight abreast.
void AddRow(float* __restrict sums, const float* __restrict row, int64_t n) {
  int64_t c = 0;
  for (; c + 8 <= n; c += 8) StoreEight(sums + c, LoadEight(sums + c) + LoadEight(row + c));
  for (; c < n; ++c) sums[c] += row[c];
}

// One step j of the vertical sums for every column: out = sums x scale, then + entering
// (when kAdd) and - leaving (when kSub), in that order, eight columns abreast.
template <bool kAdd, bool kSub>
void VerticalStep(float* __restrict out, float* __restrict sums, const float* entering,
                  const float* leaving, int64_t n, float scale) {
  const EightLanes scales = {scale, scale, scale, scale, scale, scale, scale, scale};
  int64_t c = 0;
  for (; c + 8 <= n; c += 8) {
    EightLanes v = LoadEight(sums + c);
    StoreEight(out + c, v * scales);
    if (kAdd) v += LoadEight(entering + c);
    if (kSub) v -= LoadEight(leaving + c);
    StoreEight(sums + c, v);
  }
  for (; c < n; ++c) {
    float v = sums[c];
    out[c] = v * scale;
    if (kAdd) v += entering[c];
    if (kSub) v -= leaving[c];
    sums[c] = v;
  }
}

}  // namespace

// kGroups groups of four rows stepped together (in[k] to out[k]): out[x] = sum of in[x - r ..
// x + r] inside the row, divided by 2r + 1. Every row's sum takes its additions and
// subtractions in the same order as a row on its own. Where a value both enters and leaves at
// every step, the rows' sums share one register: four rows' in four lanes, eight in eight.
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
  if constexpr (kGroups == 1) {
    if (j + 3 + r + 1 < n) {
      const Lanes scales = {scale, scale, scale, scale};
      Lanes s0 = {sum[0], sum[1], sum[2], sum[3]};
      for (; j + 3 + r + 1 < n; j += 4) FourStepsOfFourRows(in, out, j, r, s0, scales);
      for (int32_t k = 0; k < kRowsPerGroup; ++k) sum[k] = s0[k];
    }
  } else {
    static_assert(kGroups == 2);
    j = EightRowsAlong(in, out, j, n, r, sum, scale);
  }
  for (; j < n; ++j) step(j);
}

template void BoxRowGroups<1>(const float* const*, float* const*, int64_t, int64_t);
template void BoxRowGroups<2>(const float* const*, float* const*, int64_t, int64_t);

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

void HorizontalBoxRows(const BoxPass& p, int32_t job) {
  const int64_t y0 = static_cast<int64_t>(job) * kRowsPerJob;
  BoxRowsBetween([&](int64_t y) { return p.InRow(y); }, [&](int64_t y) { return p.OutRow(y); }, y0,
                 std::min<int64_t>(y0 + kRowsPerJob, p.height), p.width, p.radius);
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

void AddToSums(float* sums, const float* row, int64_t w) { AddRow(sums, row, w); }

void VerticalRowStep(float* out, float* sums, const float* entering, const float* leaving,
                     int64_t w, float scale) {
  if (entering && leaving) {
    VerticalStep<true, true>(out, sums, entering, leaving, w, scale);
  } else if (entering) {
    VerticalStep<true, false>(out, sums, entering, leaving, w, scale);
  } else if (leaving) {
    VerticalStep<false, true>(out, sums, entering, leaving, w, scale);
  } else {
    VerticalStep<false, false>(out, sums, entering, leaving, w, scale);
  }
}

int64_t RingRows(int64_t r, int64_t h) { return std::min<int64_t>(2 * r + 1 + kRowsPerJob, h); }

size_t FusedPassFloats(const int32_t* radii, int32_t count, int64_t w, int64_t h) {
  size_t rows = 0;
  for (int32_t k = 0; k < count; ++k)
    rows += static_cast<size_t>(RingRows(radii[k], h)) + 1 + static_cast<size_t>(kRowsPerJob);
  return rows * static_cast<size_t>(w);
}

namespace {

// One box of a fused chain: the ring of its horizontal results, its running sums, and the last
// eight of its output rows, which the next box (or the sink) reads as they come out.
struct FusedBox {
  int64_t r = 0, rows = 0;
  float scale = 1.0f;
  float* ring = nullptr;
  float* sums = nullptr;
  float* handed = nullptr;  // kRowsPerJob rows, row j at j mod kRowsPerJob
  int64_t ready = 0;        // rows 0 .. ready - 1 have had their horizontal pass
  int64_t next = 0;         // output rows 0 .. next - 1 are written
};

struct FusedChain {
  FusedBox box[3];
  int32_t count;
  const float* in;
  float* out;  // the last box's rows; null: only the sink sees them
  int64_t w, h;
  BlurSink sink;

  float* Slot(int32_t k, int64_t y) {
    return box[k].ring + static_cast<size_t>(y % box[k].rows) * static_cast<size_t>(w);
  }
  float* OutRow(int32_t k, int64_t j) {
    if (k + 1 == count && out) return out + static_cast<size_t>(j) * static_cast<size_t>(w);
    return box[k].handed + static_cast<size_t>(j % kRowsPerJob) * static_cast<size_t>(w);
  }

  // Box k's horizontal results for row y, the pass run eight rows at a time as they are needed.
  // Its input rows come from the source, or for a later box from the box before, made first:
  // `ready` moves in steps of eight, so the eight rows a step reads are the eight the box before
  // holds.
  const float* Across(int32_t k, int64_t y) {
    FusedBox& b = box[k];
    while (b.ready <= y) {
      const int64_t end = std::min(b.ready + kRowsPerJob, h);
      if (k == 0) {
        BoxRowsBetween([&](int64_t i) { return in + static_cast<size_t>(i) * w; },
                       [&](int64_t i) { return Slot(0, i); }, b.ready, end, w, b.r);
      } else {
        Make(k - 1, end);
        BoxRowsBetween([&](int64_t i) { return static_cast<const float*>(OutRow(k - 1, i)); },
                       [&](int64_t i) { return Slot(k, i); }, b.ready, end, w, b.r);
      }
      b.ready = end;
    }
    return Slot(k, y);
  }

  // Box k's output rows up to end - 1: every column's running sum takes the same rows in the
  // same order as VerticalBoxBlock. The last box hands each row to the sink.
  void Make(int32_t k, int64_t end) {
    FusedBox& b = box[k];
    if (b.next == 0 && end > 0) {
      std::fill(b.sums, b.sums + w, 0.0f);
      const int64_t first = std::min<int64_t>(b.r, h - 1);
      for (int64_t i = 0; i <= first; ++i) AddToSums(b.sums, Across(k, i), w);
    }
    for (; b.next < end; ++b.next) {
      const int64_t j = b.next;
      float* o = OutRow(k, j);
      const bool enters = j + b.r + 1 < h, leaves = j - b.r >= 0;
      const float* entering = enters ? Across(k, j + b.r + 1) : nullptr;
      const float* leaving = leaves ? Slot(k, j - b.r) : nullptr;
      VerticalRowStep(o, b.sums, entering, leaving, w, b.scale);
      if (k + 1 == count && sink.take)
        sink.take(sink.context, o, static_cast<int32_t>(j), 0, static_cast<int32_t>(w));
    }
  }
};

}  // namespace

// Each box's rows take their horizontal pass, eight at a time, just before its vertical sums
// first need them, into a ring of rows that stays in the cache; and each box's output rows go
// straight on to the next box, so no intermediate plane is written. in may be out: the last
// box writes row j after the first box has read every source row up to j + r + 8.
void FusedBoxPasses(const float* in, float* out, int64_t w, int64_t h, const int32_t* radii,
                    int32_t count, float* work, const BlurSink& sink) {
  const FusedBlur blur{in, out, radii, count, work, sink};
  FusedBlursAbreast(&blur, 1, w, h);
}

void FusedBlursAbreast(const FusedBlur* blurs, int32_t count, int64_t w, int64_t h) {
  std::vector<FusedChain> chains(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const FusedBlur& blur = blurs[i];
    FusedChain& chain = chains[static_cast<size_t>(i)];
    chain = FusedChain{{}, blur.count, blur.in, blur.out, w, h, blur.sink};
    float* work = blur.work;
    for (int32_t k = 0; k < blur.count; ++k) {
      FusedBox& b = chain.box[k];
      b.r = blur.radii[k];
      b.rows = RingRows(b.r, h);
      b.scale = 1.0f / static_cast<float>(2 * b.r + 1);
      b.ring = work;
      b.sums = b.ring + static_cast<size_t>(b.rows) * static_cast<size_t>(w);
      b.handed = b.sums + w;
      work = b.handed + static_cast<size_t>(kRowsPerJob) * static_cast<size_t>(w);
    }
  }
  // A chain makes its rows as far as asked and carries on from there, so making them eight at a
  // time gives the rows that making them all at once gives.
  for (int64_t done = 0; done < h;) {
    const int64_t end = std::min<int64_t>(done + kRowsPerJob, h);
    for (FusedChain& chain : chains) {
      if (chain.count > 0) {
        chain.Make(chain.count - 1, end);
      } else if (chain.sink.take) {
        for (int64_t y = done; y < end; ++y)
          chain.sink.take(chain.sink.context, chain.in + static_cast<size_t>(y) * w,
                          static_cast<int32_t>(y), 0, static_cast<int32_t>(w));
      }
    }
    done = end;
  }
}

}  // namespace blur_internal

namespace {

// Up to 64 adjacent columns, the whole way down.
void VerticalBoxBlock(const blur_internal::BoxPass& p, int32_t job) {
  alignas(16) float held[blur_internal::kColumnsPerJob];
  blur_internal::VerticalBlockRows(p, job, held, 0, p.height);
}

}  // namespace

void BoxPassAlongRows(const float* in, float* out, int32_t width, int32_t height, int32_t radius,
                      const RowRunner& runner) {
  if (width < 1 || height < 1 || radius < 0) return;
  const blur_internal::BoxPass across{in, out, width, height, radius};
  RunJobs(runner, blur_internal::RowJobs(height), across, &blur_internal::HorizontalBoxRows);
}

void BoxPassDownColumns(const float* in, float* out, int32_t width, int32_t height, int32_t radius,
                        const RowRunner& runner) {
  if (width < 1 || height < 1 || radius < 0) return;
  const blur_internal::BoxPass down{in, out, width, height, radius};
  RunJobs(runner, blur_internal::ColumnBlocks(width), down, &VerticalBoxBlock);
}

}  // namespace lustrovia
