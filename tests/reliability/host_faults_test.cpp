// Host callbacks that fail at every point of a frame: each failed check-out or check-in comes
// back from EffectMain as the host's own error with the pre-render record freed (the Vanishing
// Point's check-in alone is ignored), and a host that gives up running row jobs part-way still
// gets the same image.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "reliability_fixture.h"
#include "render/settings/param_ids.h"

namespace lustrovia::reliability {
namespace {

// An error code the effect never produces itself, so that it can only be the host's.
constexpr PF_Err kHostError = 0x2A2A;

// A frame that failed: the host's error, nothing left checked out, and no effect memory alive.
void ExpectCleanFailure(const FrameResult& failed, int64_t live, const std::string& at) {
  EXPECT_EQ(failed.err, kHostError) << at;
  EXPECT_TRUE(failed.preRender.Balanced()) << at;
  EXPECT_TRUE(failed.render.Balanced()) << at;
  EXPECT_EQ(failed.preRender.paramsStillOut, 0) << at;
  EXPECT_EQ(failed.render.pixelsStillOut, 0) << at;
  EXPECT_EQ(LiveEffectBlocks(), live) << at << ": the pre-render record outlived the failure";
}

TEST(HostFaults, EveryFailedParameterCheckoutIsReturnedAndFreesTheRecord) {
  int64_t points = 0;
  for (const Look& look : kLooks) {
    EffectHost h;
    h.Use(look);
    const World input = RingLayer(PixelDepth::k8);
    const FrameResult reference = h.instance.RenderFrame(FrameAt(&input));
    ASSERT_EQ(reference.err, PF_Err_NONE) << look.name;
    const size_t checkouts = reference.preRender.checkouts.size();
    ASSERT_GT(checkouts, 30u) << look.name;
    const int64_t live = LiveEffectBlocks();

    for (size_t k = 1; k <= checkouts; ++k) {
      const std::string at = std::string(look.name) + ", check-out " + std::to_string(k);
      h.host.faults().Clear();
      h.host.faults().Fail(host::HostCall::kCheckoutParam, -1, kHostError, static_cast<int32_t>(k));
      const FrameResult failed = h.instance.RenderFrame(FrameAt(&input));
      ExpectCleanFailure(failed, live, at);
      EXPECT_EQ(failed.preRender.checkouts.size(), k) << at << ": the read went on after a failure";
      EXPECT_FALSE(failed.preRenderDataReleased) << at << ": the host was handed a record";
      EXPECT_EQ(failed.render.cmd, 0) << at << ": a frame rendered with half-read settings";
      ++points;
    }
    h.host.faults().Clear();
    const FrameResult next = h.instance.RenderFrame(FrameAt(&input));
    EXPECT_TRUE(SamePixels(next.output, reference.output)) << look.name;
  }
  // About 80 % of the 210 points the four looks reach today: a fault hook that stops working
  // ends the sweep early.
  EXPECT_GE(points, 168);
  std::cout << "[ figures  ] parameter check-out failure points: " << points << "\n";
}

TEST(HostFaults, EveryFailedCheckinIsReturnedExceptTheVanishingPoints) {
  int64_t points = 0;
  for (const Look& look : kLooks) {
    EffectHost h;
    h.Use(look);
    const World input = RingLayer(PixelDepth::k16);
    const FrameResult reference = h.instance.RenderFrame(FrameAt(&input));
    ASSERT_EQ(reference.err, PF_Err_NONE) << look.name;
    // Every check-out is followed by its check-in, so the k-th check-in is the k-th check-out's.
    const auto& checkouts = reference.preRender.checkouts;
    const int64_t live = LiveEffectBlocks();
    bool vanishingPointSeen = false;

    for (size_t k = 1; k <= checkouts.size(); ++k) {
      const bool vanishingPoint = checkouts[k - 1].index == IndexOfParam(kParam3DVanishingPoint);
      vanishingPointSeen |= vanishingPoint;
      const std::string at = std::string(look.name) + ", check-in " + std::to_string(k);
      h.host.faults().Clear();
      h.host.faults().Fail(host::HostCall::kCheckinParam, -1, kHostError, static_cast<int32_t>(k));
      const FrameResult result = h.instance.RenderFrame(FrameAt(&input));
      if (vanishingPoint) {
        EXPECT_EQ(result.err, PF_Err_NONE) << at << " (Vanishing Point)";
        EXPECT_TRUE(SamePixels(result.output, reference.output)) << at << " (Vanishing Point)";
        EXPECT_TRUE(result.preRenderDataReleased) << at;
      } else {
        ExpectCleanFailure(result, live, at);
        EXPECT_FALSE(result.preRenderDataReleased) << at;
      }
      ++points;
    }
    EXPECT_EQ(vanishingPointSeen, look.threeD) << look.name;
  }
  // About 80 % of the 210 points the four looks reach today: a fault hook that stops working
  // ends the sweep early.
  EXPECT_GE(points, 168);
  std::cout << "[ figures  ] parameter check-in failure points: " << points << "\n";
}

TEST(HostFaults, FailedLayerCheckoutsAndCheckinsAreReturned) {
  struct Case {
    const char* name;
    host::HostCall call;
    int32_t index;
    bool grownInput;      // earlier effects grew the input: a second check-out under id 1000
    bool recordReleased;  // the failure comes after the host took the record
  };
  const Case cases[] = {
      {"input check-out", host::HostCall::kCheckoutLayer, 0, false, false},
      {"first check-out of a grown input", host::HostCall::kCheckoutLayer, 0, true, false},
      {"second check-out of a grown input", host::HostCall::kCheckoutLayer, 1000, true, false},
      {"input pixels", host::HostCall::kCheckoutLayerPixels, 0, false, true},
      {"grown input pixels", host::HostCall::kCheckoutLayerPixels, 1000, true, true},
      {"output", host::HostCall::kCheckoutOutput, -1, false, true},
      {"output of a grown input", host::HostCall::kCheckoutOutput, -1, true, true},
      {"input check-in", host::HostCall::kCheckinLayerPixels, 0, false, true},
      {"grown input check-in", host::HostCall::kCheckinLayerPixels, 1000, true, true},
  };
  for (const Look& look : kLooks) {
    EffectHost h;
    h.Use(look);
    const World input = RingLayer(PixelDepth::k32);
    for (const Case& c : cases) {
      const std::string at = std::string(look.name) + ", " + c.name;
      FrameRequest request = FrameAt(&input);
      if (c.grownInput) {
        request.inputRect = PF_LRect{-3, -2, 17, 12};
        request.inputMaxRect = PF_LRect{-6, -5, 24, 19};
      }
      h.host.faults().Clear();
      const FrameResult reference = h.instance.RenderFrame(request);
      ASSERT_EQ(reference.err, PF_Err_NONE) << at;
      const int64_t live = LiveEffectBlocks();

      h.host.faults().Fail(c.call, c.index, kHostError);
      const FrameResult failed = h.instance.RenderFrame(request);
      ExpectCleanFailure(failed, live, at);
      EXPECT_EQ(failed.preRenderDataReleased, c.recordReleased) << at;
      if (c.call == host::HostCall::kCheckoutOutput) {
        EXPECT_EQ(failed.render.pixelCheckins, 1) << at << ": the input stays checked out";
      }
    }
  }
}

// The host's iterate_generic gives up on any one of a frame's row stages, after none, one or
// several of its threads ran: the calling thread finishes the stage and the image is the same.
TEST(HostFaults, AHostThatGivesUpPartWayGetsTheSameImage) {
  int64_t points = 0;
  for (const Look& look : kLooks) {
    EffectHost h(20, 14, 4);
    h.Use(look);
    const World input = RingLayer(PixelDepth::k8);
    const int64_t runsBefore = h.host.pool().RunCount();
    const FrameResult reference = h.instance.RenderFrame(FrameAt(&input));
    ASSERT_EQ(reference.err, PF_Err_NONE);
    const int64_t runs = h.host.pool().RunCount() - runsBefore;
    ASSERT_GT(runs, 5) << look.name;
    for (int64_t nth = 0; nth <= runs; ++nth) {
      for (const int32_t callsBeforeError : {0, 1, 3}) {
        h.host.pool().ClearFailure();
        h.host.pool().FailAfter(callsBeforeError, PF_Err_INTERNAL_STRUCT_DAMAGED,
                                static_cast<int32_t>(nth));
        const FrameResult result = h.instance.RenderFrame(FrameAt(&input));
        const std::string at = std::string(look.name) + ", run " + std::to_string(nth) + " after " +
                               std::to_string(callsBeforeError) + " calls";
        EXPECT_EQ(result.err, PF_Err_NONE) << at;
        EXPECT_TRUE(SamePixels(result.output, reference.output)) << at;
        ++points;
      }
    }
    h.host.pool().ClearFailure();
  }
  // About 80 % of the 420 points the four looks reach today (fewer than before as the shape
  // maps' row stages were joined): a fault hook that stops working ends the sweep early.
  EXPECT_GE(points, 336);
  std::cout << "[ figures  ] host give-up points: " << points << "\n";
}

}  // namespace
}  // namespace lustrovia::reliability
