// Frames rendered at once from several host threads, worlds of impossible geometry, and the marks
// a frame leaves between its stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "render/frame/render_frame.h"
#include "render/core/stage_marks.h"
#include "setup_fixture.h"

namespace lustrovia::setup_test {
namespace {

// Draws the picture the frame tests share: a ring 3 to 7 pixels from the centre (12, 8), measured
// at pixel centres. Pixel (12, 8) is 0.7 away and is left unset; (16, 8) is 4.5 away and is set.
// The four channel values differ, so mixed-up channels would change the result.
World Ring(PixelDepth depth) {
  World w(24, 16, depth, 4);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      const double r = std::hypot(x + 0.5 - 12.0, y + 0.5 - 8.0);
      if (r > 3.0 && r < 7.0) w.Set(x, y, {1, 0.8f, 0.6f, 0.4f});
    }
  return w;
}

// Compares by bytes, so a difference of one bit counts. Only the sizes are checked first: both
// worlds are read with the depth of a, so the caller must pass worlds of equal depth.
bool SamePixels(const World& a, const World& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  // Only the bytes that hold pixels are compared; whatever lies between the end of a row and the
  // next one may differ.
  const size_t bytes = static_cast<size_t>(a.width()) * host::PixelBytes(a.depth());
  for (int32_t y = 0; y < a.height(); ++y)
    if (std::memcmp(a.Row<uint8_t>(y), b.Row<uint8_t>(y), bytes) != 0) return false;
  return true;
}

TEST(ConcurrentFrames, FramesRenderedTogetherEqualFramesRenderedAlone) {
  SetupHost h(24, 16);
  h.host.pool().SetThreadCount(3);
  // Keyed Speed and Pulse give each frame its own motion values, so state shared between frames
  // would show as wrong pixels.
  h.Key(kParamMetalSpeed, 0.0, 0.5);
  h.Key(kParamMetalSpeed, 2.0, 3.0);
  h.Key(kParamMetalPulse, 0.0, 0.0);
  h.Key(kParamMetalPulse, 1.0, 150.0);
  // The requests keep pointers into this array, so it has to outlive both rounds of rendering.
  const World inputs[] = {Ring(PixelDepth::k8), Ring(PixelDepth::k16), Ring(PixelDepth::k32)};
  constexpr int kFrames = 8;
  std::vector<FrameRequest> requests;
  for (int f = 0; f < kFrames; ++f) {
    // The depth cycles with f % 3 and the times run from 0 to 49/24 s, so neighbouring threads
    // work on different depths and times.
    FrameRequest r = RequestAt(f * 7, 24, &inputs[f % 3]);
    // Frames 3 and 7 run at half resolution, one from the 8-bit input and one from the 16-bit
    // input.
    if (f % 4 == 3) r.downsampleX = r.downsampleY = {1, 2};
    requests.push_back(r);
  }
  std::vector<host::FrameResult> alone;
  for (const FrameRequest& r : requests) alone.push_back(h.instance.RenderFrame(r));

  // Sized before the threads start: each thread assigns its own element and the vector never
  // reallocates under them.
  std::vector<host::FrameResult> together(kFrames);
  std::vector<std::thread> threads;
  // The lambda takes f by value, because the loop changes its own f while the threads run.
  for (int f = 0; f < kFrames; ++f)
    threads.emplace_back([&, f] { together[f] = h.instance.RenderFrame(requests[f]); });
  for (auto& t : threads) t.join();

  for (int f = 0; f < kFrames; ++f) {
    // A failed reference frame ends the test, as comparing against it would prove nothing.
    ASSERT_EQ(alone[f].err, PF_Err_NONE) << f;
    EXPECT_EQ(together[f].err, PF_Err_NONE) << f;
    EXPECT_TRUE(together[f].render.Balanced()) << f;
    // Two blank frames would also compare equal, so the reference must hold some picture.
    EXPECT_FALSE(alone[f].output.AllZero()) << f;
    EXPECT_TRUE(SamePixels(together[f].output, alone[f].output)) << "frame " << f;
  }
}

TEST(ImpossibleWorlds, AreNeverReadOrWrittenOutOfBounds) {
  struct Case {
    const char* name;
    int32_t width, height, rowbytes;
    size_t bytes;
  };
  // Sizes are for 4-byte pixels, where 12 pixels need a rowbytes of 48. The first case offers 8
  // bytes a row.
  const Case cases[] = {
      {"rows shorter than their pixels", 12, 12, 8, 8 * 12},
      {"negative width", -12, 12, 48, 48 * 12},
      {"negative height", 12, -12, 48, 48},
      {"zero rowbytes", 12, 12, 0, 64},
      {"negative rowbytes", 12, 12, -48, 48 * 12},
  };
  SetupHost h(12, 12);
  for (PixelDepth depth : {PixelDepth::k8, PixelDepth::k16, PixelDepth::k32}) {
    for (const Case& c : cases) {
      // Grows rowbytes and buffer with the pixel size, so each case stays malformed in the same
      // way: 48 becomes 96 for 8-byte pixels.
      const int32_t scale = host::PixelBytes(depth) / 4;
      World bad =
          World::WithGeometry(c.width, c.height, c.rowbytes * scale, depth, c.bytes * scale);
      // As 32-bit floats these bytes are NaNs, so that depth also meets values which are not
      // numbers.
      bad.FillBytes(0xFF);
      const World good = Ring(depth);

      // A malformed input.
      FrameRequest request = RequestAt(0, 30, &bad);
      const host::FrameResult withBadInput = h.instance.RenderFrame(request);
      EXPECT_TRUE(withBadInput.render.Balanced()) << c.name;

      // A malformed output.
      World badOutput =
          World::WithGeometry(c.width, c.height, c.rowbytes * scale, depth, c.bytes * scale);
      request = RequestAt(0, 30, &good);
      // The input is well formed here, so the frame can get as far as its output world.
      request.output = &badOutput;
      const host::FrameResult withBadOutput = h.instance.RenderFrame(request);
      EXPECT_TRUE(withBadOutput.render.Balanced()) << c.name;
    }
  }
}

TEST(StageMarks, AFrameMarksEachOfItsStagesOnTheThreadThatOpenedTheScope) {
  using S = FrameStage;
  struct Case {
    const char* name;
    bool metal, threeD;
    std::vector<S> firstSeen;  // each stage in the order it first ends
  };
  // 3D adds kExtrusionPrepare just before kBloom. Chrome has no kBandGlow and ends its shape maps
  // before its light set-up, the reverse of metal.
  const Case cases[] = {
      {"metal",
       true,
       false,
       {S::kConvertIn, S::kFrameSetUp, S::kDistance, S::kLightSetUp, S::kShapeMaps, S::kPulseField,
        S::kShader, S::kBandGlow, S::kBloom, S::kComposite, S::kPlacement, S::kConvertOut}},
      {"metal 3D",
       true,
       true,
       {S::kConvertIn, S::kFrameSetUp, S::kDistance, S::kLightSetUp, S::kShapeMaps, S::kPulseField,
        S::kShader, S::kBandGlow, S::kExtrusionPrepare, S::kBloom, S::kComposite, S::kPlacement,
        S::kConvertOut}},
      {"chrome 3D",
       false,
       true,
       {S::kConvertIn, S::kFrameSetUp, S::kDistance, S::kShapeMaps, S::kLightSetUp, S::kPulseField,
        S::kShader, S::kExtrusionPrepare, S::kBloom, S::kComposite, S::kPlacement, S::kConvertOut}},
  };
  const World input = Ring(PixelDepth::k8);
  // The 24 x 16 input with 8 more columns on each side and 10 more rows above and below, matching
  // the -8, -10 passed to RenderFrame8.
  World output(40, 36, PixelDepth::k8, 4);
  for (const Case& c : cases) {
    RenderSettings s = c.metal ? MetalDefaults() : ChromeDefaults();
    s.ThreeD = c.threeD;
    // RenderFrame8 is called without a host, so the values that depend on the request are filled
    // in by hand.
    s.Downsample = 1.0f;
    s.TimeSeconds = 0.5;
    s.InputRect[0] = s.InputRect[1] = 0;
    s.InputRect[2] = input.width();
    s.InputRect[3] = input.height();
    s.BaseMargin = BaseMarginFor(s, 1.0f, 16.0f);
    // Declared outside the block below, so that it outlives the scope holding its address.
    std::vector<S> marks;
    {
      const ScopedStageMarks scope(
          [](void* self, S finished) { static_cast<std::vector<S>*>(self)->push_back(finished); },
          &marks);
      RenderFrame8(s, input.def(), output.def(), -8, -10, nullptr);
      // A frame on another thread leaves nothing here.
      std::thread other([&] {
        World elsewhere(40, 36, PixelDepth::k8, 4);
        RenderFrame8(s, input.def(), elsewhere.def(), -8, -10, nullptr);
      });
      // Joined before the block closes, so the other thread's whole frame runs while the scope is
      // open.
      other.join();
    }
    RenderFrame8(s, input.def(), output.def(), -8, -10, nullptr);  // after the scope: nothing
    std::vector<S> firstSeen;
    // A stage may end more than once in a frame, so only its first mark counts for the order.
    for (S m : marks)
      if (std::find(firstSeen.begin(), firstSeen.end(), m) == firstSeen.end())
        firstSeen.push_back(m);
    EXPECT_EQ(firstSeen, c.firstSeen) << c.name;
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(marks.back(), S::kConvertOut) << c.name;
    // Three frames were rendered but only one may be recorded; a mark from the other thread or
    // from after the scope would raise this count.
    EXPECT_EQ(std::count(marks.begin(), marks.end(), S::kConvertOut), 1) << c.name;
  }
}

}  // namespace
}  // namespace lustrovia::setup_test
