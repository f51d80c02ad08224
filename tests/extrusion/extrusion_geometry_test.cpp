#include "render/extrusion/extrusion_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "extrusion_fixtures.h"
#include "render/settings/render_settings.h"

namespace lustrovia {
namespace {

using testing::PaintRect;

RenderSettings ThreeDSettings(float depth, float perspective) {
  RenderSettings s;
  s.ThreeD = true;
  s.Depth = depth;
  s.Perspective = perspective;
  return s;
}

TEST(ExtrusionGeometry, ShapeBoxCoversAlphaAboveThreshold) {
  FloatImage image(10, 8);
  PaintRect(image, 2, 3, 5, 6);
  PaintRect(image, 7, 1, 8, 2, 0.02f);  // not above the threshold
  const AlphaBox box = FindAlphaBox(image, 10, 8);
  EXPECT_EQ(box.x0, 2);
  EXPECT_EQ(box.y0, 3);
  EXPECT_EQ(box.x1, 5);
  EXPECT_EQ(box.y1, 6);

  const AlphaBox none = FindAlphaBox(FloatImage(10, 8), 10, 8);
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(none.x0, 10);
  EXPECT_EQ(none.y0, 8);
  EXPECT_EQ(none.x1, 0);
  EXPECT_EQ(none.y1, 0);
}

TEST(ExtrusionGeometry, ScaleHasAFloorOfEightPixelsAtFullResolution) {
  struct Case {
    const char* name;
    float lineHeight, resolutionScale, expected;
  };
  const Case cases[] = {{"tiny shape, full resolution", 3.0f, 1.0f, 8.0f},
                        {"tiny shape, half resolution", 3.0f, 0.5f, 4.0f},
                        {"no resolution scale counts as full", 3.0f, 0.0f, 8.0f},
                        {"a tall line wins", 20.0f, 1.0f, 20.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(ExtrusionScale(c.lineHeight, c.resolutionScale), c.expected) << c.name;
  }
}

TEST(ExtrusionGeometry, CentredVanishingPointWithoutPerspectivePushesEverythingStraightDown) {
  // Box (10, 20)-(30, 40), scale 20, Depth 8 %: a parallel push of 1.6 pixels straight down,
  // softened by f = (1 + (1/9)^2)^(-1/4) since the reach is three times the depth.
  const RenderSettings settings = ThreeDSettings(8.0f, 0.0f);
  const FrameGeometry geometry;  // centred vanishing point
  const ExtrusionFrame frame = MakeExtrusionFrame(settings, geometry, 10, 20, 30, 40, 20);
  EXPECT_FLOAT_EQ(frame.vanishX, 20.0f);
  EXPECT_FLOAT_EQ(frame.vanishY, 46.0f);  // 0.3 x scale below the box
  EXPECT_EQ(frame.dirX, 0.0f);
  EXPECT_FLOAT_EQ(frame.dirY, 1.0f);
  EXPECT_FLOAT_EQ(frame.parallelDepth, 1.6f);
  EXPECT_EQ(frame.perspectiveGain, 0.0f);
  EXPECT_FLOAT_EQ(frame.invReach, 1.0f / 4.8f);

  const ExtrusionVector reference = ExtrusionOffset(frame, 20.0f, 30.0f);
  EXPECT_EQ(reference.dx, 0.0f);
  EXPECT_NEAR(reference.dy, 1.5950995f, 1e-6f);
  const float points[][2] = {{0.5f, 0.5f}, {10.5f, 39.5f}, {-40.0f, 200.0f}, {1000.0f, -3.0f}};
  for (const auto& p : points) {
    const ExtrusionVector d = ExtrusionOffset(frame, p[0], p[1]);
    EXPECT_EQ(d.dx, reference.dx) << p[0] << ", " << p[1];
    EXPECT_EQ(d.dy, reference.dy) << p[0] << ", " << p[1];
  }
}

TEST(ExtrusionGeometry, FullPerspectiveMovesPointsTowardsTheVanishingPoint) {
  const RenderSettings settings = ThreeDSettings(20.0f, 1.0f);
  FrameGeometry geometry;
  geometry.vanishingPointCentred = 0;
  geometry.vanishingPointX = 100.0f;
  geometry.vanishingPointY = -20.0f;
  const ExtrusionFrame frame = MakeExtrusionFrame(settings, geometry, 0, 0, 40, 20, 20);
  EXPECT_EQ(frame.parallelDepth, 0.0f);
  EXPECT_FLOAT_EQ(frame.vanishX, 100.0f);
  EXPECT_FLOAT_EQ(frame.vanishY, -20.0f);
  // Unit direction from the box centre (20, 10) towards (100, -20).
  EXPECT_NEAR(frame.dirX, 80.0f / std::sqrt(7300.0f), 1e-6f);
  EXPECT_NEAR(frame.dirY, -30.0f / std::sqrt(7300.0f), 1e-6f);
  // depth 4, half = max(20, 24) = 24: gain = 4 x 2.1276596 / 24.
  EXPECT_NEAR(frame.perspectiveGain, 0.35460993f, 1e-6f);

  const ExtrusionVector atVanish = ExtrusionOffset(frame, 100.0f, -20.0f);
  EXPECT_EQ(atVanish.dx, 0.0f);
  EXPECT_EQ(atVanish.dy, 0.0f);
  // A nearby point moves along the line to the vanishing point, by about gain x distance.
  const ExtrusionVector near = ExtrusionOffset(frame, 97.0f, -16.0f);
  EXPECT_NEAR(near.dx, 3.0f * 0.35460993f, 1e-3f);
  EXPECT_NEAR(near.dy, -4.0f * 0.35460993f, 1e-3f);
  // Far points are held back towards the reach of three times the depth (12 pixels).
  const ExtrusionVector far = ExtrusionOffset(frame, -2000.0f, 500.0f);
  const float length = std::sqrt(far.dx * far.dx + far.dy * far.dy);
  EXPECT_LT(length, 12.0f);
  EXPECT_GT(length, 11.99f);
  EXPECT_GT(far.dx, 0.0f);
  EXPECT_LT(far.dy, 0.0f);
}

TEST(ExtrusionGeometry, DirectionIsShortenedNearTheBoxCentre) {
  // Box (0, 0)-(20, 20), scale 20: the distance to the vanishing point counts as at least
  // 0.25 x scale = 5 pixels, so a point closer than that gives a direction shorter than 1 and a
  // point on the centre none at all.
  struct Case {
    const char* name;
    float vanishX, vanishY, dirX, dirY;
  };
  const Case cases[] = {
      {"far to the right", 50.0f, 10.0f, 1.0f, 0.0f}, {"5 pixels below", 10.0f, 15.0f, 0.0f, 1.0f},
      {"2 pixels right", 12.0f, 10.0f, 0.4f, 0.0f},   {"3 left, 4 up", 7.0f, 6.0f, -0.6f, -0.8f},
      {"1 left, 1 down", 9.0f, 11.0f, -0.2f, 0.2f},   {"on the centre", 10.0f, 10.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    FrameGeometry geometry;
    geometry.vanishingPointCentred = 0;
    geometry.vanishingPointX = c.vanishX;
    geometry.vanishingPointY = c.vanishY;
    const ExtrusionFrame frame =
        MakeExtrusionFrame(ThreeDSettings(10.0f, 0.0f), geometry, 0, 0, 20, 20, 20);
    EXPECT_NEAR(frame.dirX, c.dirX, 1e-6f) << c.name;
    EXPECT_NEAR(frame.dirY, c.dirY, 1e-6f) << c.name;
    // Perspective 0: every point is pushed along the direction by at most the parallel depth
    // (2 pixels) times its length; on the centre not at all.
    const ExtrusionVector d = ExtrusionOffset(frame, 3.0f, 17.0f);
    EXPECT_NEAR(d.dx * c.dirY, d.dy * c.dirX, 1e-6f) << c.name;
    EXPECT_LE(std::hypot(d.dx, d.dy), 2.0f * std::hypot(c.dirX, c.dirY) + 1e-6f) << c.name;
    EXPECT_GE(std::hypot(d.dx, d.dy), 1.99f * std::hypot(c.dirX, c.dirY)) << c.name;
  }
}

TEST(ExtrusionGeometry, MarginsGrowOnlyWhereThePushedBoxLeavesTheImage) {
  struct Look {
    bool threeD;
    float depth, perspective;
  };
  struct VanishingPoint {
    bool centred;
    float x, y;
  };
  struct Box {
    int32_t w, h, x0, y0, x1, y1;  // image size and painted box
  };
  struct Case {
    const char* name;
    Look look;
    VanishingPoint vanish;
    Box box;
    OutputMargins expected;
  };
  const VanishingPoint centred{true, 0, 0};
  const Box small{40, 30, 2, 1, 30, 20};
  // One line as tall as the image (scale 1080, Depth 8 %: depth 86.4).
  const Box tall{40, 1080, 10, 0, 30, 1080};
  const Case cases[] = {
      {"3D off", {false, 8, 0.6f}, centred, small, {0, 0, 0, 0}},
      {"Depth 0", {true, 0, 0.6f}, centred, small, {0, 0, 0, 0}},
      {"empty image", {true, 8, 0.6f}, centred, {40, 30, 0, 0, 0, 0}, {0, 0, 0, 0}},
      // parallel push 86.4 x 0.99694 = 86.14 straight down: bottom ceil(86.14) + 3.
      {"1080 rows, Perspective 0", {true, 8, 0}, centred, tall, {0, 3, 0, 90}},
      // the top corners travel 184.8 towards the point 324 rows below the box.
      {"1080 rows, Perspective 100", {true, 8, 1}, centred, tall, {0, 3, 0, 188}},
      {"1080 rows, Perspective 60", {true, 8, 0.6f}, centred, tall, {0, 3, 0, 135}},
      // scale 19, Depth 60 %: push (-8.23, -7.84) towards the upper left.
      {"vanishing point up and left", {true, 60, 0}, {false, -100, -100}, small, {10, 10, 0, 0}},
  };
  for (const Case& c : cases) {
    RenderSettings settings = ThreeDSettings(c.look.depth, c.look.perspective);
    settings.ThreeD = c.look.threeD;
    FrameGeometry geometry;
    geometry.vanishingPointCentred = c.vanish.centred ? 1 : 0;
    geometry.vanishingPointX = c.vanish.x;
    geometry.vanishingPointY = c.vanish.y;
    FloatImage image(c.box.w, c.box.h);
    PaintRect(image, c.box.x0, c.box.y0, c.box.x1, c.box.y1);
    const OutputMargins m = ExtrusionMargins(settings, geometry, image, c.box.w, c.box.h);
    EXPECT_EQ(m.left, c.expected.left) << c.name;
    EXPECT_EQ(m.top, c.expected.top) << c.name;
    EXPECT_EQ(m.right, c.expected.right) << c.name;
    EXPECT_EQ(m.bottom, c.expected.bottom) << c.name;
  }
}

}  // namespace
}  // namespace lustrovia
