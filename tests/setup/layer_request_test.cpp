// Pre-render's arithmetic on plain numbers and rectangles: the frame's size and margin, the
// Vanishing Point's place, the input request and the rectangles reported to the host.
#include "render/settings/layer_request.h"

#include <gtest/gtest.h>

#include <climits>

#include "render/settings/render_settings.h"

namespace lustrovia {
namespace {

// The request the tests start from: the same factor on both axes, and time 45 at 30 units a
// second, which is 1.5 s. The origin keeps its default unless a case sets it.
LayerRequest Layer(int32_t width, int32_t height, double ds) {
  LayerRequest g;
  g.layerWidth = width;
  g.layerHeight = height;
  g.downsampleX = g.downsampleY = ds;
  g.currentTime = 45;
  g.timeScale = 30;
  return g;
}

// Checks the edges one by one, so a failure shows which edge is off as well as which case.
void ExpectRect(const PixelRect& r, const PixelRect& expected, const char* name) {
  EXPECT_EQ(r.left, expected.left) << name;
  EXPECT_EQ(r.top, expected.top) << name;
  EXPECT_EQ(r.right, expected.right) << name;
  EXPECT_EQ(r.bottom, expected.bottom) << name;
}

TEST(LayerRequest, SizeTimeAndTheBloomsMargin) {
  EXPECT_EQ(DownsampleFactor(1, 2), 0.5);
  EXPECT_EQ(DownsampleFactor(3, 0), 1.0) << "a zero denominator counts as full resolution";
  EXPECT_EQ(SecondsAt(45, 30), 1.5);
  // A zero time scale gives time 0 instead of a division by zero.
  EXPECT_EQ(SecondsAt(45, 0), 0.0);

  struct Case {
    const char* name;
    double ds;
    int32_t margin;
    double layerWidth;
  };
  // Bloom 1.02 on a 1920 x 1080 layer: a spread of a quarter of the shorter side.
  const Case cases[] = {{"full resolution", 1.0, 650, 1920.0}, {"half", 0.5, 327, 960.0}};
  for (const Case& c : cases) {
    RenderSettings s = MetalDefaults();
    // Starts from a moved Vanishing Point, to show that ApplyLayerRequest puts it back to centred
    // with a zero position.
    s.VanishingPointCentred = false;
    s.VanishingPoint[0] = 3.0f;
    ApplyLayerRequest(Layer(1920, 1080, c.ds), s);
    EXPECT_EQ(s.BaseMargin, c.margin) << c.name;
    // Both margins start out equal; the extrusion's part comes from FrameMarginFor.
    EXPECT_EQ(s.Margin, c.margin) << c.name;
    EXPECT_EQ(s.LayerWidth, c.layerWidth) << c.name;
    EXPECT_EQ(s.Downsample, static_cast<float>(c.ds)) << c.name;
    EXPECT_EQ(s.TimeSeconds, 1.5) << c.name;
    EXPECT_TRUE(s.VanishingPointCentred) << c.name;
    EXPECT_EQ(s.VanishingPoint[0], 0.0f) << c.name;
  }
}

TEST(LayerRequest, TheVanishingPointInTheInputsCoordinates) {
  struct Case {
    const char* name;
    double ds;
    double x, y;  // as the control holds it
    int32_t originX, originY;
    bool centred;
    float vx, vy;
  };
  // A 1920 x 1080 layer: its centre is (960, 540), or (480, 270) in half-resolution pixels.
  const Case cases[] = {
      {"centre, full resolution", 1.0, 960, 540, 0, 0, true, 960, 540},
      {"centre in render pixels at half resolution", 0.5, 480, 270, 0, 0, true, 480, 270},
      {"centre in layer pixels at half resolution", 0.5, 960, 540, 0, 0, true, 960, 540},
      {"within three quarters of a pixel", 1.0, 960.7, 539.3, 0, 0, true, 960.7f, 539.3f},
      {"a pixel away", 1.0, 961, 540, 0, 0, false, 961, 540},
      {"the input buffer starts above and left of the layer", 1.0, 960, 540, -40, -20, false, 1000,
       560},
      {"an origin that brings it back to the centre", 1.0, 920, 520, -40, -20, true, 960, 540},
  };
  for (const Case& c : cases) {
    LayerRequest g = Layer(1920, 1080, c.ds);
    g.originX = c.originX;
    g.originY = c.originY;
    RenderSettings s;
    // At half resolution the centre is accepted in either unit, and the value is kept as given:
    // (960, 540) is not halved to (480, 270).
    PlaceVanishingPoint(c.x, c.y, g, s);
    EXPECT_EQ(s.VanishingPointCentred, c.centred) << c.name;
    EXPECT_EQ(s.VanishingPoint[0], c.vx) << c.name;
    EXPECT_EQ(s.VanishingPoint[1], c.vy) << c.name;
  }
}

TEST(LayerRequest, TheInputRequestAndWhenToAskForAllOfIt) {
  // 101 x 0.5 = 50.5 becomes 51 and 51 x 0.5 = 25.5 becomes 26, so the last column and row of the
  // layer are not lost.
  ExpectRect(InputRequestRect(Layer(101, 51, 0.5)), PixelRect{0, 0, 51, 26},
             "a part pixel rounds up");
  const PixelRect asked{0, 0, 100, 50};
  struct Case {
    const char* name;
    PixelRect max;
    bool again;
  };
  // One pixel past any single edge is enough to ask again, while an equal rectangle is not.
  const Case cases[] = {
      {"inside", {10, 10, 90, 40}, false},
      {"the same", {0, 0, 100, 50}, false},
      {"left", {-1, 0, 100, 50}, true},
      {"top", {0, -1, 100, 50}, true},
      {"right", {0, 0, 101, 50}, true},
      {"bottom", {0, 0, 100, 51}, true},
      {"empty, however far", {-500, -500, -500, 900}, false},
  };
  // The last case has no width, so it holds no pixels to ask for, although its top and bottom lie
  // far outside the request.
  for (const Case& c : cases) EXPECT_EQ(InputGrewBeyond(c.max, asked), c.again) << c.name;
}

TEST(LayerRequest, TheMarginTakesTheExtrusionWhenItReachesFurther) {
  struct Case {
    const char* name;
    bool threeD;
    float depth;
    PixelRect inputMax;
    int32_t margin;
  };
  // Base margin 650; the 3D look reaches ceil(depth x 0.03 x h) + 4 with h the taller of the
  // input's maximum rectangle and the layer (1080).
  const Case cases[] = {
      {"3D off", false, 60.0f, {0, 0, 1920, 1080}, 650},
      {"3D, Depth 8 % reaches less than the bloom", true, 8.0f, {0, 0, 1920, 1080}, 650},
      {"3D, Depth 60 %", true, 60.0f, {0, 0, 1920, 1080}, 1948},
      {"3D, a taller input", true, 60.0f, {0, -460, 1920, 1540}, 3604},
      {"3D, an empty input uses the layer", true, 60.0f, {0, 0, 0, 0}, 1948},
      {"3D, a shorter input uses the layer", true, 60.0f, {0, 0, 100, 100}, 1948},
  };
  for (const Case& c : cases) {
    RenderSettings s = MetalDefaults();
    s.ThreeD = c.threeD;
    s.Depth = c.depth;
    // Has to come before FrameMarginFor, which starts from the base margin and layer size stored
    // here.
    ApplyLayerRequest(Layer(1920, 1080, 1.0), s);
    EXPECT_EQ(FrameMarginFor(s, c.inputMax), c.margin) << c.name;
  }
}

TEST(LayerRequest, ResultRectanglesGrowAndAreClippedToTheRequest) {
  struct Case {
    const char* name;
    PixelRect result, max, asked;
    int32_t margin;
    PixelRect expectedResult, expectedMax;
  };
  // Both rectangles grow by the margin, but only the result is cut to the request. An empty result
  // stays as it is, and an empty maximum takes the grown result. When the request lies beside the
  // result, the right and bottom edges stop at the left and top: (50, 50, 50, 50), never a
  // negative size.
  const Case cases[] = {
      {"grown, the request larger",
       {0, 0, 16, 16},
       {0, 0, 16, 16},
       {-100, -100, 100, 100},
       10,
       {-10, -10, 26, 26},
       {-10, -10, 26, 26}},
      {"clipped to the request",
       {0, 0, 16, 16},
       {-5, -5, 30, 30},
       {2, 3, 8, 100},
       10,
       {2, 3, 8, 26},
       {-15, -15, 40, 40}},
      {"empty input: a zero-size result where the request clips it",
       {5, 5, 5, 5},
       {5, 5, 5, 5},
       {0, 0, 100, 100},
       10,
       {5, 5, 5, 5},
       {5, 5, 5, 5}},
      {"empty maximum: the grown result",
       {0, 0, 16, 16},
       {0, 0, 0, 0},
       {-100, -100, 100, 100},
       4,
       {-4, -4, 20, 20},
       {-4, -4, 20, 20}},
      {"a request beside the result",
       {0, 0, 16, 16},
       {0, 0, 16, 16},
       {50, 50, 60, 60},
       4,
       {50, 50, 50, 50},
       {-4, -4, 20, 20}},
      {"growth saturates",
       {INT32_MIN + 2, 0, INT32_MAX - 2, 16},
       {0, 0, 16, 16},
       {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
       10,
       {INT32_MIN, -10, INT32_MAX, 26},
       {-10, -10, 26, 26}},
  };
  for (const Case& c : cases) {
    // In the last case INT32_MIN + 2 - 10 would overflow, so the edge stops at INT32_MIN, and the
    // right edge likewise at INT32_MAX.
    const ResultRects r = ResultRectsFor(c.result, c.max, c.asked, c.margin);
    ExpectRect(r.result, c.expectedResult, c.name);
    ExpectRect(r.maxResult, c.expectedMax, c.name);
  }
  int32_t stored[4] = {};
  // Four different values, so two swapped edges would show.
  StoreRect(PixelRect{1, 2, 3, 4}, stored);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(stored[i], i + 1) << "left, top, right, bottom";
}

}  // namespace
}  // namespace lustrovia
