#include "tools/text_layer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tools/font_lookup.h"

namespace lustrovia::cli {

const char* const kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

namespace {

struct FreeTypeLibrary {
  FT_Library library = nullptr;
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType cannot start");
  }
  ~FreeTypeLibrary() { FT_Done_FreeType(library); }
};

struct FaceHandle {
  FT_Face face = nullptr;
  ~FaceHandle() {
    if (face) FT_Done_Face(face);
  }
};

struct HbFont {
  hb_font_t* font = nullptr;
  ~HbFont() {
    if (font) hb_font_destroy(font);
  }
};

struct HbBuffer {
  hb_buffer_t* buffer = hb_buffer_create();
  ~HbBuffer() { hb_buffer_destroy(buffer); }
};

// One shaped glyph's coverage bitmap and where its top-left pixel lands, in whole pixels
// relative to the pen's start on the baseline (y grows downwards).
struct PlacedGlyph {
  int32_t left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> coverage;
};

// Whether the bytes are well-formed UTF-8: no stray continuation bytes, no truncated or
// overlong sequences, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p < end) {
    const unsigned char c = *p++;
    if (c < 0x80) continue;
    int more = 0;
    uint32_t code = 0, least = 0;
    if ((c & 0xE0) == 0xC0) {
      more = 1, code = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2, code = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3, code = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (end - p < more) return false;
    for (int i = 0; i < more; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      code = (code << 6) | (*p & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  }
  return true;
}

// The code points of UTF-8 text (already checked well-formed) with the byte each starts at.
std::vector<std::pair<uint32_t, size_t>> CodePoints(const std::string& text) {
  std::vector<std::pair<uint32_t, size_t>> points;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
    uint32_t code = more == 0 ? c : more == 1 ? c & 0x1F : more == 2 ? c & 0x0F : c & 0x07;
    for (int k = 1; k <= more; ++k) code = (code << 6) | (text[i + k] & 0x3F);
    points.emplace_back(code, i);
    i += static_cast<size_t>(more) + 1;
  }
  return points;
}

// One font at the text's size: FreeType's face for drawing, HarfBuzz's font for shaping.
struct SizedFont {
  std::string path;
  FaceHandle face;
  HbFont hb;
};

std::unique_ptr<SizedFont> OpenFont(FT_Library library, const std::string& path, double size) {
  auto font = std::make_unique<SizedFont>();
  font->path = path;
  if (FT_New_Face(library, path.c_str(), 0, &font->face.face) != 0) {
    throw FileError("cannot open font '" + path + "'");
  }
  // The size in 26.6 fixed point: fractional sizes are kept.
  const auto size26 = static_cast<FT_F26Dot6>(std::lround(size * 64.0));
  if (FT_Set_Char_Size(font->face.face, 0, size26, 72, 72) != 0) {
    throw FileError("font '" + path + "' cannot be set at that size");
  }
  font->hb.font = hb_ft_font_create_referenced(font->face.face);
  return font;
}

// Characters that need no glyph of their own.
bool NeedsNoGlyph(uint32_t code) { return code < 0x20 || code == 0x7F || code == 0x200B; }

// The text's fonts: the chosen one first, then each fallback fontconfig found for a character
// the earlier ones lack, and the characters no font has.
class FontSet {
 public:
  FontSet(FT_Library library, const std::string& path, double size)
      : library_(library), size_(size) {
    fonts_.push_back(OpenFont(library, path, size));
  }

  // The font that draws `code`: the chosen one when it has the character (or nothing has it).
  size_t FontFor(uint32_t code, TextReport* report) {
    if (NeedsNoGlyph(code) || FT_Get_Char_Index(fonts_[0]->face.face, code) != 0) return 0;
    for (size_t i = 1; i < fonts_.size(); ++i) {
      if (FT_Get_Char_Index(fonts_[i]->face.face, code) != 0) return i;
    }
    const std::string path = FallbackFontFile(code);
    if (!path.empty()) {
      fonts_.push_back(OpenFont(library_, path, size_));
      if (FT_Get_Char_Index(fonts_.back()->face.face, code) != 0) {
        if (report) report->fallbacks.push_back(path);
        return fonts_.size() - 1;
      }
      fonts_.pop_back();
    }
    if (report && std::find(report->missing.begin(), report->missing.end(), code) ==
                      report->missing.end()) {
      report->missing.push_back(code);
    }
    return 0;
  }

  SizedFont& operator[](size_t i) { return *fonts_[i]; }

 private:
  FT_Library library_;
  double size_;
  std::vector<std::unique_ptr<SizedFont>> fonts_;
};

// Shapes text[start, start + length) (the whole line as context) with one font and draws its
// glyphs at their sub-pixel pen positions from (penX, penY), 26.6; moves the pen on.
void SetRun(SizedFont& font, const std::string& line, size_t start, size_t length, int64_t& penX,
            int64_t penY, std::vector<PlacedGlyph>& glyphs) {
  HbBuffer buffer;
  hb_buffer_add_utf8(buffer.buffer, line.c_str(), static_cast<int>(line.size()),
                     static_cast<unsigned int>(start), static_cast<int>(length));
  hb_buffer_guess_segment_properties(buffer.buffer);
  hb_shape(font.hb.font, buffer.buffer, nullptr, 0);
  unsigned int count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.buffer, &count);
  FT_Face face = font.face.face;
  for (unsigned int i = 0; i < count; ++i) {
    const int64_t x = penX + positions[i].x_offset;
    const int64_t y = penY - positions[i].y_offset;
    FT_Vector shift{static_cast<FT_Pos>(x & 63), static_cast<FT_Pos>(-(y & 63))};
    FT_Set_Transform(face, nullptr, &shift);
    if (FT_Load_Glyph(face, infos[i].codepoint, FT_LOAD_NO_HINTING) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      if (bitmap.width > 0 && bitmap.rows > 0 && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        PlacedGlyph glyph;
        glyph.left = static_cast<int32_t>((x >> 6) + slot->bitmap_left);
        glyph.top = static_cast<int32_t>((y >> 6) - slot->bitmap_top);
        glyph.width = static_cast<int32_t>(bitmap.width);
        glyph.height = static_cast<int32_t>(bitmap.rows);
        glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.height);
        for (int32_t r = 0; r < glyph.height; ++r) {
          const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
          std::copy(row, row + glyph.width,
                    glyph.coverage.begin() + static_cast<ptrdiff_t>(r) * glyph.width);
        }
        glyphs.push_back(std::move(glyph));
      }
    }
    penX += positions[i].x_advance;
  }
  FT_Set_Transform(face, nullptr, nullptr);
}

// One line set from the pen's start at baseline penY: runs of characters that share a font, each
// shaped on its own. Gives the line's advance (26.6).
int64_t SetLine(FontSet& fonts, const std::string& line, int64_t penY,
                std::vector<PlacedGlyph>& glyphs, TextReport* report) {
  const auto points = CodePoints(line);
  int64_t penX = 0;
  size_t runStart = 0, runFont = 0;
  for (size_t i = 0; i <= points.size(); ++i) {
    const size_t at = i < points.size() ? points[i].second : line.size();
    const size_t font = i < points.size() ? fonts.FontFor(points[i].first, report) : SIZE_MAX;
    if (i > 0 && font == runFont) continue;
    if (at > runStart) SetRun(fonts[runFont], line, runStart, at - runStart, penX, penY, glyphs);
    runStart = at;
    runFont = font;
  }
  return penX;
}

// The lines of the text: split at line breaks, a carriage return before one dropped.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Each line's glyphs moved by the whole pixels its alignment asks within the widest line.
void AlignLines(std::vector<std::vector<PlacedGlyph>>& lines, const std::vector<int64_t>& advances,
                TextAlign align) {
  const int64_t widest = *std::max_element(advances.begin(), advances.end());
  for (size_t i = 0; i < lines.size(); ++i) {
    const int64_t room = widest - advances[i];
    const int64_t shift26 = align == TextAlign::kLeft     ? 0
                            : align == TextAlign::kCentre ? room / 2
                                                          : room;
    const auto shift = static_cast<int32_t>((shift26 + 32) >> 6);
    for (PlacedGlyph& g : lines[i]) g.left += shift;
  }
}

}  // namespace

RgbaImage RenderTextLayer(const TextLayerOptions& options, const ImageLimits& limits,
                          TextReport* report) {
  if (options.text.empty()) throw std::invalid_argument("the text is empty");
  if (!ValidUtf8(options.text)) throw std::invalid_argument("the text is not valid UTF-8");
  if (!(options.sizePixels >= 1.0 && options.sizePixels <= 4096.0)) {
    throw std::invalid_argument("text size must be between 1 and 4096 pixels");
  }
  FreeTypeLibrary ft;
  FontSet fonts(ft.library, options.fontPath, options.sizePixels);
  // Lines are set one below the other at the chosen font's line spacing.
  const int64_t lineStep = fonts[0].face.face->size->metrics.height;
  const std::vector<std::string> lines = LinesOf(options.text);
  std::vector<std::vector<PlacedGlyph>> lineGlyphs(lines.size());
  std::vector<int64_t> advances(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    advances[i] =
        SetLine(fonts, lines[i], static_cast<int64_t>(i) * lineStep, lineGlyphs[i], report);
  }
  AlignLines(lineGlyphs, advances, options.align);
  std::vector<PlacedGlyph> glyphs;
  for (auto& line : lineGlyphs) {
    for (PlacedGlyph& g : line) glyphs.push_back(std::move(g));
  }
  if (glyphs.empty()) throw std::invalid_argument("the text has no visible glyph in that font");

  int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
  for (const PlacedGlyph& g : glyphs) {
    minX = std::min<int64_t>(minX, g.left);
    minY = std::min<int64_t>(minY, g.top);
    maxX = std::max<int64_t>(maxX, int64_t{g.left} + g.width);
    maxY = std::max<int64_t>(maxY, int64_t{g.top} + g.height);
  }
  const int64_t inkWidth = maxX - minX, inkHeight = maxY - minY;
  const auto margin = static_cast<int64_t>(std::ceil(options.sizePixels * 0.5));
  const int64_t width = options.canvasWidth > 0 ? options.canvasWidth : inkWidth + 2 * margin;
  const int64_t height = options.canvasHeight > 0 ? options.canvasHeight : inkHeight + 2 * margin;
  const std::string problem = CheckImageSize(width, height, limits);
  if (!problem.empty()) throw std::invalid_argument("text layer: " + problem);

  // The ink's box is centred; glyphs that fall outside a smaller canvas are clipped.
  const int64_t shiftX = (width - inkWidth) / 2 - minX;
  const int64_t shiftY = (height - inkHeight) / 2 - minY;
  RgbaImage image(static_cast<int32_t>(width), static_cast<int32_t>(height));
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = 1.0f;
  }
  for (const PlacedGlyph& g : glyphs) {
    for (int32_t r = 0; r < g.height; ++r) {
      const int64_t y = g.top + r + shiftY;
      if (y < 0 || y >= height) continue;
      for (int32_t c = 0; c < g.width; ++c) {
        const int64_t x = g.left + c + shiftX;
        if (x < 0 || x >= width) continue;
        // Overlapping glyphs (ligature parts, tight kerning) combine as coverage "over".
        float& alpha = image.At(static_cast<int32_t>(x), static_cast<int32_t>(y))[3];
        const float a = g.coverage[static_cast<size_t>(r) * g.width + c] * (1.0f / 255.0f);
        alpha = alpha + a - alpha * a;
      }
    }
  }
  return image;
}

std::string TextLibraryVersions() {
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) == 0) {
    FT_Library_Version(library, &major, &minor, &patch);
    FT_Done_FreeType(library);
  }
  return "FreeType " + std::to_string(major) + "." + std::to_string(minor) + "." +
         std::to_string(patch) + ", HarfBuzz " + hb_version_string();
}

}  // namespace lustrovia::cli
