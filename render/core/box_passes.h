// Internal to the blurs (gaussian_blur.h is their public face): the running-sum box passes that
// the blur schedules are made of. A box pass of radius r replaces each value with the mean of the
// 2r + 1 values around it along a row, or down a column, counting values outside the plane as
// zero. Each row and each column keeps one running sum, whose additions and subtractions come in
// the same order however the rows and columns are grouped, so every grouping gives the same bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "render/core/gaussian_blur.h"

namespace lustrovia::blur_internal {

// Columns of one vertical job, walked down together.
constexpr int32_t kColumnsPerJob = 64;

// Rows of one horizontal job. Each row keeps its own running sum, a serial chain of additions;
// stepping several rows together puts those chains side by side: a band of eight rows' sums in
// the eight lanes of one register, a group of four in four.
constexpr int32_t kRowsPerGroup = 4;
constexpr int32_t kRowsPerJob = 2 * kRowsPerGroup;

// Horizontal jobs (bands of kRowsPerJob rows) of a plane of the given height.
inline int32_t RowJobs(int32_t height) { return (height + kRowsPerJob - 1) / kRowsPerJob; }

// Column blocks (vertical jobs) of a plane of the given width.
inline int32_t ColumnBlocks(int32_t width) { return (width + kColumnsPerJob - 1) / kColumnsPerJob; }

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

// kGroups groups of four rows stepped together (in[k] to out[k], n values each, radius r); one
// or two groups.
template <int32_t kGroups>
void BoxRowGroups(const float* const* in, float* const* out, int64_t n, int64_t r);

// One row on its own (the plain form).
void BoxOneRow(const float* in, float* out, int64_t n, int64_t r);

// Rows y0 .. y1 - 1 from rowIn(y) to rowOut(y): eight together while there are eight, then
// four together if there are four, and the rest one by one. The schedules hand in their own
// row addresses: a window of rows, a ring, or rows split between two buffers.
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

// Rows 8 job .. 8 job + 7 of the plane along their rows.
void HorizontalBoxRows(const BoxPass& p, int32_t job);

// Rows j0 .. j1 - 1 of column block `block` (up to 64 adjacent columns from 64 block), walking
// down; the columns' running sums sit in `held` (64 floats) between stretches of rows, and
// j0 == 0 starts them from rows 0 .. r.
void VerticalBlockRows(const BoxPass& p, int32_t block, float* held, int64_t j0, int64_t j1);

// A box's vertical sums a whole row at a time, eight columns abreast, with the additions of
// VerticalBlockRows: sums[c] += row[c] for every column (the first rows' sums), and one step of
// the walk, out = sums x scale, then + entering and - leaving where they are given (not null).
void AddToSums(float* sums, const float* row, int64_t w);
void VerticalRowStep(float* out, float* sums, const float* entering, const float* leaving,
                     int64_t w, float scale);

// Rows a fused box pass keeps in its ring for radius r on a plane h rows high.
int64_t RingRows(int64_t r, int64_t h);

// The floats FusedBoxPasses works in for boxes of these radii on a w x h plane.
size_t FusedPassFloats(const int32_t* radii, int32_t count, int64_t w, int64_t h);

// The count (1 to 3) boxes of the given radii (each > 0) one after another on the calling
// thread, horizontal then vertical each, from in to out (w x h, which may be the same plane, or
// null: then only the sink sees the rows), with each box's output rows handed straight to the
// next box: through a ring of RingRows(r, h) rows, one row of sums and eight rows of output per
// box, in `work` (FusedPassFloats of them). With a sink, each of the last box's rows is handed to
// it as soon as it is made.
void FusedBoxPasses(const float* in, float* out, int64_t w, int64_t h, const int32_t* radii,
                    int32_t count, float* work, const BlurSink& sink);

// One blur for FusedBlursAbreast: FusedBoxPasses(in, out, w, h, radii, count, work, sink), where
// count 0 hands the source rows themselves to the sink.
struct FusedBlur {
  const float* in;
  float* out;
  const int32_t* radii;
  int32_t count;
  float* work;
  BlurSink sink;
};

// The blurs' fused box passes side by side on the calling thread, each giving the bytes it gives
// alone: they all make their rows eight at a time, the blurs in order for each eight rows, so
// each output row passes through the blurs' sinks in order while it is still in the cache.
// A blur's sink may write the source of the blurs before it (they have read each row it writes),
// but no blur may write another's source through its `out`.
void FusedBlursAbreast(const FusedBlur* blurs, int32_t count, int64_t w, int64_t h);

}  // namespace lustrovia::blur_internal
