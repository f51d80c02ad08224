// Text-line analysis of a shape: which horizontal band (text line) every image row belongs to,
// so that the light band and the extrusion walls can be laid out per line of text.
#pragma once

#include <cstdint>
#include <vector>

#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"

namespace lustrovia {

// One entry per image row: the top row of the text line the row belongs to and the inverse of
// that line's height; lineHeight is the height of the tallest line.
struct LineBands {
  std::vector<float> rowTop;        // height entries
  std::vector<float> rowInvHeight;  // height entries: 1 / max(line height, 1)
  float lineHeight = 0.0f;
};

// Finds the text lines of image (width x height) from the rows holding any alpha above 0.02,
// merges lines shorter than 35 % of the tallest into their nearer neighbour, and assigns every
// row to its nearer line (a tie to the upper one). With fewer than two lines every row gets
// bandTop and 1 / max(bandHeight, 1), and lineHeight is bandHeight. Reads the alpha channel only;
// the rows are looked at as jobs of the runner when there is one.
LineBands FindLineBands(const FloatImage& image, int32_t width, int32_t height, float bandTop,
                        float bandHeight, const RowRunner* runner = nullptr);

// The same from the rows already known to hold alpha above 0.02 (height entries, 1 where a row
// does).
LineBands LineBandsOfRows(const uint8_t* coveredRows, int32_t height, float bandTop,
                          float bandHeight);

}  // namespace lustrovia
