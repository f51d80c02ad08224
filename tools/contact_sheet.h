// The contact sheet of a sequence: each frame shrunk by a whole factor, then the thumbnails
// tiled in frame order over a dark background, each labelled with its frame number and time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_interface/ae_types.h"
#include "tools/host_session.h"
#include "tools/image_io.h"

namespace lustrovia::cli {

// A frame shrunk for the contact sheet by a whole factor (area average, premultiplied).
struct Thumbnail {
  RgbaImage image;
  PF_Point offset{0, 0};  // the frame's offset from the layer, divided by the factor
  bool present = false;
  std::string label;  // written under the thumbnail, e.g. "frame 12  0.50 s"
};

Thumbnail Shrink(const RenderedFrame& frame, int32_t factor);

// The label of frame `frame` shown at `seconds`.
std::string FrameLabel(int64_t frame, double seconds);

// Tiles the thumbnails in frame order over a dark background. Every cell shows the same part
// of the layer: the union of what the frames make visible (alpha of at least one 8-bit step),
// so that the shape stays put from cell to cell and empty margins are left out. Each label is
// set in light grey on a strip under its thumbnail (cut to the cell's width). An empty image
// when no thumbnail shows anything; throws EffectError when the sheet would be too large.
RgbaImage ContactSheet(const std::vector<Thumbnail>& thumbs);

}  // namespace lustrovia::cli
