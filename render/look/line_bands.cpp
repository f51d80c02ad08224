#include "render/look/line_bands.h"

#include <algorithm>
#include <cstddef>

namespace lustrovia {

namespace {

struct Band {
  int32_t start;  // first row
  int32_t end;    // last row + 1
};

struct ContentRows {
  const FloatImage* image;
  int32_t width;
  uint8_t* content;  // per row: 1 when some alpha is above 0.02
};

void FindRowContent(const ContentRows& c, int32_t y) {
  const float* row = c.image->Row(y);
  uint8_t found = 0;
  for (int32_t x = 0; x < c.width && !found; ++x)
    found = row[static_cast<size_t>(x) * 4 + 3] > 0.02f;
  c.content[y] = found;
}

// Folds bands shorter than 35 % of the tallest band (as first found) into a neighbour: the
// only neighbour at either end, otherwise the one across the smaller gap (the upper one on a
// tie). Every merge starts the scan again from the top.
void MergeShortBands(std::vector<Band>& bands) {
  int32_t tallest = 0;
  for (const Band& b : bands) tallest = std::max(tallest, b.end - b.start);
  const float shortest = static_cast<float>(tallest) * 0.35f;

  size_t i = 0;
  while (bands.size() >= 2 && i < bands.size()) {
    if (static_cast<float>(bands[i].end - bands[i].start) >= shortest) {
      ++i;
      continue;
    }
    size_t t;
    if (i == 0) {
      t = 1;
    } else if (i + 1 == bands.size()) {
      t = i - 1;
    } else {
      const int32_t gapNext = bands[i + 1].start - bands[i].end;
      const int32_t gapPrev = bands[i].start - bands[i - 1].end;
      t = gapNext < gapPrev ? i + 1 : i - 1;
    }
    bands[t].start = std::min(bands[t].start, bands[i].start);
    bands[t].end = std::max(bands[t].end, bands[i].end);
    bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(i));
    i = 0;
  }
}

}  // namespace

LineBands FindLineBands(const FloatImage& image, int32_t width, int32_t height, float bandTop,
                        float bandHeight, const RowRunner* runner) {
  const int32_t rows = std::max(height, 0);
  std::vector<uint8_t> content(static_cast<size_t>(rows));
  RunJobs(runner, rows, ContentRows{&image, width, content.data()}, &FindRowContent);
  return LineBandsOfRows(content.data(), rows, bandTop, bandHeight);
}

LineBands LineBandsOfRows(const uint8_t* content, int32_t height, float bandTop, float bandHeight) {
  LineBands lines;
  const int32_t rows = std::max(height, 0);
  std::vector<Band> bands;
  for (int32_t y = 0; y < rows; ++y) {
    if (!content[static_cast<size_t>(y)]) continue;
    if (!bands.empty() && bands.back().end == y) {
      bands.back().end = y + 1;
    } else {
      bands.push_back({y, y + 1});
    }
  }
  MergeShortBands(bands);

  lines.rowTop.assign(static_cast<size_t>(rows), bandTop);
  lines.rowInvHeight.assign(static_cast<size_t>(rows), 1.0f / std::max(bandHeight, 1.0f));
  lines.lineHeight = bandHeight;
  if (bands.size() < 2) return lines;

  int32_t tallest = 0;
  for (const Band& b : bands) tallest = std::max(tallest, b.end - b.start);
  lines.lineHeight = static_cast<float>(tallest);

  // A row between two lines goes to the nearer one; j only moves down the page.
  size_t j = 0;
  for (int32_t y = 0; y < rows; ++y) {
    while (j + 1 < bands.size() && y >= bands[j].end &&
           (y - bands[j].end) > (bands[j + 1].start - y)) {
      ++j;
    }
    lines.rowTop[static_cast<size_t>(y)] = static_cast<float>(bands[j].start);
    lines.rowInvHeight[static_cast<size_t>(y)] =
        1.0f / static_cast<float>(std::max(bands[j].end - bands[j].start, 1));
  }
  return lines;
}

}  // namespace lustrovia
