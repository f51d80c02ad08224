// Connected regions of a binary mask found from its runs: each row's runs of set pixels are
// gathered by row jobs, and runs of neighbouring rows that share a column are joined with a
// union-find over the runs, which are far fewer than the pixels. The regions are those of a
// pixel-by-pixel 4-connected fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lustrovia {

// Columns x0 .. x1 (inclusive) of one row.
struct PixelRun {
  int32_t x0, x1;
};

// A row's runs gathered block by block from bit masks, bit i standing for column x + i, as a
// row job that tests eight pixels at a time makes them: the same runs as testing column by
// column finds. A block all set inside a run, or all clear outside one, is passed in one step.
class BlockRuns {
 public:
  // Columns x .. x + count - 1 (count at most 8); bits at or beyond count are not read.
  void Add(int32_t x, uint32_t bits, int32_t count) {
    const uint32_t all = count >= 8 ? 0xFFu : (1u << count) - 1u;
    bits &= all;
    if (start_ >= 0 ? bits == all : bits == 0) return;
    for (int32_t i = 0; i < count && i < 8; ++i) {
      const bool set = (bits >> i & 1u) != 0;
      if (set && start_ < 0) {
        start_ = x + i;
      } else if (!set && start_ >= 0) {
        runs_.push_back({start_, x + i - 1});
        start_ = -1;
      }
    }
  }

  // The runs, the last one ended at the row's last column when it reaches it.
  std::vector<PixelRun> Finish(int32_t width) {
    if (start_ >= 0) runs_.push_back({start_, width - 1});
    start_ = -1;
    return std::move(runs_);
  }

 private:
  std::vector<PixelRun> runs_;
  int32_t start_ = -1;  // the first column of the run in progress, or -1
};

struct RunComponents {
  std::vector<std::vector<PixelRun>> runs;  // per row, left to right: filled by the caller
  std::vector<size_t> firstRun;             // per row and one more: index of the row's first run
  std::vector<size_t> region;               // per run (by index): the first run of its region

  explicit RunComponents(int32_t height) : runs(static_cast<size_t>(height)) {}
  size_t Index(int32_t y, size_t k) const { return firstRun[static_cast<size_t>(y)] + k; }
};

// Numbers the runs row by row and joins those of rows y - 1 and y that share a column; every
// run's region is then the lowest index among the runs of its region.
void JoinRuns(RunComponents& components);

}  // namespace lustrovia
