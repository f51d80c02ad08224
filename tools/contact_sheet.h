// The contact sheet of a sequence: each frame shrunk by a whole factor, then the thumbnails
// tiled in frame order over a dark background.
#pragma once

#include <cstdint>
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
};

Thumbnail Shrink(const RenderedFrame& frame, int32_t factor);

// Tiles the thumbnails in frame order over a dark background. Every cell shows the same part
// of the layer: the union of what the frames make visible (alpha of at least one 8-bit step),
// so that the shape stays put from cell to cell and empty margins are left out. An empty image
// when no thumbnail shows anything; throws EffectError when the sheet would be too large.
RgbaImage ContactSheet(const std::vector<Thumbnail>& thumbs);

}  // namespace lustrovia::cli
