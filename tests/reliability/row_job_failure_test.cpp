// A row job that runs out of memory on one of the host's threads: the failure comes back on the
// thread that started the stage (and from there out of EffectMain as out of memory) instead of
// unwinding into the host's thread or being lost while the frame reports success.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

#include "host/minimal_host.h"
#include "render/core/parallel_rows.h"

namespace lustrovia::reliability {
namespace {

struct ThrowingRows {
  int32_t count;
  int32_t throwAt;
  bool useSuite;
  std::vector<std::atomic<int32_t>>* runs;
};

void ThrowingRow(const ThrowingRows& p, int32_t i) {
  (*p.runs)[static_cast<size_t>(i)]++;
  if (i == p.throwAt) throw std::bad_alloc();
}

// A command that runs the rows through the host's iterate suite and maps the failure as the
// entry point does.
PF_Err RowsEffect(PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*, void* extra) {
  const auto& rows = *static_cast<const ThrowingRows*>(extra);
  const void* suite = nullptr;
  if (rows.useSuite &&
      in->pica_basicP->AcquireSuite(kPFIterate8Suite, kPFIterate8SuiteVersion1, &suite) != 0) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  PF_Err err = PF_Err_NONE;
  try {
    const RowRunner runner{&ParallelRows, static_cast<const PF_Iterate8Suite1*>(suite)};
    RunJobs(runner, rows.count, rows, &ThrowingRow);
  } catch (const std::bad_alloc&) {
    err = PF_Err_OUT_OF_MEMORY;
  }
  if (suite) in->pica_basicP->ReleaseSuite(kPFIterate8Suite, kPFIterate8SuiteVersion1);
  return err;
}

TEST(RowJobFailure, ComesBackOnTheCallingThreadAndNoJobRunsTwice) {
  host::MinimalHost host;
  host.pool().SetThreadCount(4);
  host.UseEntryPoint(&RowsEffect);
  constexpr int32_t kRows = 64;
  for (const bool useSuite : {true, false}) {
    for (const int32_t throwAt : {0, 1, 17, kRows - 1}) {
      std::vector<std::atomic<int32_t>> runs(kRows);
      ThrowingRows rows{kRows, throwAt, useSuite, &runs};
      const int64_t escaped = host.pool().ExceptionCount();
      const host::CommandReport report = host.SendGlobal(PF_Cmd_SMART_RENDER, &rows);
      EXPECT_EQ(report.err, PF_Err_OUT_OF_MEMORY) << "row " << throwAt << " suite " << useSuite;
      EXPECT_FALSE(report.threw);
      EXPECT_EQ(host.pool().ExceptionCount(), escaped) << "row " << throwAt;
      EXPECT_EQ(runs[static_cast<size_t>(throwAt)].load(), 1) << "row " << throwAt;
      for (int32_t i = 0; i < kRows; ++i) EXPECT_LE(runs[static_cast<size_t>(i)].load(), 1) << i;
    }
  }
}

// Without a failure every row still runs exactly once, also when the host gives up part-way.
TEST(RowJobFailure, RowsWithoutFailureRunOnceEachAlsoWhenTheHostGivesUp) {
  host::MinimalHost host;
  host.pool().SetThreadCount(4);
  host.UseEntryPoint(&RowsEffect);
  host.pool().FailAfter(2, PF_Err_INTERNAL_STRUCT_DAMAGED);
  std::vector<std::atomic<int32_t>> runs(40);
  ThrowingRows rows{40, -1, true, &runs};
  EXPECT_EQ(host.SendGlobal(PF_Cmd_SMART_RENDER, &rows).err, PF_Err_NONE);
  for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << i;
}

}  // namespace
}  // namespace lustrovia::reliability
