#include "render/core/run_components.h"

#include <algorithm>

namespace lustrovia {

void JoinRuns(RunComponents& c) {
  const size_t height = c.runs.size();
  c.firstRun.assign(height + 1, 0);
  for (size_t y = 0; y < height; ++y) c.firstRun[y + 1] = c.firstRun[y] + c.runs[y].size();
  const size_t total = c.firstRun[height];
  std::vector<size_t>& parent = c.region;
  parent.resize(total);
  for (size_t i = 0; i < total; ++i) parent[i] = i;
  auto find = [&](size_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  };
  // Both lists run left to right: step past whichever run ends first.
  for (size_t y = 1; y < height; ++y) {
    const std::vector<PixelRun>& above = c.runs[y - 1];
    const std::vector<PixelRun>& row = c.runs[y];
    size_t i = 0, j = 0;
    while (i < above.size() && j < row.size()) {
      if (above[i].x0 <= row[j].x1 && row[j].x0 <= above[i].x1) {
        const size_t a = find(c.firstRun[y - 1] + i), b = find(c.firstRun[y] + j);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
      if (above[i].x1 < row[j].x1) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  // A root is the lowest index of its region, so one pass in index order flattens every path.
  for (size_t i = 0; i < total; ++i) parent[i] = parent[parent[i]];
}

}  // namespace lustrovia
