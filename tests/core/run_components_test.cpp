#include "render/core/run_components.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/core_test_support.h"

namespace lustrovia {
namespace {

// The runs of consecutive columns where row[x] is set, found column by column.
std::vector<PixelRun> RunsColumnByColumn(const std::vector<uint8_t>& row) {
  const int32_t width = static_cast<int32_t>(row.size());
  std::vector<PixelRun> runs;
  for (int32_t x = 0; x < width;) {
    if (!row[x]) {
      ++x;
      continue;
    }
    const int32_t x0 = x;
    while (x < width && row[x]) ++x;
    runs.push_back({x0, x - 1});
  }
  return runs;
}

bool SameRuns(const std::vector<PixelRun>& a, const std::vector<PixelRun>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x0 != b[i].x0 || a[i].x1 != b[i].x1) return false;
  return true;
}

// Rows of widths around whole and part blocks, random and with runs that start, end or lie
// wholly at block edges and at the row's ends: the runs gathered from eight-column masks are the
// ones found column by column. Bits beyond the row's end are set, as lanes past it test open.
TEST(BlockRuns, MatchPixelByPixelRuns) {
  coretest::Lcg next{777u};
  const auto check = [](const std::vector<uint8_t>& row, const char* what) {
    const int32_t width = static_cast<int32_t>(row.size());
    const std::vector<PixelRun> expected = RunsColumnByColumn(row);
    BlockRuns blocks;
    for (int32_t x = 0; x < width; x += 8) {
      uint32_t bits = 0;
      for (int32_t i = 0; i < 8; ++i) bits |= (x + i >= width || row[x + i] ? 1u : 0u) << i;
      blocks.Add(x, bits, std::min(width - x, 8));
    }
    EXPECT_TRUE(SameRuns(blocks.Finish(width), expected)) << what << ", width " << width;
  };
  for (int32_t width : {1, 3, 7, 8, 9, 11, 14, 16, 17, 21, 31, 40}) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<uint8_t> row(static_cast<size_t>(width));
      const uint32_t density = next() % 101;
      for (uint8_t& v : row) v = next() % 100 < density ? 1 : 0;
      check(row, "random");
    }
    std::vector<uint8_t> all(static_cast<size_t>(width), 1), none(static_cast<size_t>(width), 0);
    check(all, "all set");
    check(none, "none set");
    std::vector<uint8_t> edges(static_cast<size_t>(width), 0);
    for (int32_t x = 0; x < width; ++x) edges[x] = (x % 8 == 7 || x % 8 == 0) ? 1 : 0;
    check(edges, "runs across block edges");
    for (int32_t x = 0; x < width; ++x) edges[x] = (x / 8) % 2 == 0 ? 1 : 0;
    check(edges, "whole blocks");
  }
}

}  // namespace
}  // namespace lustrovia
