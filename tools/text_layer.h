// Text as a layer: lines set with HarfBuzz (shaping, kerning, ligatures) at the font's line
// spacing and drawn with FreeType's anti-aliased rasteriser into the alpha of a white RGBA image,
// so that the effect can be tried on words without an input image. Characters the font lacks
// are drawn from a fallback font fontconfig finds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/image_io.h"

namespace lustrovia::cli {

// The font the tool uses unless told otherwise (from the DejaVu core fonts package).
extern const char* const kDefaultFontPath;

// Where each line sits within the widest one, by their advances.
enum class TextAlign { kLeft, kCentre, kRight };

struct TextLayerOptions {
  std::string text;                         // UTF-8; a line break starts a new line
  std::string fontPath = kDefaultFontPath;  // any font FreeType opens
  double sizePixels = 96.0;                 // em size in pixels
  // Layer size; 0 x 0 fits the layer to the inked text with a margin of half the size on
  // every side. Text is centred on the layer either way.
  int32_t canvasWidth = 0;
  int32_t canvasHeight = 0;
  TextAlign align = TextAlign::kCentre;
};

// What setting the text found: the fallback font files it used, and the characters no font has
// (each once, in the order met), which are drawn as the chosen font's missing-glyph box.
struct TextReport {
  std::vector<std::string> fallbacks;
  std::vector<uint32_t> missing;
};

// Sets the text. Throws FileError when the font cannot be opened, and std::invalid_argument
// (one line) for empty text, text that is not valid UTF-8, a size outside 1..4096 pixels, text
// with no visible glyph, or a layer larger than the limits.
RgbaImage RenderTextLayer(const TextLayerOptions& options, const ImageLimits& limits = {},
                          TextReport* report = nullptr);

// Library versions, for the About text.
std::string TextLibraryVersions();

}  // namespace lustrovia::cli
