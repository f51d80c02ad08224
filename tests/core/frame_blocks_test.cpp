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
  // Without a scope a release frees at once; a later scope starts empty.
  ReleaseBlock(AcquireBlock(kLarge), kLarge);
  const FrameBlocks later;
  EXPECT_EQ(later.HeldBlocks(), 0u);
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
