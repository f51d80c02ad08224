// Smart render: the frame routine chosen by the output's pixel format, the clear path, missing
// suites, check-out and check-in failures, and allocation failures at every point of a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>

#include "render/frame/render_frame.h"
#include "setup_fixture.h"

namespace lustrovia::setup_test {
namespace {

// A white disc of radius 6 in a 20 x 20 layer.
World Disc(PixelDepth depth, int32_t pad = 0) {
  World w(20, 20, depth, pad);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x)
      if (std::hypot(x + 0.5 - 10.0, y + 0.5 - 10.0) < 6.0) w.Set(x, y, {1, 1, 1, 1});
  return w;
}

bool SamePixels(const World& a, const World& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) return false;
  const size_t bytes = static_cast<size_t>(a.width()) * host::PixelBytes(a.depth());
  for (int32_t y = 0; y < a.height(); ++y)
    if (std::memcmp(a.Row<uint8_t>(y), b.Row<uint8_t>(y), bytes) != 0) return false;
  return true;
}

struct RenderFixture : ::testing::Test {
  SetupHost h{20, 20};
};

TEST_F(RenderFixture, EachPixelFormatPicksItsFrameRoutine) {
  using Routine = void (*)(const RenderSettings&, const PF_EffectWorld*, PF_EffectWorld*, int32_t,
                           int32_t, const PF_Iterate8Suite1*);
  struct Case {
    PixelDepth depth;
    Routine routine;
  };
  for (const Case& c : {Case{PixelDepth::k8, &RenderFrame8}, Case{PixelDepth::k16, &RenderFrame16},
                        Case{PixelDepth::k32, &RenderFrameFloat}}) {
    const World input = Disc(c.depth, 12);
    FrameSession session(h.instance, RequestAt(15, 30, &input));
    ASSERT_EQ(session.PreRender().err, PF_Err_NONE);
    const host::CommandReport report = session.Render();
    EXPECT_EQ(report.err, PF_Err_NONE);
    EXPECT_TRUE(report.Balanced());
    EXPECT_EQ(report.pixelCheckins, 1);
    const World& out = *session.output();
    ASSERT_GT(out.width(), 20);
    EXPECT_EQ(out.depth(), c.depth);
    EXPECT_FALSE(out.AllZero());

    // The same routine called directly gives the same pixels.
    const auto& s = *static_cast<const RenderSettings*>(session.preRenderOutput().pre_render_data);
    World direct(out.width(), out.height(), c.depth);
    c.routine(s, input.def(), direct.def(), s.OutputRect[0], s.OutputRect[1], nullptr);
    EXPECT_TRUE(SamePixels(out, direct)) << "depth " << static_cast<int>(c.depth);
  }
}

TEST_F(RenderFixture, AnEmptyOrMissingInputClearsTheOutput) {
  for (PixelDepth depth : {PixelDepth::k8, PixelDepth::k16, PixelDepth::k32}) {
    for (bool noInput : {false, true}) {
      const World input = Disc(depth);
      World output(9, 7, depth, 8);
      output.FillBytes(0x5A);
      FrameRequest request = RequestAt(0, 30, noInput ? nullptr : &input);
      request.bitDepth = static_cast<int32_t>(depth);
      request.inputResultEmpty = true;
      request.output = &output;
      const host::FrameResult result = h.instance.RenderFrame(request);
      EXPECT_EQ(result.err, PF_Err_NONE);
      EXPECT_TRUE(output.AllZero()) << "depth " << static_cast<int>(depth);
      EXPECT_TRUE(result.render.Balanced());
      EXPECT_TRUE(result.preRenderDataReleased);
    }
  }
}

TEST_F(RenderFixture, WithoutTheIterateSuiteTheFrameStillRenders) {
  const World input = Disc(PixelDepth::k16);
  const host::FrameResult reference = h.instance.RenderFrame(RequestAt(0, 30, &input));
  ASSERT_EQ(reference.err, PF_Err_NONE);
  EXPECT_GT(reference.render.iterateCalls, 0);

  h.host.suites().Withhold(kPFIterate8Suite, kPFIterate8SuiteVersion1);
  const host::FrameResult alone = h.instance.RenderFrame(RequestAt(0, 30, &input));
  EXPECT_EQ(alone.err, PF_Err_NONE);
  EXPECT_EQ(alone.render.iterateCalls, 0);
  EXPECT_EQ(alone.render.suites.refused, 1);
  EXPECT_TRUE(alone.render.Balanced());
  EXPECT_TRUE(SamePixels(alone.output, reference.output));
}

TEST_F(RenderFixture, FailuresAroundTheRender) {
  const PF_Err kE = PF_Err_OUT_OF_MEMORY;
  struct Case {
    const char* name;
    host::HostCall call;
    bool withholdWorlds;
    bool emptyInput;
    PF_Err expected;
    int32_t pixelCheckins;
    bool drawn;
  };
  const Case cases[] = {
      {"world suite missing", host::HostCall::kNewWorld, true, false, PF_Err_BAD_CALLBACK_PARAM, 1,
       false},
      {"input pixels refused", host::HostCall::kCheckoutLayerPixels, false, false, kE, 0, false},
      {"output refused", host::HostCall::kCheckoutOutput, false, false, kE, 1, false},
      {"check-in refused after a clean render", host::HostCall::kCheckinLayerPixels, false, false,
       kE, 0, true},
      {"pixel format unknown with input", host::HostCall::kGetPixelFormat, false, false,
       PF_Err_BAD_CALLBACK_PARAM, 1, false},
      {"pixel format unknown without input", host::HostCall::kGetPixelFormat, false, true, kE, 1,
       false},
  };
  const World input = Disc(PixelDepth::k8);
  for (const Case& c : cases) {
    h.host.faults().Clear();
    h.host.suites().RestoreAll();
    if (c.withholdWorlds) {
      h.host.suites().Withhold(kPFWorldSuite, kPFWorldSuiteVersion2);
    } else {
      h.host.faults().Fail(c.call, -1, kE);
    }
    World output(60, 60, PixelDepth::k8);
    output.FillBytes(0x5A);
    FrameRequest request = RequestAt(0, 30, &input);
    request.inputResultEmpty = c.emptyInput;
    request.output = &output;
    const host::FrameResult result = h.instance.RenderFrame(request);
    EXPECT_EQ(result.err, c.expected) << c.name;
    EXPECT_EQ(result.render.pixelCheckins, c.pixelCheckins) << c.name;
    EXPECT_EQ(result.render.pixelsStillOut, 0) << c.name;
    EXPECT_TRUE(result.render.Balanced()) << c.name;
    EXPECT_TRUE(result.preRenderDataReleased) << c.name;
    EXPECT_EQ(output.At<PF_Pixel8>(0, 0).alpha != 0x5A, c.drawn) << c.name;
  }
}

TEST_F(RenderFixture, NoRecordOrNoOutputArea) {
  const World input = Disc(PixelDepth::k8);
  FrameSession session(h.instance, RequestAt(0, 30, &input));
  ASSERT_EQ(session.PreRender().err, PF_Err_NONE);
  session.OverridePreRenderData(nullptr);
  const host::CommandReport report = session.Render();
  EXPECT_EQ(report.err, PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(report.pixelCheckouts, 0);
  EXPECT_EQ(report.outputCheckouts, 0);

  // An output without pixels: nothing drawn, no suite acquired, no error.
  World empty(0, 0, PixelDepth::k8);
  FrameRequest request = RequestAt(0, 30, &input);
  request.output = &empty;
  const host::FrameResult result = h.instance.RenderFrame(request);
  EXPECT_EQ(result.err, PF_Err_NONE);
  EXPECT_EQ(result.render.suites.acquired, 0);
  EXPECT_EQ(result.render.pixelCheckins, 1);

  PF_InData in{};
  PF_SmartRenderInput smartInput{};
  PF_SmartRenderExtra extra{&smartInput, nullptr};
  EXPECT_EQ(SmartRender(nullptr, nullptr, &extra), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(SmartRender(&in, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(SmartRender(&in, nullptr, &extra), PF_Err_BAD_CALLBACK_PARAM);
}

// Fails each allocation the effect makes on the given threads in turn. Every failure must come
// back from EffectMain as out of memory with every suite, parameter and layer returned, and the
// next frame must render as if nothing had happened.
void SweepAllocationFailures(SetupHost& h, host::allocation_faults::Threads threads,
                             int64_t minimumPoints) {
  const World input = Disc(PixelDepth::k8);
  h.Key(kParamMetalSpeed, 0.0, 1.0);  // the motion track allocates its samples too
  h.Key(kParamMetalSpeed, 1.0, 2.0);
  const FrameRequest request = RequestAt(20, 30, &input);
  const host::FrameResult reference = h.instance.RenderFrame(request);
  ASSERT_EQ(reference.err, PF_Err_NONE);

  int64_t swept = 0;
  for (int64_t n = 1; n < 100000; ++n) {
    host::allocation_faults::Arm(n, threads);
    const host::FrameResult failed = h.instance.RenderFrame(request);
    const int64_t made = host::allocation_faults::Count();
    host::allocation_faults::Disarm();
    if (made < n) break;  // the frame made fewer allocations: every point has been tried
    ++swept;
    ASSERT_EQ(failed.err, PF_Err_OUT_OF_MEMORY) << "allocation " << n;
    EXPECT_TRUE(failed.preRender.Balanced()) << "allocation " << n;
    EXPECT_TRUE(failed.render.Balanced()) << "allocation " << n;
    EXPECT_EQ(failed.render.pixelsStillOut, 0) << "allocation " << n;
    EXPECT_EQ(failed.preRenderDataReleased, failed.preRender.err == PF_Err_NONE);
    const host::FrameResult next = h.instance.RenderFrame(request);
    ASSERT_EQ(next.err, PF_Err_NONE) << "after allocation " << n;
    ASSERT_TRUE(SamePixels(next.output, reference.output)) << "after allocation " << n;
  }
  EXPECT_GE(swept, minimumPoints);
  std::cout << "[ figures  ] allocation-failure points swept: " << swept << "\n";
}

TEST_F(RenderFixture, EveryAllocationFailureOnTheCommandThreadIsOutOfMemory) {
  // About 80 % of the 111 points reached today: the record, its three sample arrays, the
  // frame's images and the stages' buffers; a fault hook that stops working ends the sweep early.
  SweepAllocationFailures(h, host::allocation_faults::Threads::kCommandThread, 88);
}

TEST_F(RenderFixture, EveryAllocationFailureInARowJobIsOutOfMemory) {
  // An exception in a row job happens on one of the host's threads, far from the guard of
  // EffectMain; the host counts it instead of letting it end the process.
  h.host.pool().SetThreadCount(3);
  const int64_t before = h.host.pool().ExceptionCount();
  // About 80 % of the 184 points reached today.
  SweepAllocationFailures(h, host::allocation_faults::Threads::kWorkerThreads, 147);
  EXPECT_EQ(h.host.pool().ExceptionCount(), before) << "a row job let an exception out";
}

}  // namespace
}  // namespace lustrovia::setup_test
