// The row shaders take a row's covered pixels several at a time. A pixel's colour must not
// depend on which other pixels share its group, nor on where in the group it falls: shading a
// frame again with holes punched into the coverage (the maps and the light kept, so every pixel
// left has the same inputs) shifts every later pixel of a row to another place in the groups,
// and each of them must get the same bits, while the holes keep what the outputs held.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "render/chrome/prism_chrome.h"
#include "render/metal/prism_metal.h"
#include "support/frame_fixture.h"

namespace lustrovia {
namespace {

using testing::CapturedFrame;
using testing::StyleOutputs;

constexpr int32_t kW = 300;
constexpr int32_t kH = 170;
constexpr float kUntouched = -7.0f;  // what the outputs hold before shading

// Two lines of letters and a soft disc, at an alpha below 1 on the right half, so the rows hold
// face, bevel and antialiased edge pixels side by side.
FloatImage Letters() {
  FloatImage image(kW, kH);
  testing::PaintTextBlocks(image, 16, 14, 52);
  testing::PaintDisc(image, kW - 40, kH - 40, 18);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = kW / 2; x < kW; ++x)
      for (int c = 0; c < 4; ++c) image.At(x, y)[c] *= 0.8f;
  return image;
}

// The holes: scattered single pixels and short runs, at places that differ from row to row.
bool IsHole(int32_t x, int32_t y) { return (x * 13 + y * 7) % 23 < 3 || (x + 3 * y) % 41 == 0; }

StyleOutputs Untouched() {
  StyleOutputs o(kW, kH);
  for (float& v : o.out.pixels) v = kUntouched;
  for (FloatPlane* p : {&o.glow.red, &o.glow.green, &o.glow.blue, &o.opacity.plane})
    for (float& v : p->values) v = kUntouched;
  return o;
}

enum class Look { kMetal, kChrome };

struct Case {
  const char* name;
  Look look;
  float sharpness;  // 1: a hard bevel, whose outer rim has neither face nor edge colour
  float grain;
};

const Case kCases[] = {
    {"metal, defaults", Look::kMetal, 0.36f, 0.62f},
    {"metal, hard bevel, no grain", Look::kMetal, 1.0f, 0.0f},
    {"chrome, defaults", Look::kChrome, 0.36f, 0.62f},
    {"chrome, hard bevel, no grain", Look::kChrome, 1.0f, 0.0f},
};

// Shades every row of context (whose source may have holes) with the maps and light made for
// frame's own source.
StyleOutputs Shade(const Case& c, const CapturedFrame& frame, const StyleContext& context) {
  StyleOutputs o = Untouched();
  RenderSettings settings = c.look == Look::kMetal ? MetalDefaults() : ChromeDefaults();
  settings.BevelSharpness = c.sharpness;
  settings.Grain = c.grain;
  if (c.look == Look::kMetal) {
    MetalFrame f;
    PrepareMetalFrame(settings, frame.context, testing::SerialRunner(), f);
    const MetalShadeInputs in = MetalShadeInputsFor(context, f, o.out, o.glow, o.opacity);
    for (int32_t y = 0; y < kH; ++y) ShadeMetalRow(in, y);
  } else {
    const ShapeScalars scalars = ChromeShapeScalars(settings, frame.context);
    const ShapeMaps maps = BuildShapeMaps(frame.context, scalars, testing::SerialRunner());
    const ChromeLight light =
        SetUpChromeLight(settings, frame.context, scalars.edgeSigma, testing::SerialRunner());
    const ChromeShadeInputs in =
        ChromeShadeInputsFor(context, scalars, maps, light, o.out, o.glow, o.opacity);
    for (int32_t y = 0; y < kH; ++y) ShadeChromeRow(in, y);
  }
  return o;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(RowStrips, APixelsColourDoesNotDependOnTheCoveredPixelsBesideIt) {
  const CapturedFrame frame = testing::CaptureFrame(Letters(), 0.5);
  ASSERT_TRUE(frame.captured);
  FloatImage holed = frame.source;
  size_t holes = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      if (IsHole(x, y) && holed.At(x, y)[3] > 0.0f) {
        for (int ch = 0; ch < 4; ++ch) holed.At(x, y)[ch] = 0.0f;
        ++holes;
      }
  ASSERT_GT(holes, 1000u) << "the holes must fall on covered pixels";
  StyleContext holedContext = frame.context;
  holedContext.source = &holed;

  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const StyleOutputs whole = Shade(c, frame, frame.context);
    const StyleOutputs punched = Shade(c, frame, holedContext);
    size_t differing = 0, shaded = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const size_t i = static_cast<size_t>(y) * kW + x;
        const bool covered = holed.At(x, y)[3] > 0.0f;
        shaded += covered;
        const auto expect = [&](const auto& a, const auto& b, size_t at) {
          differing += !SameBits(b[at], covered ? a[at] : kUntouched);
        };
        for (size_t ch = 0; ch < 4; ++ch) expect(whole.out.pixels, punched.out.pixels, i * 4 + ch);
        expect(whole.glow.red.values, punched.glow.red.values, i);
      }
    EXPECT_GT(shaded, 5000u);
    EXPECT_EQ(differing, 0u) << "values that moved, of " << shaded << " shaded pixels";
  }
}

}  // namespace
}  // namespace lustrovia
