/*
 * Builds the plane and image buffers, checking the element count before any memory is requested.
 * Constructors without a runner fill on the calling thread or, given LeaveUnfilled, write nothing.
 * Those with a runner delegate to the LeaveUnfilled one, then have FillInJobs split the rows into
 * blocks for FillRowBlock.
 */
#include "render/core/float_image.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "render/core/parallel_rows.h"

namespace lustrovia {

namespace {

struct FillRows {
  float* values;
  size_t rowValues;
  int32_t rowsPerJob;
  int32_t rows;
  float fill;
};

void FillRowBlock(const FillRows& f, int32_t job) {
  const int32_t first = job * f.rowsPerJob;
  // The last block may be short: with 40 rows, job 2 covers rows 32 to 39.
  const int32_t last = std::min(first + f.rowsPerJob, f.rows);
  float* start = f.values + static_cast<size_t>(first) * f.rowValues;
  std::fill_n(start, static_cast<size_t>(last - first) * f.rowValues, f.fill);
}

// Fills rows x rowValues floats in blocks of rows, one block per job.
void FillInJobs(float* values, size_t rowValues, int32_t rows, float fill,
                const RowRunner& runner) {
  constexpr int32_t kRowsPerJob = 16;
  // Rounds up without adding to rows first, which could overflow: 40 rows give 2 + 1 = 3 jobs, 0
  // rows give none.
  const int32_t jobs = rows / kRowsPerJob + (rows % kRowsPerJob != 0);
  RunJobs(runner, jobs, FillRows{values, rowValues, kRowsPerJob, rows, fill}, &FillRowBlock);
}

}  // namespace

size_t CheckedElementCount(int64_t width, int64_t height, int64_t channels) {
  if (width < 0 || height < 0 || channels < 1) throw std::length_error("negative buffer size");
  // The constructors pass int32 sizes and at most 4 channels, a product below 2^64, so 128 bits
  // hold the true count for the limit test.
  const unsigned __int128 count = static_cast<unsigned __int128>(width) *
                                  static_cast<unsigned __int128>(height) *
                                  static_cast<unsigned __int128>(channels);
  const size_t limit = FloatValues().max_size();
  if (count > limit) throw std::length_error("buffer too large");
  return static_cast<size_t>(count);
}

FloatPlane::FloatPlane(int32_t w, int32_t h, float fill)
    : width(w), height(h), values(CheckedElementCount(w, h, 1), fill) {}

FloatPlane::FloatPlane(int32_t w, int32_t h, LeaveUnfilled)
    : width(w), height(h), values(CheckedElementCount(w, h, 1)) {}

FloatPlane::FloatPlane(int32_t w, int32_t h, const RowRunner& runner, float fill)
    : FloatPlane(w, h, LeaveUnfilled{}) {
  // The delegated constructor left the values indeterminate, so the jobs must cover every row.
  FillInJobs(values.data(), static_cast<size_t>(w), h, fill, runner);
}

FloatImage::FloatImage(int32_t w, int32_t h)
    : width(w), height(h), pixels(CheckedElementCount(w, h, 4), 0.0f) {}

FloatImage::FloatImage(int32_t w, int32_t h, LeaveUnfilled)
    : width(w), height(h), pixels(CheckedElementCount(w, h, 4)) {}

FloatImage::FloatImage(int32_t w, int32_t h, const RowRunner& runner)
    : FloatImage(w, h, LeaveUnfilled{}) {
  // A row is w * 4 floats here, so blocks split between rows, never inside a pixel.
  FillInJobs(pixels.data(), static_cast<size_t>(w) * 4, h, 0.0f, runner);
}

}  // namespace lustrovia
