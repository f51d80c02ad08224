#include "render/extrusion/extrusion_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "extrusion_fixtures.h"
#include "render/extrusion/extrusion_geometry.h"
#include "render/settings/render_settings.h"

namespace lustrovia {
namespace {

using testing::PaintRect;
using testing::ThreadPoolSuite;

// A 24 x 24 working image holding one bar (columns 6 .. 17, rows 14 .. 21) of alpha `alpha`,
// extruded straight down (centred vanishing point) by Depth 60 % of the 8-pixel scale, about
// 4.8 pixels: the wall hangs below the bar into a bottom margin.
struct Scene {
  static constexpr int32_t w = 24, h = 24;
  RenderSettings settings;
  FrameGeometry geometry;
  FloatImage source{w, h};
  FloatImage front{w, h};
  ShapeOpacity opacity{FloatPlane(w, h, 1.0f)};
  ExtrusionExchange exchange;
  ExtrusionState state;
  OutputMargins margins;
  int32_t outW = 0, outH = 0;

  explicit Scene(float alpha = 1.0f, float perspective = 0.0f, bool centred = true) {
    settings.ThreeD = true;
    settings.Depth = 60.0f;
    settings.Perspective = perspective;
    settings.LightAngle = 0.0f;
    settings.LightPosition = 30.0f;
    settings.SideLight = 1.0f;
    settings.Rim = 1.0f;
    geometry.vanishingPointCentred = centred ? 1 : 0;
    geometry.vanishingPointX = 60.0f;
    geometry.vanishingPointY = 60.0f;
    PaintRect(source, 6, 14, 18, 22, alpha);
    // The composited front: a display-encoded grey over the bar, premultiplied.
    PaintRect(front, 6, 14, 18, 22, alpha, 0.7f, 0.6f, 0.5f);

    exchange.envRamp.table = {0.1f, 0.2f, 0.3f, 0.9f, 0.8f, 0.7f};
    exchange.envRamp.offset = 0.0f;
    exchange.envRamp.scale = 1.0f;
    exchange.envRamp.count = 2;
    exchange.baseTint = {0.3f, 0.3f, 0.35f};
    exchange.coolEdge = {0.1f, 0.2f, 0.4f};
    exchange.warmEdge = {0.6f, 0.3f, 0.1f};
    exchange.lightColor = {1.0f, 0.95f, 0.9f};
    exchange.envTint = {1.0f, 1.0f, 1.0f};
    exchange.fringe = 0.5f;
    exchange.grainAmount = 0.0f;
    exchange.grainCell = 3.0f;
    exchange.alphaRamp = FloatPlane(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) exchange.alphaRamp.At(x, y) = source.Alpha(x, y);
    exchange.bandGridWidth = 4;
    exchange.bandGridHeight = 3;
    exchange.bandGrid = FloatPlane(4, 3, 0.5f);
    exchange.bandGridInvCell = 0.125f;
    exchange.bandGridOriginX = -4.0f;
    exchange.bandGridOriginY = -4.0f;
  }

  // Prepares the state from the straight front colour and returns the output image.
  FloatImage Render(const RowRunner& runner = RowRunner{}) {
    FloatImage straight(w, h);
    PaintRect(straight, 0, 0, w, h, 1.0f, 0.8f, 0.7f, 0.6f);
    PrepareExtrusion(state, settings, geometry, source, straight, opacity, exchange, w, h, runner);
    margins = ExtrusionMargins(settings, geometry, source, w, h);
    outW = w + margins.left + margins.right;
    outH = h + margins.top + margins.bottom;
    FloatImage out(outW, outH);
    ExtrusionPass(state, settings, geometry, FrontCoverage(source, opacity, runner), front,
                  exchange, w, h, out,
                  margins.left, margins.top, outW, outH, runner);
    return out;
  }
  // Output pixel of working pixel (x, y).
  const float* At(const FloatImage& out, int32_t x, int32_t y) const {
    return out.At(x + margins.left, y + margins.top);
  }
};

TEST(ExtrusionPass, SolidFrontPixelsAreCopiedUnchanged) {
  for (float alpha : {1.0f, 0.5f}) {
    Scene scene(alpha);
    const FloatImage out = scene.Render();
    ASSERT_EQ(scene.margins.bottom, 6) << alpha;  // ceil(4.785 - 2) + 3
    for (int32_t y = 14; y < 22; ++y) {
      for (int32_t x = 6; x < 18; ++x) {
        ASSERT_EQ(std::memcmp(scene.At(out, x, y), scene.front.At(x, y), 16), 0)
            << "alpha " << alpha << " at " << x << ", " << y;
      }
    }
  }
}

TEST(ExtrusionPass, MarginPixelsShowOnlyTheWall) {
  struct Case {
    const char* name;
    float alpha;  // the bar's coverage; the solid level is 2^-9 below it
  };
  for (const Case& c : {Case{"opaque bar", 1.0f}, Case{"half-covered bar: solid 0.498", 0.5f}}) {
    Scene scene(c.alpha);
    const FloatImage out = scene.Render();
    // Rows 24 and 25 lie in the margin, less than the 4.8-pixel push below the bar's bottom
    // edge: the march reaches the bar's full coverage, and the wall alone (front 0, m = 1)
    // covers the pixel as much as the bar does.
    for (int32_t y : {24, 25}) {
      for (int32_t x = 7; x < 17; ++x) {
        const float* p = scene.At(out, x, y);
        EXPECT_FLOAT_EQ(p[3], c.alpha) << c.name << " at " << x << ", " << y;
        for (int k = 0; k < 3; ++k) {
          EXPECT_GT(p[k], 0.0f) << c.name << " at " << x << ", " << y;
          EXPECT_LE(p[k], p[3]) << c.name << " at " << x << ", " << y;
        }
      }
    }
    // Farther than the push below the bar, and beside it, nothing is drawn.
    for (int32_t x = 0; x < Scene::w; ++x) {
      const float* p = scene.At(out, x, 28);
      EXPECT_EQ(p[3], 0.0f) << c.name << " at " << x << ", 28";
    }
    EXPECT_EQ(scene.At(out, 1, 24)[3], 0.0f) << c.name;
    EXPECT_EQ(scene.At(out, 0, 0)[3], 0.0f) << c.name;
  }
}

TEST(ExtrusionPass, SideLightAndRimLightTheWalls) {
  // The wall's colour comes only from the side light and the rim light: with both off the wall
  // still covers what it covers, but black; either one alone lights it.
  struct Case {
    const char* name;
    float sideLight, rim;
    bool lit;
  };
  const Case cases[] = {{"side light and rim off", 0.0f, 0.0f, false},
                        {"rim only", 0.0f, 1.0f, true},
                        {"side light only", 1.0f, 0.0f, true}};
  Scene reference;
  const FloatImage lit = reference.Render();
  for (const Case& c : cases) {
    Scene scene;
    scene.settings.SideLight = c.sideLight;
    scene.settings.Rim = c.rim;
    const FloatImage out = scene.Render();
    double colour = 0.0;
    for (int32_t y = 22; y < 26; ++y) {
      for (int32_t x = 7; x < 17; ++x) {
        const float* p = scene.At(out, x, y);
        EXPECT_EQ(p[3], reference.At(lit, x, y)[3]) << c.name << " at " << x << ", " << y;
        colour += p[0] + p[1] + p[2];
      }
    }
    if (c.lit) {
      EXPECT_GT(colour, 0.0) << c.name;
    } else {
      EXPECT_EQ(colour, 0.0) << c.name;
    }
  }
}

TEST(ExtrusionPass, WithoutPerspectiveTheWallsHaveConstantWidth) {
  // With Perspective 0 every pixel is pushed by the same vector, so the coverage the wall
  // leaves below the bar is the same in every interior column. With full perspective towards a
  // point off to the side the wall is slanted and the columns differ.
  struct Case {
    const char* name;
    float perspective;
    bool centred;
    bool constant;
  };
  const Case cases[] = {{"Perspective 0, centred", 0.0f, true, true},
                        {"Perspective 0, off-centre point", 0.0f, false, true},
                        {"Perspective 100, off-centre point", 1.0f, false, false}};
  for (const Case& c : cases) {
    Scene scene(1.0f, c.perspective, c.centred);
    const FloatImage out = scene.Render();
    bool same = true;
    for (int32_t y = 22; y < Scene::h + scene.margins.bottom; ++y) {
      // Columns whose march stays clear of the bar's sides even on the diagonal push.
      const float reference = scene.At(out, 11, y)[3];
      for (int32_t x = 12; x < 17; ++x) same = same && scene.At(out, x, y)[3] == reference;
    }
    EXPECT_EQ(same, c.constant) << c.name;
    float wall = 0.0f;
    for (int32_t y = 22; y < Scene::h + scene.margins.bottom; ++y) wall += scene.At(out, 12, y)[3];
    EXPECT_GT(wall, 1.0f) << c.name;  // there is a wall at all
  }
}

TEST(ExtrusionPass, GrainScalesOnlyTheWallColour) {
  Scene plain;
  const FloatImage without = plain.Render();
  Scene grained;
  grained.exchange.grainAmount = 0.3f;
  const FloatImage with = grained.Render();
  int compared = 0;
  for (int32_t y = 0; y < plain.outH; ++y) {
    for (int32_t x = 0; x < plain.outW; ++x) {
      const float* a = without.At(x, y);
      const float* b = with.At(x, y);
      const int32_t wx = x - plain.margins.left, wy = y - plain.margins.top;
      EXPECT_EQ(a[3], b[3]) << x << ", " << y;  // grain never changes the coverage
      const bool frontPixel =
          wx >= 0 && wx < Scene::w && wy >= 0 && wy < Scene::h && plain.front.Alpha(wx, wy) > 0.0f;
      if (frontPixel || a[3] == 0.0f) {
        EXPECT_EQ(std::memcmp(a, b, 16), 0) << x << ", " << y;
        continue;
      }
      const float g = WallGrainFactor(0.3f, 3.0f, 0.0f, 0.0f, wx, wy);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(b[k], std::min(a[k] * g, a[3]), 1e-6f) << x << ", " << y;
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 20);
}

TEST(ExtrusionPass, GrainFactorIsAStreakPatternAroundOne) {
  for (int32_t y = -5; y < 5; ++y)
    for (int32_t x = -5; x < 5; ++x) EXPECT_EQ(WallGrainFactor(0.0f, 2.0f, 7.0f, 3.0f, x, y), 1.0f);

  // Every pixel of a cell gets its cell's factor; moving the origin by one cell moves the
  // pattern by one cell.
  const float cell = 4.0f;
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      const float g = WallGrainFactor(1.0f, cell, 0.0f, 0.0f, x, y);
      EXPECT_EQ(g, WallGrainFactor(1.0f, cell, 0.0f, 0.0f, x - x % 4, y - y % 4));
      EXPECT_EQ(g, WallGrainFactor(1.0f, cell, 4.0f, 0.0f, x - 4, y));
      EXPECT_EQ(g, WallGrainFactor(1.0f, cell, 0.0f, -4.0f, x, y + 4));
    }
  }
  // Over many cells the factor stays within 1 +- 2.75 x amount and averages about 1.
  double sum = 0.0;
  float lo = 10.0f, hi = -10.0f;
  const int n = 200;
  for (int32_t y = 0; y < n; ++y) {
    for (int32_t x = 0; x < n; ++x) {
      const float g = WallGrainFactor(0.2f, 1.0f, 0.0f, 0.0f, x, y);
      sum += g;
      lo = std::min(lo, g);
      hi = std::max(hi, g);
    }
  }
  EXPECT_GE(lo, 1.0f - 0.55f);
  EXPECT_LE(hi, 1.0f + 0.55f);
  EXPECT_LT(lo, 0.8f);
  EXPECT_GT(hi, 1.2f);
  EXPECT_NEAR(sum / (n * n), 1.0, 0.02);
}

TEST(ExtrusionPass, SameImageOnOneAndFifteenThreads) {
  Scene one(1.0f, 0.6f, false);
  one.exchange.grainAmount = 0.2f;
  one.settings.SideLightAngle = -35.0f;
  Scene many(1.0f, 0.6f, false);
  many.exchange.grainAmount = 0.2f;
  many.settings.SideLightAngle = -35.0f;
  const FloatImage a = one.Render(ThreadPoolSuite<1>::Runner());
  const FloatImage b = many.Render(ThreadPoolSuite<15>::Runner());
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.pixels.size() * sizeof(float)), 0);
}

TEST(ExtrusionPass, FrontMayBeTheOutputWhenThereAreNoMargins) {
  // Without margins the pipeline's working output is the output image itself: every pixel
  // reads only its own front pixel before writing it, so drawing in place gives the same image.
  Scene scene;
  scene.source = FloatImage(Scene::w, Scene::h);
  scene.front = FloatImage(Scene::w, Scene::h);
  PaintRect(scene.source, 6, 4, 18, 12);
  PaintRect(scene.front, 6, 4, 18, 12, 1.0f, 0.7f, 0.6f, 0.5f);
  const FloatImage separate = scene.Render();
  ASSERT_EQ(scene.margins.left + scene.margins.top + scene.margins.right + scene.margins.bottom, 0);
  FloatImage inPlace = scene.front;
  ExtrusionPass(scene.state, scene.settings, scene.geometry,
                FrontCoverage(scene.source, scene.opacity, RowRunner{}), inPlace, scene.exchange, Scene::w, Scene::h, inPlace, 0, 0, Scene::w, Scene::h, RowRunner{});
  EXPECT_EQ(inPlace.pixels, separate.pixels);
  EXPECT_GT(separate.At(10, 13)[3], 0.5f);  // a wall below the bar
}

// The pipeline places the front in the output image and releases it before the walls are drawn:
// over the placed front the pass gives the bytes it gives with the front apart, with margins
// (the wall hangs into the bottom one) and without, on one thread and on fifteen.
TEST(ExtrusionPass, OverThePlacedFrontGivesTheSameImage) {
  struct Case {
    const char* name;
    int32_t top;  // the bar's first row: 14 pushes its wall into a margin, 4 keeps it inside
  };
  const Case kCases[] = {{"margins", 14}, {"no margins", 4}};
  const RowRunner runners[] = {RowRunner{}, ThreadPoolSuite<15>::Runner()};
  for (const Case& c : kCases) {
    for (const RowRunner& runner : runners) {
      Scene scene;
      scene.source = FloatImage(Scene::w, Scene::h);
      scene.front = FloatImage(Scene::w, Scene::h);
      PaintRect(scene.source, 6, c.top, 18, c.top + 8);
      PaintRect(scene.front, 6, c.top, 18, c.top + 8, 1.0f, 0.7f, 0.6f, 0.5f);
      const FloatImage apart = scene.Render(runner);
      FloatImage placed(scene.outW, scene.outH);
      for (int32_t y = 0; y < Scene::h; ++y) {
        std::memcpy(placed.At(scene.margins.left, y + scene.margins.top), scene.front.Row(y),
                    Scene::w * 4 * sizeof(float));
      }
      ExtrusionPassOverPlacedFront(scene.state, scene.settings, scene.geometry,
                                   FrontCoverage(scene.source, scene.opacity, runner),
                                   scene.exchange, Scene::w, Scene::h, placed, scene.margins.left,
                                   scene.margins.top, scene.outW, scene.outH, runner);
      EXPECT_EQ(placed.pixels, apart.pixels) << c.name;
      EXPECT_EQ(scene.margins.bottom > 0, c.top == 14) << c.name;
      // A wall below the bar, in the margin or inside the working image.
      EXPECT_GT(scene.At(apart, 10, c.top + 9)[3], 0.5f) << c.name;
    }
  }
}

TEST(ExtrusionPass, MismatchedSizesWriteNothing) {
  Scene scene;
  scene.Render();
  FloatImage out(scene.outW, scene.outH);
  out.pixels.assign(out.pixels.size(), 0.25f);
  // An output image smaller than the working image plus margins.
  ExtrusionPass(scene.state, scene.settings, scene.geometry,
                FrontCoverage(scene.source, scene.opacity, RowRunner{}), scene.front, scene.exchange, Scene::w, Scene::h, out, scene.margins.left,
                scene.margins.top, scene.outW, scene.outH - scene.margins.bottom - 1, RowRunner{});
  for (float v : out.pixels) ASSERT_EQ(v, 0.25f);
}

}  // namespace
}  // namespace lustrovia
