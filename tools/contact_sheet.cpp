/*
 * Shrinks rendered frames to thumbnails and tiles those into one opaque picture. Shrink turns one
 * frame into a small image plus its offset on the layer and leaves the label to the caller.
 * ContactSheet goes over the thumbnails twice: first for the rectangle that holds whatever is
 * visible in them, then to blend each into its own cell of that size. The offsets are compared
 * directly, so one sheet needs thumbnails made with the same factor.
 */
#include "tools/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/text_layer.h"

namespace lustrovia::cli {
namespace {

constexpr float kLabelSize = 11.0f;  // pixels
constexpr int32_t kLabelStrip = 16;  // pixels under each thumbnail
constexpr float kLabelGrey = 0.75f;

// Sets a label in light grey over the sheet, centred in the strip of `width` x kLabelStrip pixels
// whose top-left corner is (left, top); what does not fit is cut off.
void DrawLabel(RgbaImage& sheet, const std::string& label, int64_t left, int64_t width,
               int64_t top) {
  TextLayerOptions options;
  options.text = label;
  options.sizePixels = kLabelSize;
  options.canvasWidth = static_cast<int32_t>(width);
  options.canvasHeight = kLabelStrip;
  const RgbaImage text = RenderTextLayer(options);
  for (int32_t y = 0; y < text.height; ++y) {
    for (int32_t x = 0; x < text.width; ++x) {
      const float a = text.At(x, y)[3];
      float* q = sheet.At(static_cast<int32_t>(left + x), static_cast<int32_t>(top + y));
      // Takes only the text's alpha as coverage, not its colour. Over the 0.08 background, half
      // coverage gives 0.75 * 0.5 + 0.08 * 0.5 = 0.415.
      for (int c = 0; c < 3; ++c) q[c] = kLabelGrey * a + q[c] * (1.0f - a);
    }
  }
}

}  // namespace

std::string FrameLabel(int64_t frame, double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "frame %lld  %.2f s", static_cast<long long>(frame), seconds);
  return text;
}

Thumbnail Shrink(const RenderedFrame& frame, int32_t factor) {
  Thumbnail t;
  t.present = true;
  // Floor keeps the rounding in one direction on both sides of the layer's origin: -5 by a factor
  // of 4 gives -2, where a plain cast would give -1.
  t.offset = {static_cast<A_long>(std::floor(frame.offset.h / static_cast<double>(factor))),
              static_cast<A_long>(std::floor(frame.offset.v / static_cast<double>(factor)))};
  const int32_t width = frame.Width(), height = frame.Height();
  t.image = RgbaImage((width + factor - 1) / factor, (height + factor - 1) / factor);
  // Blocks cut off by the right or bottom edge are still divided by the full area, as if padded
  // with transparency. A width of 10 with factor 4 gives 3 columns; the last covers 2 of 4 pixels,
  // so opaque input ends at alpha 0.5.
  const float area = 1.0f / static_cast<float>(factor * factor);
  std::vector<float> rows(static_cast<size_t>(width) * 4 * static_cast<size_t>(factor));
  for (int32_t y = 0; y < t.image.height; ++y) {
    const int32_t first = y * factor, last = std::min(height, (y + 1) * factor);
    for (int32_t j = first; j < last; ++j) {
      frame.ReadRow(j, 0, width, rows.data() + static_cast<size_t>(j - first) * width * 4);
    }
    for (int32_t x = 0; x < t.image.width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (int32_t j = first; j < last; ++j) {
        for (int32_t i = x * factor; i < std::min(width, (x + 1) * factor); ++i) {
          const float* p = rows.data() + (static_cast<size_t>(j - first) * width + i) * 4;
          // Weighting by alpha keeps the colour of transparent pixels out of the average; the
          // division by sum[3] below restores unmultiplied colour.
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * p[3];
          sum[3] += p[3];
        }
      }
      float* q = t.image.At(x, y);
      q[3] = sum[3] * area;
      for (int c = 0; c < 3; ++c) q[c] = sum[3] > 0.0f ? sum[c] / sum[3] : 0.0f;
    }
  }
  return t;
}

RgbaImage ContactSheet(const std::vector<Thumbnail>& thumbs) {
  constexpr float kVisible = 1.0f / 255.0f;
  // Starts inverted, so the first visible pixel sets all four bounds; right and bottom are
  // exclusive. With nothing visible, right stays below left.
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  size_t count = 0;
  for (const Thumbnail& t : thumbs) {
    // The drawing loop must skip by this same test, or cells would no longer match the count. A
    // fully transparent frame still counts and keeps its cell.
    if (!t.present || t.image.width <= 0) continue;
    ++count;
    for (int32_t y = 0; y < t.image.height; ++y) {
      for (int32_t x = 0; x < t.image.width; ++x) {
        if (t.image.At(x, y)[3] < kVisible) continue;
        left = std::min<int64_t>(left, int64_t{t.offset.h} + x);
        top = std::min<int64_t>(top, int64_t{t.offset.v} + y);
        right = std::max<int64_t>(right, int64_t{t.offset.h} + x + 1);
        bottom = std::max<int64_t>(bottom, int64_t{t.offset.v} + y + 1);
      }
    }
  }
  if (count == 0 || right <= left) return RgbaImage();
  // A little room around the shape, for the faint edge of the glow.
  const int64_t pad = std::max<int64_t>(4, (bottom - top) / 4);
  left -= pad;
  top -= pad;
  right += pad;
  bottom += pad;
  constexpr int32_t kGap = 4;
  const bool labelled = std::any_of(thumbs.begin(), thumbs.end(),
                                    [](const Thumbnail& t) { return !t.label.empty(); });
  const auto cellW = static_cast<int32_t>(right - left);
  const auto imageH = static_cast<int32_t>(bottom - top);
  const int32_t cellH = imageH + (labelled ? kLabelStrip : 0);
  // A near-square grid of at most 8 columns: 5 thumbnails make 3 columns and 2 rows, 100 make 8
  // and 13.
  const auto columns = static_cast<int32_t>(
      std::min<size_t>(8, static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(count))))));
  const auto rows = static_cast<int32_t>((count + columns - 1) / columns);
  // These products are formed in 64 bits for the check; the constructor call below repeats them in
  // 32 bits, so it has to come after.
  const std::string problem = CheckImageSize(int64_t{columns} * (cellW + kGap) + kGap,
                                             int64_t{rows} * (cellH + kGap) + kGap);
  if (!problem.empty()) throw EffectError("the contact sheet is too large: " + problem);
  RgbaImage sheet(columns * (cellW + kGap) + kGap, rows * (cellH + kGap) + kGap);
  constexpr float kBackground = 0.08f;
  for (size_t i = 0; i < sheet.pixels.size(); i += 4) {
    sheet.pixels[i] = sheet.pixels[i + 1] = sheet.pixels[i + 2] = kBackground;
    sheet.pixels[i + 3] = 1.0f;
  }
  size_t cell = 0;
  for (const Thumbnail& t : thumbs) {
    if (!t.present || t.image.width <= 0) continue;
    const int64_t cx = kGap + static_cast<int64_t>(cell % columns) * (cellW + kGap);
    const int64_t cy = kGap + static_cast<int64_t>(cell / columns) * (cellH + kGap);
    ++cell;
    for (int32_t y = 0; y < t.image.height; ++y) {
      const int64_t v = t.offset.v + y - top;
      // Only pixels too faint to have counted as visible can fall outside the cell.
      if (v < 0 || v >= imageH) continue;
      for (int32_t x = 0; x < t.image.width; ++x) {
        const int64_t h = t.offset.h + x - left;
        if (h < 0 || h >= cellW) continue;
        const float* p = t.image.At(x, y);
        float* q = sheet.At(static_cast<int32_t>(cx + h), static_cast<int32_t>(cy + v));
        for (int c = 0; c < 3; ++c) q[c] = p[c] * p[3] + q[c] * (1.0f - p[3]);
      }
    }
    if (!t.label.empty()) DrawLabel(sheet, t.label, cx, cellW, cy + imageH);
  }
  return sheet;
}

}  // namespace lustrovia::cli
