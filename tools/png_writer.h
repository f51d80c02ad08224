// The tool's PNG encoder: 8- or 16-bit RGBA with an sRGB chunk and, when the image does not
// start at the layer's corner, an oFFs chunk with its offset in pixels. Rows are converted,
// filtered and deflated in strips on several threads at once; each strip's deflate stream ends
// on a byte boundary (a sync flush) so that the strips join into the single zlib stream the
// format asks for, with the Adler-32 checksums of the strips combined.
#pragma once

#include <cstdint>
#include <string>

#include "tools/image_io.h"

namespace lustrovia::cli {

// How the encoder trades file size for time (chosen by measurement, see bench/tool_bench).
struct PngCompression {
  int level = 1;           // zlib level: 1 takes half the time of 6 for about 35 % more bytes
  int32_t stripRows = 64;  // rows per deflate strip
};

// Writes the rows as an RGBA PNG of `bits` (8 or 16) per sample, channels clamped to 0..1 and
// rounded; `threads` strips at once (0: one per processor). The file appears only when it is
// complete. Throws FileError.
void EncodePng(const std::string& path, const RowSource& rows, int bits, const Placement& placement,
               int threads, const PngCompression& compression = {});

}  // namespace lustrovia::cli
