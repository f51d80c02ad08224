// Frames of different instances, settings, times and depths rendered at once from separate host
// threads, each spreading its rows over the same worker pool: every frame is bit-identical to
// the same frame rendered alone, and the number of worker threads never changes a pixel.
#include <gtest/gtest.h>

#include <iostream>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "reliability_fixture.h"

namespace lustrovia::reliability {
namespace {

// One frame to render: the instance's settings and the request.
struct FrameCase {
  const char* name;
  // False for metal means chrome, which the constructor turns into style 3 instead of 1 and into
  // the chrome set of controls.
  bool metal, threeD;
  PixelDepth depth;
  A_long time;
  // Becomes the denominator of the scale on both axes: 1 is full resolution, 2 renders at 1/2 by
  // 1/2.
  int32_t downsample;  // 1 or 2
  double bloom, frost, seed, depthPercent, lightAngle;
};

// The row number ties everything together: row i has its own input, instance, request and result.
// Row 0 is also the image the other rows are compared with, so a new row must not render the same
// picture as row 0.
const FrameCase kFrames[] = {
    {"metal 8-bit", true, false, PixelDepth::k8, 0, 1, 102, 70, 1, 8, 0},
    {"metal 16-bit later", true, false, PixelDepth::k16, 47, 1, 250, 20, 7, 8, 35},
    {"metal float half resolution", true, false, PixelDepth::k32, 13, 2, 60, 90, 3, 8, -80},
    {"metal 3D", true, true, PixelDepth::k8, 29, 1, 102, 70, 1, 8, 0},
    {"metal 3D deep", true, true, PixelDepth::k16, 90, 1, 40, 100, 11, 40, 120},
    {"chrome 8-bit", false, false, PixelDepth::k8, 5, 1, 102, 100, 1, 8, 0},
    {"chrome float", false, false, PixelDepth::k32, 61, 1, 0, 45, 5, 8, 200},
    {"chrome 3D", false, true, PixelDepth::k16, 17, 1, 102, 100, 2, 8, -30},
    {"chrome 3D half resolution", false, true, PixelDepth::k8, 33, 2, 300, 60, 9, 25, 60},
    {"metal before time 0", true, false, PixelDepth::k8, -21, 1, 102, 70, 4, 8, 10},
    {"chrome no bloom", false, false, PixelDepth::k16, 8, 1, 0, 0, 6, 8, 90},
    {"metal 3D no perspective", true, true, PixelDepth::k32, 70, 1, 150, 80, 8, 16, -150},
};

// Keeps the host, the inputs and the instances alive for as long as the requests that refer to
// them. The vectors run parallel to kFrames.
struct Frames {
  EffectHost h{24, 16, 4};
  std::vector<World> inputs;
  std::vector<host::EffectInstance*> instances;
  std::vector<FrameRequest> requests;

  Frames() {
    // All inputs are made before the first request, because a request is built from the address of
    // its input and a later push_back could move the elements.
    for (const FrameCase& c : kFrames) inputs.push_back(RingLayer(c.depth, 24, 16));
    for (size_t i = 0; i < std::size(kFrames); ++i) {
      const FrameCase& c = kFrames[i];
      host::EffectInstance& inst = h.host.NewInstance(24, 16);
      EXPECT_EQ(inst.ParamsSetup().err, PF_Err_NONE);
      host::ParamStore& params = inst.params();
      const auto set = [&](ParamId id, double v) {
        // The parameter id in the message tells which control refused its value.
        EXPECT_TRUE(params.SetValueById(id, ParamValue::Number(v))) << c.name << " " << id;
      };
      set(kParamStyle, c.metal ? 1 : 3);
      set(kParam3DEnable, c.threeD ? 1 : 0);
      set(kParam3DDepth, c.depthPercent);
      set(kParam3DPerspective, c.depthPercent > 30 ? 0 : 60);
      set(c.metal ? kParamMetalBloom : kParamChromeBloom, c.bloom);
      set(c.metal ? kParamMetalFrost : kParamChromeFrost, c.frost);
      set(c.metal ? kParamMetalSeed : kParamChromeSeed, c.seed);
      set(c.metal ? kParamMetalLightAngle : kParamChromeLightAngle, c.lightAngle);
      // Speed keyframed: each frame samples its own motion track.
      const ParamId speed = c.metal ? kParamMetalSpeed : kParamChromeSpeed;
      // With linear keys from 0.4 at 0 to 2.0 at 3, speed is 1.2 at key time 1.5, so frames at
      // different times see different speeds.
      params.AddKeyframeById(speed, {0.0, ParamValue::Number(0.4), host::Interpolation::kLinear});
      params.AddKeyframeById(speed, {3.0, ParamValue::Number(2.0), host::Interpolation::kLinear});
      instances.push_back(&inst);

      FrameRequest r = FrameAt(&inputs[i], c.time, 24);
      r.downsampleX = r.downsampleY = PF_RationalScale{1, static_cast<A_u_long>(c.downsample)};
      requests.push_back(r);
    }
  }
};

// Renders every frame one after another as the reference, then all of them at once in several
// rounds, and compares pixel by pixel.
TEST(ConcurrentFrames, EachFrameRenderedTogetherIsTheFrameRenderedAlone) {
  Frames f;
  const size_t count = f.requests.size();
  std::vector<FrameResult> alone;
  for (size_t i = 0; i < count; ++i) {
    alone.push_back(f.instances[i]->RenderFrame(f.requests[i]));
    ASSERT_EQ(alone[i].err, PF_Err_NONE) << kFrames[i].name;
    // Blank frames would match each other whatever went wrong, so a reference must hold something.
    ASSERT_FALSE(alone[i].output.AllZero()) << kFrames[i].name;
  }
  // The frames really differ from each other, so that a frame drawn from another's settings or
  // buffers would show.
  for (size_t i = 1; i < count; ++i)
    EXPECT_FALSE(SamePixels(alone[i].output, alone[0].output)) << kFrames[i].name;

  // Thread timing differs from run to run, so the overlap is tried again: 12 frames in 3 rounds
  // give 36 comparisons.
  constexpr int kRounds = 3;
  int64_t checked = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Sized before any thread starts, so each thread assigns only its own element and the vector
    // never reallocates under them.
    std::vector<FrameResult> together(count);
    // A latch cannot be reused, hence a new one each round. Its count must equal the number of
    // threads started, or they would wait forever.
    std::latch start(static_cast<std::ptrdiff_t>(count));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < count; ++i) {
      // The index is captured by value since the loop changes it while earlier threads are still
      // starting.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        together[i] = f.instances[i]->RenderFrame(f.requests[i]);
      });
    }
    // Results are read only after every thread has joined.
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(together[i].err, PF_Err_NONE) << kFrames[i].name;
      EXPECT_TRUE(together[i].preRender.Balanced()) << kFrames[i].name;
      EXPECT_TRUE(together[i].render.Balanced()) << kFrames[i].name;
      // A frame that made no iterate calls would not have shared the worker pool, and the
      // comparison would prove little.
      EXPECT_GT(together[i].render.iterateCalls, 0) << kFrames[i].name;
      EXPECT_TRUE(SamePixels(together[i].output, alone[i].output))
          << kFrames[i].name << ", round " << round;
      ++checked;
    }
  }
  EXPECT_EQ(f.h.host.pool().ExceptionCount(), 0);
  std::cout << "[ figures  ] concurrent frames checked: " << checked << " (" << count
            << " at once, " << kRounds << " rounds)\n";
  ::testing::Test::RecordProperty("concurrent_frames", std::to_string(checked));
}

// Several frames of one instance at different times at once: the instance's parameters are read
// by every frame while the others render.
TEST(ConcurrentFrames, OneInstanceAtManyTimesAtOnce) {
  // Each look gets a fresh host, so no settings carry over from the look before.
  for (const Look& look : kLooks) {
    EffectHost h(24, 16, 3);
    h.Use(look);
    const World input = RingLayer(PixelDepth::k8, 24, 16);
    // Times run from 0 to 63 in steps of 9.
    constexpr int kCount = 8;
    std::vector<FrameResult> alone;
    for (int i = 0; i < kCount; ++i)
      alone.push_back(h.instance.RenderFrame(FrameAt(&input, i * 9)));
    std::vector<FrameResult> together(kCount);
    std::latch start(kCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCount; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        together[static_cast<size_t>(i)] = h.instance.RenderFrame(FrameAt(&input, i * 9));
      });
    }
    // Joining comes before the ASSERT below, which returns from the test: destroying a thread that
    // is still joinable ends the program.
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kCount; ++i) {
      ASSERT_EQ(alone[static_cast<size_t>(i)].err, PF_Err_NONE);
      EXPECT_EQ(together[static_cast<size_t>(i)].err, PF_Err_NONE) << look.name << " " << i;
      EXPECT_TRUE(
          SamePixels(together[static_cast<size_t>(i)].output, alone[static_cast<size_t>(i)].output))
          << look.name << ", time " << i * 9;
    }
  }
}

// The whole frame through EffectMain on 1, 2 and 15 worker threads and without the iterate suite.
TEST(ConcurrentFrames, TheWorkerThreadCountNeverChangesAPixel) {
  for (const Look& look : kLooks) {
    for (const PixelDepth depth : {PixelDepth::k8, PixelDepth::k16, PixelDepth::k32}) {
      EffectHost h(24, 16, 1);
      h.Use(look);
      const World input = RingLayer(depth, 24, 16);
      // The single-thread frame is the reference for the other thread counts and for the run
      // without the suite.
      const FrameResult one = h.instance.RenderFrame(FrameAt(&input));
      ASSERT_EQ(one.err, PF_Err_NONE);
      for (const int32_t threads : {2, 15}) {
        // The count changes only between frames, while no frame is rendering.
        h.host.pool().SetThreadCount(threads);
        const FrameResult many = h.instance.RenderFrame(FrameAt(&input));
        EXPECT_TRUE(SamePixels(many.output, one.output)) << look.name << ", " << threads;
      }
      // Done last for this host; the next depth builds a new one that has the suite again.
      h.host.suites().Withhold(kPFIterate8Suite, kPFIterate8SuiteVersion1);
      const FrameResult none = h.instance.RenderFrame(FrameAt(&input));
      // Zero calls show that the rows were really rendered without the host's iterate callback.
      EXPECT_EQ(none.render.iterateCalls, 0);
      EXPECT_TRUE(SamePixels(none.output, one.output)) << look.name << ", no iterate suite";
    }
  }
}

}  // namespace
}  // namespace lustrovia::reliability
