#include "tools/text_layer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace lustrovia::cli {
namespace {

struct Ink {
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;  // inclusive box of alpha > 0
  int opaque = 0;                                            // pixels with alpha 1
  int partial = 0;                                           // anti-aliased edge pixels
};

Ink InkOf(const RgbaImage& image) {
  Ink ink;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float a = image.At(x, y)[3];
      if (a <= 0.0f) continue;
      ink.minX = std::min(ink.minX, x);
      ink.maxX = std::max(ink.maxX, x);
      ink.minY = std::min(ink.minY, y);
      ink.maxY = std::max(ink.maxY, y);
      if (a >= 1.0f)
        ++ink.opaque;
      else
        ++ink.partial;
    }
  }
  return ink;
}

TEST(TextLayer, FitsTheInkWithAMarginOfHalfTheSize) {
  TextLayerOptions options;
  options.text = "LUSTROVIA";
  options.sizePixels = 32;
  const RgbaImage image = RenderTextLayer(options);
  const Ink ink = InkOf(image);
  ASSERT_GE(ink.maxX, 0);
  // 16 pixels of margin on every side (one pixel of slack for the centring's rounding).
  EXPECT_NEAR(ink.minX, 16, 1);
  EXPECT_NEAR(image.width - 1 - ink.maxX, 16, 1);
  EXPECT_NEAR(ink.minY, 16, 1);
  EXPECT_NEAR(image.height - 1 - ink.maxY, 16, 1);
  // Capitals of a 32-pixel font stand about 23 pixels tall; nine letters are far wider.
  EXPECT_NEAR(ink.maxY - ink.minY + 1, 23, 2);
  EXPECT_GT(ink.maxX - ink.minX, 150);
  EXPECT_GT(ink.opaque, 500);
  EXPECT_GT(ink.partial, 50);
  // The layer is white; only its alpha carries the letters.
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    ASSERT_EQ(image.pixels[i], 1.0f);
    ASSERT_EQ(image.pixels[i + 2], 1.0f);
  }
}

TEST(TextLayer, CentredOnAGivenCanvasAndScaledBySize) {
  TextLayerOptions options;
  options.text = "Ag";
  options.canvasWidth = 64;
  options.canvasHeight = 48;
  options.sizePixels = 16;
  const Ink small = InkOf(RenderTextLayer(options));
  options.sizePixels = 32;
  const RgbaImage image = RenderTextLayer(options);
  ASSERT_EQ(image.width, 64);
  ASSERT_EQ(image.height, 48);
  const Ink large = InkOf(image);
  EXPECT_NEAR((large.minX + large.maxX) / 2.0, 31.5, 1.0);
  EXPECT_NEAR((large.minY + large.maxY) / 2.0, 23.5, 1.0);
  const double ratio = double(large.maxY - large.minY + 1) / (small.maxY - small.minY + 1);
  EXPECT_NEAR(ratio, 2.0, 0.2);
}

TEST(TextLayer, ClearErrors) {
  struct Case {
    const char* name;
    TextLayerOptions options;
    const char* expected;
  };
  auto make = [](std::string text, std::string font, double size, int w, int h) {
    TextLayerOptions o;
    o.text = std::move(text);
    o.fontPath = std::move(font);
    o.sizePixels = size;
    o.canvasWidth = w;
    o.canvasHeight = h;
    return o;
  };
  const Case kCases[] = {
      {"empty text", make("", kDefaultFontPath, 32, 0, 0), "empty"},
      {"blank text", make("   ", kDefaultFontPath, 32, 0, 0), "no visible glyph"},
      {"no font", make("A", "/nonexistent/font.ttf", 32, 0, 0), "/nonexistent/font.ttf"},
      {"not a font", make("A", LUSTROVIA_PNGSUITE_DIR "/basn0g01.png", 32, 0, 0),
       "cannot open font"},
      {"size zero", make("A", kDefaultFontPath, 0, 0, 0), "between 1 and 4096"},
      {"huge canvas", make("A", kDefaultFontPath, 32, 20000, 20), "larger than the limit"},
  };
  for (const Case& c : kCases) {
    try {
      RenderTextLayer(c.options);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace lustrovia::cli
