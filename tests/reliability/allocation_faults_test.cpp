// Out of memory at every allocation of a frame, and buffers too large to exist: each failure is
// the host's error code from EffectMain, nothing the effect allocated survives the frame, and
// the next frame renders as if nothing had happened.
#include <gtest/gtest.h>

#include <iostream>

#include "reliability_fixture.h"

namespace lustrovia::reliability {
namespace {

// Each look on its own depth, so that every frame routine is swept once.
PixelDepth DepthFor(const Look& look) {
  if (look.threeD) return look.metal ? PixelDepth::k16 : PixelDepth::k8;
  return look.metal ? PixelDepth::k8 : PixelDepth::k32;
}

TEST(AllocationFaults, EveryAllocationOfAFrameIsOutOfMemoryAndLeavesNothingBehind) {
  int64_t totalPoints = 0;
  for (const Look& look : kLooks) {
    EffectHost h(16, 12);
    h.Use(look);
    const World input = RingLayer(DepthFor(look), 16, 12);
    const FrameRequest request = FrameAt(&input);
    const FrameResult reference = h.instance.RenderFrame(request);
    ASSERT_EQ(reference.err, PF_Err_NONE) << look.name;
    ASSERT_FALSE(reference.output.AllZero()) << look.name;
    const int64_t live = LiveEffectBlocks();
    const int64_t exceptions = h.host.pool().ExceptionCount();

    int64_t points = 0;
    for (int64_t n = 1;; ++n) {
      host::allocation_faults::Arm(n);
      const FrameResult failed = h.instance.RenderFrame(request);
      const int64_t made = host::allocation_faults::Count();
      host::allocation_faults::Disarm();
      if (made < n) break;  // the frame made fewer allocations: every point has been tried
      ++points;
      const std::string at = std::string(look.name) + ", allocation " + std::to_string(n);
      ASSERT_EQ(failed.err, PF_Err_OUT_OF_MEMORY) << at;
      EXPECT_TRUE(failed.preRender.Balanced()) << at;
      EXPECT_TRUE(failed.render.Balanced()) << at;
      EXPECT_EQ(failed.render.pixelsStillOut, 0) << at;
      // The host holds pre-render data only after a successful pre-render, and then releases it.
      EXPECT_EQ(failed.preRenderDataReleased, failed.preRender.err == PF_Err_NONE) << at;
      ASSERT_EQ(LiveEffectBlocks(), live) << at << ": effect memory outlived the frame";

      const FrameResult next = h.instance.RenderFrame(request);
      ASSERT_EQ(next.err, PF_Err_NONE) << "after " << at;
      ASSERT_TRUE(SamePixels(next.output, reference.output)) << "after " << at;
    }
    // About 90 % of the points each look reaches today (232, 291, 218 and 276 for Metal, Metal
    // 3D, Chrome and Chrome 3D): a fault hook that stops counting or failing ends the sweep early.
    const int64_t minimum = look.threeD ? 256 : 201;
    EXPECT_GE(points, minimum) << look.name;
    EXPECT_EQ(h.host.pool().ExceptionCount(), exceptions)
        << look.name << ": an exception escaped a row job onto a host thread";
    std::cout << "[ figures  ] " << look.name << ": " << points
              << " allocation-failure points swept\n";
    totalPoints += points;
  }
  std::cout << "[ figures  ] allocation-failure points swept in all: " << totalPoints << "\n";
  ::testing::Test::RecordProperty("allocation_failure_points", std::to_string(totalPoints));
}

// Every allocation failing on the host's worker threads only (inside row jobs), counted apart
// from the command thread: each is still out of memory, never an exception on a host thread.
TEST(AllocationFaults, FailuresInsideRowJobsAreOutOfMemoryToo) {
  for (const Look& look : kLooks) {
    EffectHost h(16, 12);
    h.Use(look);
    const World input = RingLayer(PixelDepth::k8, 16, 12);
    const FrameRequest request = FrameAt(&input);
    const FrameResult reference = h.instance.RenderFrame(request);
    ASSERT_EQ(reference.err, PF_Err_NONE) << look.name;
    const int64_t live = LiveEffectBlocks();
    const int64_t exceptions = h.host.pool().ExceptionCount();
    int64_t points = 0;
    for (int64_t n = 1;; ++n) {
      host::allocation_faults::Arm(n, host::allocation_faults::Threads::kWorkerThreads);
      const FrameResult failed = h.instance.RenderFrame(request);
      const int64_t made = host::allocation_faults::Count();
      host::allocation_faults::Disarm();
      if (made < n) break;
      ++points;
      EXPECT_EQ(failed.err, PF_Err_OUT_OF_MEMORY) << look.name << ", worker allocation " << n;
      EXPECT_EQ(LiveEffectBlocks(), live) << look.name << ", worker allocation " << n;
    }
    EXPECT_EQ(h.host.pool().ExceptionCount(), exceptions) << look.name;
    // About 80 % of the points reached today (150 flat, 162 in 3D).
    EXPECT_GE(points, look.threeD ? 130 : 120) << look.name;
    std::cout << "[ figures  ] " << look.name << ": " << points
              << " allocation-failure points in row jobs swept\n";
  }
}

// A damaged project can ask for an extrusion no image can hold. The sizes overflow what a
// buffer can address: that is reported as damaged data, not as a crash or a wrong image.
TEST(AllocationFaults, ABufferTooLargeToExistIsInternalStructDamaged) {
  struct Case {
    const char* name;
    double depth, perspective;
  };
  const Case cases[] = {
      {"an extrusion wider than any image", 1e12, 0.0},
      {"a perspective extrusion wider than any image", 1e12, 100.0},
  };
  for (const bool metal : {true, false}) {
    for (const Case& c : cases) {
      EffectHost h(16, 12);
      h.Use(Look{"", metal, true});
      const World input = RingLayer(PixelDepth::k8, 16, 12);
      const FrameRequest request = FrameAt(&input);
      const FrameResult reference = h.instance.RenderFrame(request);
      ASSERT_EQ(reference.err, PF_Err_NONE);
      const int64_t live = LiveEffectBlocks();

      h.Set(kParam3DDepth, c.depth);
      h.Set(kParam3DPerspective, c.perspective);
      const FrameResult huge = h.instance.RenderFrame(request);
      EXPECT_EQ(huge.err, PF_Err_INTERNAL_STRUCT_DAMAGED) << c.name;
      EXPECT_TRUE(huge.preRender.Balanced()) << c.name;
      EXPECT_TRUE(huge.render.Balanced()) << c.name;
      EXPECT_TRUE(huge.preRenderDataReleased) << c.name;
      EXPECT_EQ(LiveEffectBlocks(), live) << c.name;

      h.Set(kParam3DDepth, 8.0);
      h.Set(kParam3DPerspective, 60.0);
      const FrameResult next = h.instance.RenderFrame(request);
      EXPECT_EQ(next.err, PF_Err_NONE) << c.name;
      EXPECT_TRUE(SamePixels(next.output, reference.output)) << c.name;
    }
  }
}

}  // namespace
}  // namespace lustrovia::reliability
