#include "render/core/frame_blocks.h"

#include <gtest/gtest.h>

#include <thread>

#include "core_test_support.h"

namespace lustrovia {
namespace {

constexpr size_t kLarge = kHugePageBytes;
static_assert(kLarge >= kRecycledBlockBytes);

TEST(FrameBlocks, AReleasedLargeBlockServesTheNextRequestOfItsSize) {
  const FrameBlocks blocks;
  void* first = AcquireBlock(kLarge);
  ReleaseBlock(first, kLarge);
  EXPECT_EQ(blocks.HeldBlocks(), 1u);
  EXPECT_EQ(blocks.HeldBytes(), kLarge);
  void* second = AcquireBlock(kLarge);
  EXPECT_EQ(second, first);
  EXPECT_EQ(blocks.HeldBlocks(), 0u);
  ReleaseBlock(second, kLarge);
}

TEST(FrameBlocks, ARequestNoHeldBlockFitsReturnsWhatIsHeldFirst) {
  const FrameBlocks blocks;
  void* a = AcquireBlock(kLarge);
  void* b = AcquireBlock(3 * kLarge);
  ReleaseBlock(a, kLarge);
  ReleaseBlock(b, 3 * kLarge);
  EXPECT_EQ(blocks.HeldBlocks(), 2u);
  void* other = AcquireBlock(5 * kLarge);
  EXPECT_EQ(blocks.HeldBlocks(), 0u);
  ReleaseBlock(other, 5 * kLarge);
}

TEST(FrameBlocks, ReturningHeldBlocksEmptiesOnlyTheInnermostScope) {
  const FrameBlocks outer;
  ReleaseBlock(AcquireBlock(kLarge), kLarge);
  {
    const FrameBlocks inner;
    void* a = AcquireBlock(kLarge);
    void* b = AcquireBlock(2 * kLarge);
    ReleaseBlock(a, kLarge);
    ReleaseBlock(b, 2 * kLarge);
    EXPECT_EQ(inner.HeldBlocks(), 2u);
    ReturnHeldBlocks();
    EXPECT_EQ(inner.HeldBlocks(), 0u);
    EXPECT_EQ(outer.HeldBlocks(), 1u);
  }
  ReturnHeldBlocks();
  EXPECT_EQ(outer.HeldBlocks(), 0u);
}

TEST(FrameBlocks, SmallBlocksWorkerThreadsAndNoScopeHoldNothing) {
  {
    const FrameBlocks blocks;
    ReleaseBlock(AcquireBlock(kRecycledBlockBytes - 1), kRecycledBlockBytes - 1);
    EXPECT_EQ(blocks.HeldBlocks(), 0u);
    std::thread worker([] { ReleaseBlock(AcquireBlock(kLarge), kLarge); });
    worker.join();
    EXPECT_EQ(blocks.HeldBlocks(), 0u);
  }
  // Without a scope a release goes to the spare blocks; a later scope starts empty.
  ReleaseBlock(AcquireBlock(kLarge), kLarge);
  const FrameBlocks later;
  EXPECT_EQ(later.HeldBlocks(), 0u);
}

// Empties the spare blocks for one test and puts the usual limit back after it.
struct NoSpareBlocksBefore {
  NoSpareBlocksBefore() {
    SetSpareBlockLimit(0);
    SetSpareBlockLimit(kSpareBlockBytes);
  }
  ~NoSpareBlocksBefore() { SetSpareBlockLimit(kSpareBlockBytes); }
};

TEST(SpareBlocks, AFinishedFramesBlocksServeTheNextFrameOnAnyThread) {
  const NoSpareBlocksBefore empty;
  void* first = nullptr;
  {
    const FrameBlocks frame;
    first = AcquireBlock(kLarge);
    ReleaseBlock(first, kLarge);
    EXPECT_EQ(SpareBlockBytes(), 0u);  // the frame's own until it ends
  }
  EXPECT_EQ(SpareBlockBytes(), kLarge);
  void* taken = nullptr;
  std::thread next([&] {
    const FrameBlocks frame;
    taken = AcquireBlock(kLarge);
    EXPECT_EQ(SpareBlockBytes(), 0u);
    // A worker thread's release (no scope there) goes spare too.
    std::thread worker([&] { ReleaseBlock(taken, kLarge); });
    worker.join();
  });
  next.join();
  EXPECT_EQ(taken, first);
  EXPECT_EQ(SpareBlockBytes(), kLarge);
}

TEST(SpareBlocks, TheLimitKeepsTheNewestBlocks) {
  const NoSpareBlocksBefore empty;
  SetSpareBlockLimit(3 * kLarge);
  void* blocks[4];
  for (void*& b : blocks) b = AcquireBlock(kLarge);
  for (void* b : blocks) ReleaseBlock(b, kLarge);
  // The oldest made room for the fourth; the newest is taken first.
  EXPECT_EQ(SpareBlockBytes(), 3 * kLarge);
  void* newest = AcquireBlock(kLarge);
  EXPECT_EQ(newest, blocks[3]);
  ReleaseBlock(newest, kLarge);
  // A lower limit frees the oldest at once; a block over the limit is freed when released.
  SetSpareBlockLimit(kLarge);
  EXPECT_EQ(SpareBlockBytes(), kLarge);
  ReleaseBlock(AcquireBlock(2 * kLarge), 2 * kLarge);
  EXPECT_EQ(SpareBlockBytes(), kLarge);
  EXPECT_EQ(AcquireBlock(kLarge), blocks[3]);
  ReleaseBlock(blocks[3], kLarge);
  // With no room at all nothing is kept.
  SetSpareBlockLimit(0);
  EXPECT_EQ(SpareBlockBytes(), 0u);
  ReleaseBlock(AcquireBlock(kLarge), kLarge);
  EXPECT_EQ(SpareBlockBytes(), 0u);
}

TEST(SpareBlocks, AFailedFrameLeavesNothingSpare) {
  const NoSpareBlocksBefore empty;
  ReleaseBlock(AcquireBlock(kLarge), kLarge);
  ASSERT_EQ(SpareBlockBytes(), kLarge);
  EXPECT_THROW(
      {
        const FrameBlocks frame;
        ReleaseBlock(AcquireBlock(2 * kLarge), 2 * kLarge);
        ASSERT_EQ(frame.HeldBlocks(), 1u);
        throw std::bad_alloc();
      },
      std::bad_alloc);
  EXPECT_EQ(SpareBlockBytes(), 0u);
}

TEST(FrameBlocks, AnInnerScopeHoldsItsOwnAndTheOuterResumesAfterIt) {
  const FrameBlocks outer;
  {
    const FrameBlocks inner;
    ReleaseBlock(AcquireBlock(kLarge), kLarge);
    EXPECT_EQ(inner.HeldBlocks(), 1u);
    EXPECT_EQ(outer.HeldBlocks(), 0u);
  }
  ReleaseBlock(AcquireBlock(kLarge), kLarge);
  EXPECT_EQ(outer.HeldBlocks(), 1u);
}

TEST(FrameBlocks, ARecycledPlaneIsRefilledAndAnUnfilledOneKeepsItsSize) {
  // Rows not a multiple of the fill's job height, on threads and alone, over a block that
  // held other values.
  const FrameBlocks blocks;
  for (const RowRunner& runner : {coretest::SerialRunner(), coretest::ThreadedRunner()}) {
    { FloatPlane dirty(1000, 531, 7.0f); }
    const FloatPlane plane(1000, 531, runner, 0.25f);
    ASSERT_EQ(plane.size(), 1000u * 531u);
    for (float v : plane.values) ASSERT_EQ(v, 0.25f);
    const FloatImage image(300, 437, runner);
    ASSERT_EQ(image.pixels.size(), 300u * 437u * 4u);
    for (float v : image.pixels) ASSERT_EQ(v, 0.0f);
  }
  const FloatPlane unfilled = FloatPlane::Unfilled(700, 3);
  EXPECT_EQ(unfilled.width, 700);
  EXPECT_EQ(unfilled.height, 3);
  EXPECT_EQ(unfilled.size(), 2100u);
  EXPECT_THROW(FloatPlane::Unfilled(-1, 3), std::length_error);
}

}  // namespace
}  // namespace lustrovia
