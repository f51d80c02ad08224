/*
 * Decides which rectangle of a rendered frame is output and supplies its rows. Crop::Parse reads
 * the choice from text, CropRectangle resolves it against a finished frame, and AskedRectangle
 * gives what is known without one. CroppedRows then reads the rectangle row by row, four floats to
 * a pixel. Rectangles are in layer pixels; subtracting frame.offset turns them into the frame's
 * own pixels.
 */
#include "tools/framing.h"

#include <algorithm>
#include <climits>
#include <cctype>
#include <vector>

#include "tools/frame_pool.h"

namespace lustrovia::cli {

Crop Crop::Parse(const std::string& text) {
  Crop crop;
  if (text == "full") return crop;
  if (text == "layer") {
    crop.kind = Kind::kLayer;
    return crop;
  }
  if (text == "content") {
    crop.kind = Kind::kContent;
    return crop;
  }
  // WIDTHxHEIGHT+X+Y: two unsigned and two signed numbers of one to six digits.
  size_t at = 0;
  auto number = [&text, &at](bool signedNumber, int32_t& value) {
    int32_t sign = 1;
    if (signedNumber) {
      if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
      sign = text[at++] == '-' ? -1 : 1;
    }
    const size_t first = at;
    value = 0;
    // Takes up to seven digits so that a number that is too long is seen and refused, not cut at
    // six; seven still fit in int32_t.
    while (at < text.size() && at - first < 7 && std::isdigit(static_cast<unsigned char>(text[at]))) {
      value = value * 10 + (text[at++] - '0');
    }
    value *= sign;
    return at > first && at - first <= 6;
  };
  PixelRect& r = crop.rect;
  // The && chain runs left to right and each step moves at forward, so the order is the format:
  // "800x300+0-40" gives width 800, height 300, x 0 and y -40.
  const bool parsed = number(false, r.width) && at < text.size() && text[at++] == 'x' &&
                      number(false, r.height) && number(true, r.x) && number(true, r.y) &&
                      at == text.size();
  if (!parsed) {
    throw UsageError("--crop '" + text +
                     "': expected full, layer, content or WIDTHxHEIGHT+X+Y, e.g. 800x300+0-40");
  }
  crop.kind = Kind::kRect;
  const std::string problem = CheckImageSize(crop.rect.width, crop.rect.height);
  if (!problem.empty()) throw UsageError("--crop " + text + ": " + problem);
  return crop;
}

namespace {

// The tight box of pixels with alpha above zero, in layer pixels; empty when there is none.
// Rows are scanned on several threads, each keeping its own box.
PixelRect CoveredBox(const RenderedFrame& frame) {
  const int32_t width = frame.Width(), height = frame.Height();
  // Starts inside out, so the first covered pixel sets every side and a band without any leaves
  // the merged box unchanged.
  struct Box {
    int32_t left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
  };
  constexpr int32_t kBand = 32;  // rows per job
  // Rounds up: 100 rows make 4 bands, the last of 4 rows.
  const int64_t bands = (height + kBand - 1) / kBand;
  std::vector<Box> boxes(static_cast<size_t>(bands));
  RunFramePool(bands, WriterThreads(0), [&](int64_t k) {
    std::vector<float> row(static_cast<size_t>(width) * 4);
    // Each job writes only its own box, so no lock is needed; the merge starts after the pool has
    // returned.
    Box& box = boxes[static_cast<size_t>(k)];
    const int32_t y0 = static_cast<int32_t>(k) * kBand;
    for (int32_t y = y0; y < std::min(height, y0 + kBand); ++y) {
      frame.ReadRow(y, 0, width, row.data());
      for (int32_t x = 0; x < width; ++x) {
        // The negated test also skips a NaN alpha.
        if (!(row[4 * static_cast<size_t>(x) + 3] > 0.0f)) continue;
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = y;
      }
    }
  });
  Box all;
  for (const Box& b : boxes) {
    all.left = std::min(all.left, b.left);
    all.right = std::max(all.right, b.right);
    all.top = std::min(all.top, b.top);
    all.bottom = std::max(all.bottom, b.bottom);
  }
  if (all.right < 0) return {};
  // Both edges are inclusive, hence the + 1: columns 3 to 7 are 5 wide.
  return {frame.offset.h + all.left, frame.offset.v + all.top, all.right - all.left + 1,
          all.bottom - all.top + 1};
}

}  // namespace

// noContent is written whatever the kind, so it must not be null. It becomes true only when a
// content crop finds no covered pixel and falls back to the layer.
PixelRect CropRectangle(const Crop& crop, const RenderedFrame& frame, int32_t layerWidth,
                        int32_t layerHeight, bool* noContent) {
  *noContent = false;
  const PixelRect layer{0, 0, layerWidth, layerHeight};
  switch (crop.kind) {
    case Crop::Kind::kFull:
      return {frame.offset.h, frame.offset.v, frame.Width(), frame.Height()};
    case Crop::Kind::kLayer:
      return layer;
    case Crop::Kind::kRect:
      return crop.rect;
    case Crop::Kind::kContent:
      break;
  }
  const PixelRect box = CoveredBox(frame);
  if (box.width > 0) return box;
  *noContent = true;
  return layer;
}

std::optional<PF_LRect> AskedRectangle(const Crop& crop, int32_t layerWidth, int32_t layerHeight) {
  const auto asRect = [](const PixelRect& r) {
    return PF_LRect{r.x, r.y, r.x + r.width, r.y + r.height};
  };
  switch (crop.kind) {
    case Crop::Kind::kLayer:
      return asRect({0, 0, layerWidth, layerHeight});
    case Crop::Kind::kRect:
      return asRect(crop.rect);
    case Crop::Kind::kFull:
    case Crop::Kind::kContent:
      break;
  }
  // The full and content rectangles depend on the rendered result, so nothing can be asked for in
  // advance.
  return std::nullopt;
}

RowSource CroppedRows(const RenderedFrame& frame, const PixelRect& rect) {
  // The frame is captured by reference and must outlive the returned source; the rectangle is
  // copied.
  return {rect.width, rect.height, [&frame, rect](int32_t y, float* out) {
            // Cleared first, so whatever lies outside the frame stays transparent black, including
            // rows that return early below.
            std::fill(out, out + 4 * static_cast<size_t>(rect.width), 0.0f);
            // The overlap of the rectangle's row and the result, in the result's pixels.
            const int32_t fy = rect.y + y - frame.offset.v;
            // With offset.h -10, frame width 100, rect.x -20 and width 50, x0 is 0 and x1 is 40:
            // forty pixels are read and land from output pixel 10 on.
            const int32_t x0 = std::max(0, rect.x - frame.offset.h);
            const int32_t x1 = std::min(frame.Width(), rect.x + rect.width - frame.offset.h);
            if (fy < 0 || fy >= frame.Height() || x1 <= x0) return;
            frame.ReadRow(fy, x0, x1 - x0,
                          out + 4 * static_cast<size_t>(x0 + frame.offset.h - rect.x));
          }};
}

}  // namespace lustrovia::cli
