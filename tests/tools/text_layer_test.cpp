/*
 * Renders short texts and measures where their ink lands, so the checks rest on boxes, rows and
 * counts instead of stored pictures. InkOf reduces an image to one box and two pixel counts;
 * InkedRowRuns finds the rows of each text line, and those rows go to InkOfRows to measure that
 * line alone. Font lookup is checked by path and family, and failing input by a fragment of the
 * exception's message. The expected sizes follow DejaVu's metrics, so another font would need
 * other numbers.
 */
#include "tools/text_layer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tools/font_lookup.h"

namespace lustrovia::cli {
namespace {

// With no ink the box stays inverted (min 1 << 30, max -1), so the first inked pixel sets all four
// edges without a special case, and maxX >= 0 tells that something was drawn. The edges are
// inclusive: a width is maxX - minX + 1.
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
      // Fully transparent pixels must be skipped before the box grows, or it would always span the
      // whole image.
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
  // Stops here when nothing was drawn, as the margins of an inverted box mean nothing.
  ASSERT_GE(ink.maxX, 0);
  // 16 pixels of margin on every side (one pixel of slack for the centring's rounding).
  EXPECT_NEAR(ink.minX, 16, 1);
  // maxX is itself an inked column, hence the extra 1: a width of 100 with maxX 83 leaves 100 - 1
  // - 83 = 16 columns.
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
  // The canvas is fixed, so only the font size differs between the two renders.
  const Ink small = InkOf(RenderTextLayer(options));
  options.sizePixels = 32;
  const RgbaImage image = RenderTextLayer(options);
  ASSERT_EQ(image.width, 64);
  ASSERT_EQ(image.height, 48);
  const Ink large = InkOf(image);
  // Centres are in pixel indices: columns 0 to 63 have their middle at 31.5, rows 0 to 47 at 23.5.
  EXPECT_NEAR((large.minX + large.maxX) / 2.0, 31.5, 1.0);
  EXPECT_NEAR((large.minY + large.maxY) / 2.0, 23.5, 1.0);
  // The cast keeps this from being an integer division. Heights are whole pixels, so 15 against 31
  // would give 2.07, which the tolerance allows.
  const double ratio = double(large.maxY - large.minY + 1) / (small.maxY - small.minY + 1);
  EXPECT_NEAR(ratio, 2.0, 0.2);
}

// The rows with ink, as runs of consecutive rows: one per line of text.
std::vector<std::pair<int, int>> InkedRowRuns(const RgbaImage& image) {
  // Inked rows 3, 4, 5 and 9 give {3, 5} and {9, 9}. A glyph with a gap in its height, such as
  // "i", would split its line in two, so this suits texts of plain capitals.
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < image.height; ++y) {
    bool inked = false;
    for (int x = 0; x < image.width && !inked; ++x) inked = image.At(x, y)[3] > 0.0f;
    if (!inked) continue;
    if (!runs.empty() && runs.back().second == y - 1) {
      runs.back().second = y;
    } else {
      runs.emplace_back(y, y);
    }
  }
  return runs;
}

// The ink's box within rows [top, bottom].
Ink InkOfRows(const RgbaImage& image, int top, int bottom) {
  // Only alpha is copied, which is all InkOf reads. The returned columns are those of the image,
  // but the rows count from the top of the band.
  RgbaImage band(image.width, bottom - top + 1);
  for (int y = top; y <= bottom; ++y) {
    for (int x = 0; x < image.width; ++x) band.At(x, y - top)[3] = image.At(x, y)[3];
  }
  return InkOf(band);
}

TEST(TextLayer, LinesSitAtTheLineSpacingAndAlign) {
  TextLayerOptions options;
  options.sizePixels = 32;
  options.text = "H";
  const Ink one = InkOf(RenderTextLayer(options));
  struct Case {
    TextAlign align;
    const char* name;
  };
  for (const Case c : {Case{TextAlign::kLeft, "left"}, Case{TextAlign::kCentre, "centre"},
                       Case{TextAlign::kRight, "right"}}) {
    SCOPED_TRACE(c.name);
    options.text = "H\nHHHH";
    options.align = c.align;
    const RgbaImage image = RenderTextLayer(options);
    const auto runs = InkedRowRuns(image);
    // Both runs are indexed below, so any other count has to end the test.
    ASSERT_EQ(runs.size(), 2u);
    // Capitals of one height, one DejaVu line spacing (1.164 em, 37.25 pixels) apart.
    EXPECT_EQ(runs[0].second - runs[0].first, one.maxY - one.minY);
    EXPECT_EQ(runs[1].second - runs[1].first, one.maxY - one.minY);
    EXPECT_NEAR(runs[1].first - runs[0].first, 37.25, 1.0);
    const Ink top = InkOfRows(image, runs[0].first, runs[0].second);
    const Ink bottom = InkOfRows(image, runs[1].first, runs[1].second);
    // Four letters plus the gaps between them are wider than three times one letter, so this also
    // shows that the short line is the upper one.
    EXPECT_GT(bottom.maxX - bottom.minX, 3 * (top.maxX - top.minX));
    // Where the short line sits, to a pixel (the shift is whole pixels).
    switch (c.align) {
      case TextAlign::kLeft:
        // Both lines begin with the same letter and so the same space before its ink, which lets
        // the columns be exactly equal.
        EXPECT_EQ(top.minX, bottom.minX);
        break;
      case TextAlign::kCentre:
        // Sums of both edges are twice the centres, so a difference of 2 is one pixel of centre.
        EXPECT_NEAR(top.minX + top.maxX, bottom.minX + bottom.maxX, 2);
        break;
      case TextAlign::kRight:
        EXPECT_NEAR(top.maxX, bottom.maxX, 1);
        break;
    }
  }
  // A carriage return before a line break is not a character of the line.
  options.text = "H\r\nHHHH";
  TextReport report;
  // The align option still holds the loop's last case, right, where a carriage return with a width
  // of its own would push the short line out of place.
  const RgbaImage crlf = RenderTextLayer(options, {}, &report);
  options.text = "H\nHHHH";
  EXPECT_TRUE(crlf.pixels == RenderTextLayer(options).pixels);
  EXPECT_TRUE(report.missing.empty());
}

TEST(TextLayer, CharactersTheFontLacksComeFromAFallbackFont) {
  struct Case {
    const char* text;
    bool fallback;
    std::vector<uint32_t> missing;
  };
  // The last literal is in two pieces because a hex escape takes every hex digit after it, and "b"
  // is one. Its unassigned character occurs twice but is expected in the report once.
  const Case kCases[] = {
      {"LUSTROVIA", false, {}},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", true, {}},  // Japanese, not in DejaVu
      {"a\xCD\xB8" "b\xCD\xB8", false, {0x378}},  // unassigned, in no font
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    TextLayerOptions options;
    options.text = c.text;
    options.sizePixels = 24;
    TextReport report;
    const Ink ink = InkOf(RenderTextLayer(options, {}, &report));
    EXPECT_EQ(!report.fallbacks.empty(), c.fallback);
    EXPECT_EQ(report.missing, c.missing);
    // Holds for the last case too: a missing character does not keep its neighbours from being
    // drawn.
    EXPECT_GT(ink.opaque, 20);
  }
}

TEST(TextLayer, FontsByFamilyName) {
  const FontChoice serif = FindFont("DejaVu Serif:bold");
  EXPECT_EQ(serif.path, "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf");
  EXPECT_TRUE(SameFamily("dejavu serif:bold", serif));
  // An unknown family is no error: FindFont still returns a choice, and SameFamily reveals that it
  // is a substitute. A path to a file that does not exist throws instead.
  EXPECT_FALSE(SameFamily("No Such Family", FindFont("No Such Family")));
  EXPECT_EQ(FindFont(kDefaultFontPath).path, kDefaultFontPath);  // a file as it is
  EXPECT_THROW(FindFont("/no/such/font.ttf"), FileError);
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
  // Each case spoils one option and keeps the others usable, so the expected fragment can only
  // come from that option's check.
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
      // Reached only when rendering did not throw, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace lustrovia::cli
