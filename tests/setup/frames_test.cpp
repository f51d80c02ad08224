// Frames rendered at once from several host threads, and worlds of impossible geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "setup_fixture.h"

namespace lustrovia::setup_test {
namespace {

World Ring(PixelDepth depth) {
  World w(24, 16, depth, 4);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      const double r = std::hypot(x + 0.5 - 12.0, y + 0.5 - 8.0);
      if (r > 3.0 && r < 7.0) w.Set(x, y, {1, 0.8f, 0.6f, 0.4f});
    }
  return w;
}

bool SamePixels(const World& a, const World& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  const size_t bytes = static_cast<size_t>(a.width()) * host::PixelBytes(a.depth());
  for (int32_t y = 0; y < a.height(); ++y)
    if (std::memcmp(a.Row<uint8_t>(y), b.Row<uint8_t>(y), bytes) != 0) return false;
  return true;
}

TEST(ConcurrentFrames, FramesRenderedTogetherEqualFramesRenderedAlone) {
  SetupHost h(24, 16);
  h.host.pool().SetThreadCount(3);
  h.Key(kParamMetalSpeed, 0.0, 0.5);
  h.Key(kParamMetalSpeed, 2.0, 3.0);
  h.Key(kParamMetalPulse, 0.0, 0.0);
  h.Key(kParamMetalPulse, 1.0, 150.0);
  const World inputs[] = {Ring(PixelDepth::k8), Ring(PixelDepth::k16), Ring(PixelDepth::k32)};
  constexpr int kFrames = 8;
  std::vector<FrameRequest> requests;
  for (int f = 0; f < kFrames; ++f) {
    FrameRequest r = RequestAt(f * 7, 24, &inputs[f % 3]);
    if (f % 4 == 3) r.downsampleX = r.downsampleY = {1, 2};
    requests.push_back(r);
  }
  std::vector<host::FrameResult> alone;
  for (const FrameRequest& r : requests) alone.push_back(h.instance.RenderFrame(r));

  std::vector<host::FrameResult> together(kFrames);
  std::vector<std::thread> threads;
  for (int f = 0; f < kFrames; ++f)
    threads.emplace_back([&, f] { together[f] = h.instance.RenderFrame(requests[f]); });
  for (auto& t : threads) t.join();

  for (int f = 0; f < kFrames; ++f) {
    ASSERT_EQ(alone[f].err, PF_Err_NONE) << f;
    EXPECT_EQ(together[f].err, PF_Err_NONE) << f;
    EXPECT_TRUE(together[f].render.Balanced()) << f;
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
      const int32_t scale = host::PixelBytes(depth) / 4;
      World bad =
          World::WithGeometry(c.width, c.height, c.rowbytes * scale, depth, c.bytes * scale);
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
      request.output = &badOutput;
      const host::FrameResult withBadOutput = h.instance.RenderFrame(request);
      EXPECT_TRUE(withBadOutput.render.Balanced()) << c.name;
    }
  }
}

}  // namespace
}  // namespace lustrovia::setup_test
