// What part of the effect's result a written frame holds: the whole result rectangle, the
// layer's own rectangle, the tight box of covered pixels or a rectangle given by the user, all
// in layer pixels at render resolution. The written image keeps its place in the layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/host_session.h"
#include "tools/image_io.h"

namespace lustrovia::cli {

// A rectangle in layer pixels: its top-left corner (may be negative) and size.
struct PixelRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct Crop {
  enum class Kind { kFull, kLayer, kContent, kRect } kind = Kind::kFull;
  PixelRect rect;  // kRect only

  // "full", "layer", "content" or "WxH+X+Y" (X and Y signed: "200x100-16+8"). Throws UsageError.
  static Crop Parse(const std::string& text);
};

// The rectangle a crop keeps of a rendered frame, on a layer of layerWidth x layerHeight.
// `noContent` is set when kContent finds no covered pixel: the layer's rectangle is used.
PixelRect CropRectangle(const Crop& crop, const RenderedFrame& frame, int32_t layerWidth,
                        int32_t layerHeight, bool* noContent);

// The part of the result a crop needs before the frame is rendered, to ask the effect for only
// that: the layer or the given rectangle. None for the whole result and the covered box, which
// need all of it.
std::optional<PF_LRect> AskedRectangle(const Crop& crop, int32_t layerWidth, int32_t layerHeight);

// The frame's pixels inside `rect`, transparent where the result does not reach, row by row
// for a writer. The frame must outlive the rows.
RowSource CroppedRows(const RenderedFrame& frame, const PixelRect& rect);

}  // namespace lustrovia::cli
