// The side light on a flat bevel plateau: the height there is constant, so the surface faces
// straight out and both looks give it the light of a flat face. The blurred height plane
// carries rounding residue of either sign; these tests shade real frames large enough for the
// blurs to run long and check that the residue never decides the light (a column of side-lit
// pixels hanging below every letter), while real slopes keep their left and right sides apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/frame_fixture.h"
#include "render/chrome/prism_chrome.h"
#include "render/core/shading_stages.h"
#include "render/metal/prism_metal.h"

namespace lustrovia {
namespace {

using testing::CapturedFrame;
using testing::StyleOutputs;

constexpr int32_t kW = 420;
constexpr int32_t kH = 260;

// A plate with two lines of text-like letters of the given size cut out of it, placed off the
// centre so that the shape is not its own mirror image. Its alpha is a gradient from 0.55 on the
// left to 0.7 on the right, with a small opaque badge in the top right corner, as a logo plate
// drawn through its luminance gives: the alpha ramp stays below 1 on the plateau, so the bevel's
// rim reflections, which the side light scales, reach onto it.
FloatImage PlateWithText(float letterSize) {
  FloatImage letters(kW, kH);
  testing::PaintTextBlocks(letters, 60, 40, letterSize);
  FloatImage image(kW, kH);
  testing::PaintBar(image, 12, 12, kW - 12, kH - 12);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      float* p = image.At(x, y);
      const float a = p[3] * (0.55f + 0.15f * static_cast<float>(x) / (kW - 1)) *
                      (1.0f - letters.At(x, y)[3]);
      p[0] = p[1] = p[2] = p[3] = a;
    }
  testing::PaintDisc(image, kW - 30, 30, 6);
  return image;
}

FloatImage LargeLetters() { return PlateWithText(72); }
FloatImage SmallLetters() { return PlateWithText(40); }

FloatImage Mirrored(const FloatImage& image) {
  FloatImage m(image.width, image.height);
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      std::copy_n(image.At(image.width - 1 - x, y), 4, m.At(x, y));
  return m;
}

enum class Look { kMetal, kChrome };

std::string LookName(Look look) { return look == Look::kMetal ? "Prism Metal" : "Prism Chrome"; }

// Builds the look's shape maps and light for the frame, lets edit change the maps, and shades
// every row with the look's own shader. Returns the colour the shader wrote.
FloatImage Shade(Look look, const StyleContext& context,
                 const std::function<void(ShapeMaps&)>& edit = [](ShapeMaps&) {}) {
  StyleOutputs o(context.width, context.height);
  if (look == Look::kMetal) {
    const RenderSettings settings = MetalDefaults();
    MetalFrame f;
    PrepareMetalFrame(settings, context, testing::SerialRunner(), f);
    edit(f.maps);
    const MetalShadeInputs in = MetalShadeInputsFor(context, f, o.out, o.glow, o.opacity);
    for (int32_t y = 0; y < context.height; ++y) ShadeMetalRow(in, y);
  } else {
    const RenderSettings settings = ChromeDefaults();
    const ShapeScalars scalars = ChromeShapeScalars(settings, context);
    ShapeMaps maps = BuildShapeMaps(context, scalars, testing::SerialRunner());
    const ChromeLight light =
        SetUpChromeLight(settings, context, scalars.edgeSigma, testing::SerialRunner());
    edit(maps);
    const ChromeShadeInputs in =
        ChromeShadeInputsFor(context, scalars, maps, light, o.out, o.glow, o.opacity);
    for (int32_t y = 0; y < context.height; ++y) ShadeChromeRow(in, y);
  }
  return std::move(o.out);
}

// The shape maps of the look for the frame.
ShapeMaps MapsOf(Look look, const StyleContext& context) {
  const ShapeScalars scalars =
      look == Look::kMetal
          ? ComputeShapeScalars(MetalDefaults(), 7.3f * context.strokeSize, context.strokeSize,
                                context.resolutionScale, *context.source)
          : ChromeShapeScalars(ChromeDefaults(), context);
  return BuildShapeMaps(context, scalars, testing::SerialRunner());
}

// The x component of the surface normal at (x, y), with the shaders' border rule.
float NormalX(const FloatPlane& height, int32_t x, int32_t y) {
  const int32_t l = std::max(x - 1, 0), r = std::min(x + 1, height.width - 1);
  return -0.5f * (height.At(r, y) - height.At(l, y));
}

// The plateau: pixels whose height, and the heights of the four neighbours the shaders read,
// lie within 1e-5 of the plane's top: the flat top, whose residue is below 1e-6, and the last,
// nearly flat steps of the shoulder into it.
std::vector<uint8_t> PlateauOf(const FloatPlane& height) {
  const float top = *std::max_element(height.values.begin(), height.values.end());
  auto flat = [&](int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < height.width && y < height.height &&
           top - height.At(x, y) < 2e-6f;
  };
  std::vector<uint8_t> plateau(height.values.size(), 0);
  for (int32_t y = 0; y < height.height; ++y)
    for (int32_t x = 0; x < height.width; ++x)
      plateau[static_cast<size_t>(y) * height.width + x] = flat(x, y) && flat(x - 1, y) &&
                                                           flat(x + 1, y) && flat(x, y - 1) &&
                                                           flat(x, y + 1);
  return plateau;
}

struct Case {
  const char* name;
  Look look;
  FloatImage (*shape)();
};

const Case kCases[] = {
    {"large letters", Look::kMetal, &LargeLetters},
    {"small letters", Look::kMetal, &SmallLetters},
    {"large letters", Look::kChrome, &LargeLetters},
    {"small letters", Look::kChrome, &SmallLetters},
};

// Shading the plateau as it comes out of the blurs gives the same colour as shading it with the
// residue taken out (the plateau set exactly to its top, so every normal there is exactly flat).
TEST(PlateauSideLight, RoundingResidueNeverLightsThePlateauFromTheSide) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(LookName(c.look) + ", " + c.name);
    const CapturedFrame frame = testing::CaptureFrame(c.shape());
    ASSERT_TRUE(frame.captured);
    std::vector<uint8_t> plateau;
    const FloatImage blurred = Shade(c.look, frame.context, [&](ShapeMaps& maps) {
      plateau = PlateauOf(maps.bevelHeight);
    });
    const FloatImage exact = Shade(c.look, frame.context, [](ShapeMaps& maps) {
      const std::vector<uint8_t> flat = PlateauOf(maps.bevelHeight);
      const float top = *std::max_element(maps.bevelHeight.values.begin(),
                                          maps.bevelHeight.values.end());
      for (size_t i = 0; i < flat.size(); ++i)
        if (flat[i]) maps.bevelHeight.values[i] = top;
    });

    // The residue also moves the normal's y component by up to 6e-7, which shifts the band
    // coordinate by 0.16 of that: colours of up to 2 move by a few float steps (at most 2.9e-6
    // measured). 1e-5 covers that; lighting a plateau pixel from the side moves its colour by
    // up to 0.5.
    size_t plateauPixels = 0, sideLit = 0;
    float worst = 0.0f;
    for (size_t i = 0; i < plateau.size(); ++i) {
      if (!plateau[i]) continue;
      ++plateauPixels;
      float d = 0.0f;
      for (int ch = 0; ch < 3; ++ch)
        d = std::max(d, std::fabs(blurred.pixels[i * 4 + ch] - exact.pixels[i * 4 + ch]));
      worst = std::max(worst, d);
      sideLit += d > 1e-5f;
    }
    EXPECT_GT(plateauPixels, 10000u) << "the fixture must have a wide plateau";
    EXPECT_EQ(sideLit, 0u) << "plateau pixels lit from the side, of " << plateauPixels
                           << "; largest colour change " << worst;
  }
}

// Where the bevel really slopes, the shape's mirror image turns every face the other way, so
// every pixel of a real slope gets the other side light in the mirrored frame.
TEST(PlateauSideLight, RealSlopesKeepTheirSidesInTheMirrorImage) {
  for (Look look : {Look::kMetal, Look::kChrome}) {
    SCOPED_TRACE(LookName(look));
    const FloatImage image = LargeLetters();
    const CapturedFrame frame = testing::CaptureFrame(image);
    const CapturedFrame mirror = testing::CaptureFrame(Mirrored(image));
    const ShapeMaps maps = MapsOf(look, frame.context);
    const ShapeMaps mirrored = MapsOf(look, mirror.context);
    size_t left = 0, right = 0, kept = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 1; x < kW - 1; ++x) {
        const float nx = NormalX(maps.bevelHeight, x, y);
        if (std::fabs(nx) < 1e-3f) continue;  // a real slope: far above the residue
        const float side = SideLight(nx);
        const float mirroredSide = SideLight(NormalX(mirrored.bevelHeight, kW - 1 - x, y));
        (nx < 0.0f ? left : right) += 1;
        kept += side == mirroredSide;
        EXPECT_EQ(side, nx < 0.0f ? 1.0f : 0.6f) << "at " << x << ", " << y;
      }
    EXPECT_GT(left, 1000u);
    EXPECT_GT(right, 1000u);
    EXPECT_EQ(kept, 0u) << "slope pixels whose side light did not swap in the mirror image";
  }
}

}  // namespace
}  // namespace lustrovia
