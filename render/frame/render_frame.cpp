#include "render/frame/render_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "render/core/float_lanes.h"
#include "render/core/parallel_rows.h"
#include "render/core/stage_marks.h"
#include "render/extrusion/extrusion_geometry.h"
#include "render/frame/pipeline.h"

namespace lustrovia {
namespace {

// v > 0 ? min(v, 1) : 0, so NaN gives 0. Both comparisons are made whatever v is: a comparison
// the compiler would have to make on only some lanes keeps a loop from becoming vector code.
inline float ClampUnit(float v) {
  const bool positive = v > 0.0f;
  const float atMostOne = v < 1.0f ? v : 1.0f;
  return positive ? atMostOne : 0.0f;
}

// Host rows need not be aligned for the pixel type, so the scan and the import read a row in
// runs of this many pixels copied into a local strip; their loops over a strip become vector code.
constexpr int32_t kStrip = 64;

// Eight values to whole steps of 1 / scale, lane by lane the one-value rounding: clamped to
// [0, 1] (a value that is not a number to 0), scaled, a half added, truncated.
inline Mask QuantiseLanes(Lanes v, float scale) {
  const Lanes zero = Broadcast(0.0f), one = Broadcast(1.0f);
  const Lanes c = v > zero ? (v < one ? v : one) : zero;
  return __builtin_convertvector(c * Broadcast(scale) + Broadcast(0.5f), Mask);
}

// Eight host pixels of a whole-number depth from straight colour and alpha.
template <class Pixel, class Channel>
void QuantisedPixels(const PixelLanes& straight, float scale, Pixel* out) {
  const Mask a = QuantiseLanes(straight.a, scale), r = QuantiseLanes(straight.r, scale),
             g = QuantiseLanes(straight.g, scale), b = QuantiseLanes(straight.b, scale);
  for (int32_t i = 0; i < kLanes; ++i) {
    out[i] = Pixel{static_cast<Channel>(a[i]), static_cast<Channel>(r[i]),
                   static_cast<Channel>(g[i]), static_cast<Channel>(b[i])};
  }
}

// Per-depth pixel layout, thresholds and conversions; the way out takes eight pixels at a time.
struct Depth8 {
  using Pixel = PF_Pixel8;
  static bool Covered(const Pixel& p) { return p.alpha != 0; }
  static bool Inside(const Pixel& p) { return static_cast<float>(p.alpha) >= 127.5f; }
  static void Import(const Pixel& p, float* rgba) {
    const float a = static_cast<float>(p.alpha) * 0.003921569f;
    rgba[0] = (static_cast<float>(p.red) * 0.003921569f) * a;
    rgba[1] = (static_cast<float>(p.green) * 0.003921569f) * a;
    rgba[2] = (static_cast<float>(p.blue) * 0.003921569f) * a;
    rgba[3] = a;
  }
  static void Export(const PixelLanes& straight, Pixel* out) {
    QuantisedPixels<Pixel, A_u_char>(straight, 255.0f, out);
  }
};

struct Depth16 {
  using Pixel = PF_Pixel16;
  static constexpr float kUnit = 1.0f / 32768.0f;
  static bool Covered(const Pixel& p) { return p.alpha != 0; }
  static bool Inside(const Pixel& p) { return static_cast<float>(p.alpha) >= 16384.0f; }
  static void Import(const Pixel& p, float* rgba) {
    const float a = static_cast<float>(p.alpha) * kUnit;
    rgba[0] = (static_cast<float>(p.red) * kUnit) * a;
    rgba[1] = (static_cast<float>(p.green) * kUnit) * a;
    rgba[2] = (static_cast<float>(p.blue) * kUnit) * a;
    rgba[3] = a;
  }
  static void Export(const PixelLanes& straight, Pixel* out) {
    QuantisedPixels<Pixel, A_u_short>(straight, 32768.0f, out);
  }
};

struct DepthFloat {
  using Pixel = PF_PixelFloat;
  static bool Covered(const Pixel& p) { return p.alpha > 0.0f; }
  static bool Inside(const Pixel& p) { return p.alpha >= 0.5f; }
  static void Import(const Pixel& p, float* rgba) {
    const float a = ClampUnit(p.alpha);
    rgba[0] = a * p.red;
    rgba[1] = a * p.green;
    rgba[2] = a * p.blue;
    rgba[3] = a;
  }
  // Alpha kept as it is, colour below zero (or not a number) to 0.
  static void Export(const PixelLanes& straight, Pixel* out) {
    const Lanes zero = Broadcast(0.0f);
    const Lanes r = straight.r > zero ? straight.r : zero;
    const Lanes g = straight.g > zero ? straight.g : zero;
    const Lanes b = straight.b > zero ? straight.b : zero;
    for (int32_t i = 0; i < kLanes; ++i) out[i] = Pixel{straight.a[i], r[i], g[i], b[i]};
  }
};

// A host world that can be read or written: data present, positive size, rows long enough.
template <class D>
bool Usable(const PF_EffectWorld* world) {
  return world && world->data && world->width > 0 && world->height > 0 &&
         static_cast<int64_t>(world->rowbytes) >=
             static_cast<int64_t>(world->width) * static_cast<int64_t>(sizeof(typename D::Pixel));
}

template <class D>
const unsigned char* WorldRow(const PF_EffectWorld* world, int32_t y) {
  return static_cast<const unsigned char*>(world->data) +
         static_cast<size_t>(y) * static_cast<size_t>(world->rowbytes);
}

template <class D>
void ReadStrip(const unsigned char* row, int64_t x, int32_t n, typename D::Pixel* strip) {
  std::memcpy(strip, row + static_cast<size_t>(x) * sizeof(*strip), n * sizeof(*strip));
}

// Transparent black is all zero bytes at every depth.
template <class D>
void ClearRun(unsigned char* row, int64_t x0, int64_t x1) {
  if (x1 <= x0) return;
  const size_t size = sizeof(typename D::Pixel);
  std::memset(row + static_cast<size_t>(x0) * size, 0, static_cast<size_t>(x1 - x0) * size);
}

void ClearFloats(float* out, int64_t pixels) {
  if (pixels > 0) std::memset(out, 0, static_cast<size_t>(pixels) * 4 * sizeof(float));
}

// The scan in blocks of rows, each job counting its own rows (transitions with the row above
// a block are that block's); the blocks are combined in order. The counts are whole numbers,
// so their sums are exact whichever way the rows are grouped.
constexpr int32_t kScanRows = 16;

struct ScanPart {
  int32_t minCol, maxCol, minRow, maxRow;
  double inside, transitions;
};

template <class D>
struct ScanBlock {
  const PF_EffectWorld* world;
  ScanPart* parts;
};

// One row's share of the scan: its first and last covered columns (-1 when none), its inside
// pixels and its transitions with the left and upper neighbours.
struct RowCounts {
  int32_t first = -1, last = -1;
  int64_t inside = 0, transitions = 0;
};

// Inside flags of n pixels.
template <class D>
void InsideFlags(const typename D::Pixel* strip, int32_t n, unsigned char* flags) {
  for (int32_t i = 0; i < n; ++i) flags[i] = D::Inside(strip[i]) ? 1 : 0;
}

// Pixels x .. x + n - 1 of a row into its counts; left is the inside flag of pixel x - 1.
template <class D>
void CountStrip(const typename D::Pixel* strip, const unsigned char* flags,
                const unsigned char* above, int64_t x, int32_t n, RowCounts& counts) {
  uint32_t inside = 0, changes = 0;
  for (int32_t i = 0; i < n; ++i) inside += flags[i];
  for (int32_t i = 1; i < n; ++i) changes += flags[i] ^ flags[i - 1];
  if (above) {
    for (int32_t i = 0; i < n; ++i) changes += flags[i] ^ above[i];
  }
  counts.inside += inside;
  counts.transitions += changes;
  unsigned any = 0;
  for (int32_t i = 0; i < n; ++i) any |= D::Covered(strip[i]) ? 1u : 0u;
  if (any == 0) return;
  int32_t first = 0, last = n - 1;
  while (!D::Covered(strip[first])) ++first;
  while (!D::Covered(strip[last])) --last;
  if (counts.first < 0) counts.first = static_cast<int32_t>(x + first);
  counts.last = static_cast<int32_t>(x + last);
}

// Row y of the world (above: row y - 1, or null) in strips.
template <class D>
RowCounts CountRow(const PF_EffectWorld* world, int32_t y) {
  const unsigned char* row = WorldRow<D>(world, y);
  const unsigned char* above = y > 0 ? WorldRow<D>(world, y - 1) : nullptr;
  typename D::Pixel strip[kStrip];
  unsigned char flags[kStrip];
  unsigned char aboveFlags[kStrip];
  RowCounts counts;
  for (int64_t x = 0; x < world->width; x += kStrip) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(kStrip, world->width - x));
    if (above) {
      ReadStrip<D>(above, x, n, strip);
      InsideFlags<D>(strip, n, aboveFlags);
    }
    const bool left = x > 0 && flags[kStrip - 1];
    ReadStrip<D>(row, x, n, strip);
    InsideFlags<D>(strip, n, flags);
    // Each pixel differing from its left or upper neighbour is one transition of that pair.
    if (x > 0 && left != (flags[0] != 0)) ++counts.transitions;
    CountStrip<D>(strip, flags, above ? aboveFlags : nullptr, x, n, counts);
  }
  return counts;
}

template <class D>
void ScanRows(const ScanBlock<D>& b, int32_t job) {
  const PF_EffectWorld* world = b.world;
  const int32_t y0 = job * kScanRows;
  const int32_t y1 = std::min(y0 + kScanRows, world->height);
  ScanPart part{world->width, -1, world->height, -1, 0.0, 0.0};
  int64_t inside = 0, transitions = 0;
  for (int32_t y = y0; y < y1; ++y) {
    const RowCounts counts = CountRow<D>(world, y);
    if (counts.first >= 0) {
      part.minCol = std::min(part.minCol, counts.first);
      part.maxCol = std::max(part.maxCol, counts.last);
      part.minRow = std::min(part.minRow, y);
      part.maxRow = std::max(part.maxRow, y);
    }
    inside += counts.inside;
    transitions += counts.transitions;
  }
  part.inside = static_cast<double>(inside);
  part.transitions = static_cast<double>(transitions);
  b.parts[job] = part;
}

template <class D>
AlphaScan Scan(const PF_EffectWorld* world, const RowRunner* runner = nullptr) {
  AlphaScan scan;
  if (!Usable<D>(world)) return scan;
  const int32_t jobs = (world->height + kScanRows - 1) / kScanRows;
  std::vector<ScanPart> parts(static_cast<size_t>(jobs));
  RunJobs(runner, jobs, ScanBlock<D>{world, parts.data()}, &ScanRows<D>);
  int32_t minCol = world->width, maxCol = -1, minRow = world->height, maxRow = -1;
  double inside = 0.0;
  double transitions = 0.0;
  for (const ScanPart& part : parts) {
    minCol = std::min(minCol, part.minCol);
    maxCol = std::max(maxCol, part.maxCol);
    minRow = std::min(minRow, part.minRow);
    maxRow = std::max(maxRow, part.maxRow);
    inside += part.inside;
    transitions += part.transitions;
  }
  if (maxCol >= 0) {
    scan.covered = true;
    scan.minCol = minCol;
    scan.maxCol = maxCol;
    scan.minRow = minRow;
    scan.maxRow = maxRow;
  }
  scan.inside = inside;
  scan.transitions = transitions;
  return scan;
}

// Host pixels i0 .. i1 - 1 of one row to premultiplied floats at out.
template <class D>
void ImportRun(const unsigned char* row, int64_t i0, int64_t i1, float* out) {
  typename D::Pixel strip[kStrip];
  for (int64_t i = i0; i < i1; i += kStrip) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(kStrip, i1 - i));
    ReadStrip<D>(row, i, n, strip);
    float* o = out + static_cast<size_t>(i - i0) * 4;
    for (int32_t k = 0; k < n; ++k) D::Import(strip[k], o + static_cast<size_t>(k) * 4);
  }
}

// rows: the working rows the jobs cover, from row y0; clearOutside: the import writes zeros
// wherever the host's layer does not reach, so that every pixel of those rows is written once.
template <class D>
struct ImportBlock {
  const PF_EffectWorld* world;
  FloatImage* dest;
  int64_t shiftX, shiftY, i0, i1, y0;
  bool clearOutside;
};

// Working row y0 + job, from host row y0 + job - shiftY when there is one.
template <class D>
void ImportRow(const ImportBlock<D>& b, int32_t job) {
  const int64_t y = b.y0 + job;
  const int64_t j = y - b.shiftY;
  float* out = b.dest->Row(static_cast<int32_t>(y));
  const int64_t width = b.dest->width;
  const bool hostRow = j >= 0 && j < b.world->height && b.i1 > b.i0;
  if (hostRow) {
    ImportRun<D>(WorldRow<D>(b.world, static_cast<int32_t>(j)), b.i0, b.i1,
                 out + static_cast<size_t>(b.i0 + b.shiftX) * 4);
  }
  if (!b.clearOutside) return;
  if (!hostRow) {
    ClearFloats(out, width);
    return;
  }
  ClearFloats(out, b.i0 + b.shiftX);
  ClearFloats(out + static_cast<size_t>(b.i1 + b.shiftX) * 4, width - (b.i1 + b.shiftX));
}

// clearOutside: dest pixels the host's layer does not reach become zero (dest may then be
// unfilled); otherwise they keep their value.
template <class D>
void Import(const PF_EffectWorld* world, int32_t dx, int32_t dy, FloatImage& dest, int32_t width,
            int32_t height, int32_t ox, int32_t oy, const RowRunner* runner = nullptr,
            bool clearOutside = false) {
  if (!Usable<D>(world) || width < 1 || height < 1) return;
  if (!dest.Holds(width, height)) return;
  // Host pixel (i, j) lands at (i + shiftX, j + shiftY).
  const int64_t shiftX = static_cast<int64_t>(dx) - ox;
  const int64_t shiftY = static_cast<int64_t>(dy) - oy;
  const int64_t i0 = std::max<int64_t>(0, -shiftX);
  const int64_t i1 = std::min<int64_t>(world->width, width - shiftX);
  int64_t y0 = 0, y1 = height;
  if (!clearOutside) {
    y0 = std::max<int64_t>(0, -shiftY) + shiftY;
    y1 = std::min<int64_t>(world->height, height - shiftY) + shiftY;
  }
  if (y1 <= y0) return;
  const ImportBlock<D> block{world, &dest, shiftX, shiftY, i0, i1, y0, clearOutside};
  RunJobs(runner, static_cast<int32_t>(y1 - y0), block, &ImportRow<D>);
}

// Output pixel (x, y) reads source pixel (x + shiftX, y + shiftY) of the width x height source
// (at source, or handed over row by row by the composite when source is null).
template <class D>
struct ExportBlock {
  const FloatImage* source;
  bool sourceUsable;
  int32_t width, height;
  int64_t shiftX, shiftY;
  PF_EffectWorld* world;
};

template <class D>
unsigned char* OutputRow(const PF_EffectWorld* world, int64_t y) {
  return static_cast<unsigned char*>(world->data) + static_cast<size_t>(y) * world->rowbytes;
}

// The run x0 .. x1 - 1 of output columns that lie over the source's columns.
struct ColumnRun {
  int64_t x0, x1;
};

template <class D>
ColumnRun SourceColumns(const ExportBlock<D>& b) {
  const int64_t x0 = std::clamp<int64_t>(-b.shiftX, 0, b.world->width);
  return ColumnRun{x0, std::clamp<int64_t>(b.width - b.shiftX, x0, b.world->width)};
}

// Host pixels x0 .. x1 - 1 of one row, as straight colour, from the premultiplied pixels at in
// (pixel x0's first), eight at a time, each lane the one-pixel conversion: alpha clamped to
// [0, 1] (-0 kept, not a number to 0), colour divided by a covered alpha and 0 elsewhere. Eight
// clear pixels, most of a frame, skip the division.
template <class D>
void ExportRun(unsigned char* row, int64_t x0, int64_t x1, const float* in) {
  const Lanes zero = Broadcast(0.0f), one = Broadcast(1.0f);
  for (int64_t x = x0; x < x1; x += kLanes) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(kLanes, x1 - x));
    const PixelLanes p = LoadPixels(in + static_cast<size_t>(x - x0) * 4, count);
    PixelLanes straight{zero, zero, zero, p.a >= zero ? (one < p.a ? one : p.a) : zero};
    const Mask covered = straight.a > zero;
    if (AnyLane(covered)) {
      straight.r = covered ? p.r / straight.a : zero;
      straight.g = covered ? p.g / straight.a : zero;
      straight.b = covered ? p.b / straight.a : zero;
    }
    typename D::Pixel pixels[kLanes];
    D::Export(straight, pixels);
    // Host rows need not be aligned for the pixel type.
    std::memcpy(row + static_cast<size_t>(x) * sizeof(pixels[0]), pixels,
                static_cast<size_t>(count) * sizeof(pixels[0]));
  }
}

// Output row y: transparent outside the source, straight colour from it inside.
template <class D>
void ExportRow(const ExportBlock<D>& b, int32_t y) {
  unsigned char* row = OutputRow<D>(b.world, y);
  const int64_t sourceRow = y + b.shiftY;
  ColumnRun run{0, 0};
  if (b.sourceUsable && sourceRow >= 0 && sourceRow < b.height) run = SourceColumns(b);
  ClearRun<D>(row, 0, run.x0);
  if (run.x1 > run.x0) {
    const float* in = b.source->Row(static_cast<int32_t>(sourceRow));
    ExportRun<D>(row, run.x0, run.x1, in + static_cast<size_t>(run.x0 + b.shiftX) * 4);
  }
  ClearRun<D>(row, std::max(run.x0, run.x1), b.world->width);
}

// A run of the composite's row y (source columns x0 .. x0 + count - 1) written where it lands
// in the output: the pixels of ExportRow's row y - shiftY that read it, and the transparent
// columns beside the source with the row's first and last run.
template <class D>
void TakeCompositeRun(const void* context, const float* rgba, int32_t y, int32_t x0,
                      int32_t count) {
  const ExportBlock<D>& b = *static_cast<const ExportBlock<D>*>(context);
  const int64_t outputRow = y - b.shiftY;
  if (outputRow < 0 || outputRow >= b.world->height) return;
  unsigned char* row = OutputRow<D>(b.world, outputRow);
  const ColumnRun run = SourceColumns(b);
  if (x0 == 0) ClearRun<D>(row, 0, run.x0);
  if (x0 + count == b.width) ClearRun<D>(row, run.x1, b.world->width);
  const int64_t from = std::clamp<int64_t>(x0 - b.shiftX, run.x0, run.x1);
  const int64_t to = std::clamp<int64_t>(x0 + count - b.shiftX, run.x0, run.x1);
  if (to > from) ExportRun<D>(row, from, to, rgba + static_cast<size_t>(from + b.shiftX - x0) * 4);
}

// The output rows that read no source row, rows 0 .. top - 1 and bottom .. height - 1: after
// the composite has handed over its rows, these are what is left of ExportRow's work.
template <class D>
struct RowsBeside {
  PF_EffectWorld* world;
  int32_t top, bottom;
};

template <class D>
void ClearRowBeside(const RowsBeside<D>& r, int32_t job) {
  const int32_t y = job < r.top ? job : r.bottom + (job - r.top);
  ClearRun<D>(OutputRow<D>(r.world, y), 0, r.world->width);
}

template <class D>
void ClearRowsBesideSource(const ExportBlock<D>& b, const RowRunner* runner) {
  const int64_t height = b.world->height;
  const int64_t top = std::clamp<int64_t>(-b.shiftY, 0, height);
  const int64_t bottom = std::clamp<int64_t>(b.height - b.shiftY, top, height);
  const RowsBeside<D> rows{b.world, static_cast<int32_t>(top), static_cast<int32_t>(bottom)};
  RunJobs(runner, static_cast<int32_t>(top + height - bottom), rows, &ClearRowBeside<D>);
}

template <class D>
void Export(const FloatImage& source, int32_t width, int32_t height, int32_t sx, int32_t sy,
            PF_EffectWorld* world, int32_t wx, int32_t wy, const RowRunner* runner = nullptr) {
  if (!Usable<D>(world)) return;
  const bool sourceUsable = width > 0 && height > 0 && source.Holds(width, height);
  const ExportBlock<D> block{&source,
                             sourceUsable,
                             width,
                             height,
                             static_cast<int64_t>(wx) - sx,
                             static_cast<int64_t>(wy) - sy,
                             world};
  RunJobs(runner, world->height, block, &ExportRow<D>);
}

template <class D>
void Clear(const PF_LRect& area, PF_EffectWorld* output) {
  Export<D>(FloatImage(), 0, 0, 0, 0, output, area.left, area.top);
}

int32_t CheckedSize(int64_t size) {
  if (size > INT32_MAX || size < INT32_MIN) throw std::length_error("working image too large");
  return static_cast<int32_t>(size);
}

// renderer: a caller's own style renderer (the *With routines; a null one leaves the shape
// unshaded), or nothing for the one the settings choose.
template <class D>
void Frame(std::optional<StyleRenderFunc> renderer, const RenderSettings& settings,
           const PF_EffectWorld* input, PF_EffectWorld* output, int32_t outputLeft,
           int32_t outputTop, const PF_Iterate8Suite1* suite) {
  // The scan and both conversions run as row jobs on the host's threads too.
  const RowRunner runner{&ParallelRows, suite};
  // The frame's large buffers are recycled between its stages while it renders.
  const FrameBlocks blocks;
  const AlphaScan scan = Scan<D>(input, &runner);
  if (!scan.covered) {
    Export<D>(FloatImage(), 0, 0, 0, 0, output, outputLeft, outputTop, &runner);
    return;
  }

  // The working image: the covered box plus a margin on every side.
  const int32_t m = WorkingMargin(settings, StrokeEstimate(scan));
  const int32_t width = CheckedSize(static_cast<int64_t>(scan.maxCol) - scan.minCol + 1 +
                                    2 * static_cast<int64_t>(m));
  const int32_t height = CheckedSize(static_cast<int64_t>(scan.maxRow) - scan.minRow + 1 +
                                     2 * static_cast<int64_t>(m));
  if (width < 1 || height < 1) {
    Export<D>(FloatImage(), 0, 0, 0, 0, output, outputLeft, outputTop, &runner);
    return;
  }
  const int32_t ox = CheckedSize(static_cast<int64_t>(settings.InputRect[0]) + scan.minCol - m);
  const int32_t oy = CheckedSize(static_cast<int64_t>(settings.InputRect[1]) + scan.minRow - m);
  // Unfilled: the import writes every pixel, zero where the host's layer does not reach.
  FloatImage working = FloatImage::Unfilled(width, height);
  Import<D>(input, settings.InputRect[0], settings.InputRect[1], working, width, height, ox, oy,
            &runner, true);

  const FrameGeometry geometry =
      MakeFrameGeometry(settings, static_cast<float>(ox), static_cast<float>(oy));
  OutputMargins margins{};
  if (settings.ThreeD) margins = ExtrusionMargins(settings, geometry, working, width, height);
  MarkStage(FrameStage::kConvertIn);

  // The result's layer position. A result that needs no placement is never held: the
  // composite hands its rows straight to the output world, and the rows beside it are cleared
  // after.
  const int32_t sx = CheckedSize(static_cast<int64_t>(ox) - margins.left);
  const int32_t sy = CheckedSize(static_cast<int64_t>(oy) - margins.top);
  const ExportBlock<D> direct{nullptr, true, width, height, static_cast<int64_t>(outputLeft) - sx,
                              static_cast<int64_t>(outputTop) - sy, output};
  const CompositeSink sink =
      Usable<D>(output) ? CompositeSink{&TakeCompositeRun<D>, &direct} : CompositeSink{};
  // The pipeline sizes the result (working size plus margins) and clears it; made here it
  // would be cleared twice.
  FloatImage result;
  // The working image is handed over: the pipeline renders in it.
  const bool streamed =
      renderer ? RenderPipelineWith(*renderer, settings, geometry, std::move(working), width,
                                    height, result, runner, margins, sink)
               : RenderPipeline(settings, geometry, std::move(working), width, height, result,
                                runner, margins, sink);
  if (streamed) {
    ClearRowsBesideSource(direct, &runner);
  } else {
    Export<D>(result, result.width, result.height, sx, sy, output, outputLeft, outputTop, &runner);
  }
  MarkStage(FrameStage::kConvertOut);
}

}  // namespace

float StrokeEstimate(const AlphaScan& scan) {
  return static_cast<float>(scan.inside / std::max(scan.transitions * 0.785, 1.0)) * 1.6f;
}

int32_t WorkingMargin(const RenderSettings& settings, float estimate) {
  // In 64 bits: a damaged setting may sit at the top of the int32 range.
  const int64_t m =
      static_cast<int64_t>(std::min(BloomMargin(settings, estimate), settings.BaseMargin)) + 2;
  return static_cast<int32_t>(std::min<int64_t>(m, INT32_MAX));
}

FrameGeometry MakeFrameGeometry(const RenderSettings& settings, float originX, float originY) {
  FrameGeometry geometry;
  geometry.time = settings.TimeSeconds;
  geometry.resolutionScale = settings.Downsample;
  geometry.originX = originX;
  geometry.originY = originY;
  geometry.vanishingPointCentred = 1;
  geometry.vanishingPointX = 0.0f;
  geometry.vanishingPointY = 0.0f;
  if (settings.ThreeD) {
    geometry.vanishingPointCentred = settings.VanishingPointCentred ? 1 : 0;
    geometry.vanishingPointX = settings.VanishingPoint[0] - originX;
    geometry.vanishingPointY = settings.VanishingPoint[1] - originY;
  }
  return geometry;
}

AlphaScan ScanAlpha8(const PF_EffectWorld* world) { return Scan<Depth8>(world); }
AlphaScan ScanAlpha16(const PF_EffectWorld* world) { return Scan<Depth16>(world); }
AlphaScan ScanAlphaFloat(const PF_EffectWorld* world) { return Scan<DepthFloat>(world); }

void ImportPixels8(const PF_EffectWorld* world, int32_t dx, int32_t dy, FloatImage& dest,
                   int32_t width, int32_t height, int32_t ox, int32_t oy) {
  Import<Depth8>(world, dx, dy, dest, width, height, ox, oy);
}
void ImportPixels16(const PF_EffectWorld* world, int32_t dx, int32_t dy, FloatImage& dest,
                    int32_t width, int32_t height, int32_t ox, int32_t oy) {
  Import<Depth16>(world, dx, dy, dest, width, height, ox, oy);
}
void ImportPixelsFloat(const PF_EffectWorld* world, int32_t dx, int32_t dy, FloatImage& dest,
                       int32_t width, int32_t height, int32_t ox, int32_t oy) {
  Import<DepthFloat>(world, dx, dy, dest, width, height, ox, oy);
}

void ExportPixels8(const FloatImage& source, int32_t width, int32_t height, int32_t sx, int32_t sy,
                   PF_EffectWorld* world, int32_t wx, int32_t wy) {
  Export<Depth8>(source, width, height, sx, sy, world, wx, wy);
}
void ExportPixels16(const FloatImage& source, int32_t width, int32_t height, int32_t sx, int32_t sy,
                    PF_EffectWorld* world, int32_t wx, int32_t wy) {
  Export<Depth16>(source, width, height, sx, sy, world, wx, wy);
}
void ExportPixelsFloat(const FloatImage& source, int32_t width, int32_t height, int32_t sx,
                       int32_t sy, PF_EffectWorld* world, int32_t wx, int32_t wy) {
  Export<DepthFloat>(source, width, height, sx, sy, world, wx, wy);
}

void ClearOutput8(const PF_LRect& area, PF_EffectWorld* output) { Clear<Depth8>(area, output); }
void ClearOutput16(const PF_LRect& area, PF_EffectWorld* output) { Clear<Depth16>(area, output); }
void ClearOutputFloat(const PF_LRect& area, PF_EffectWorld* output) {
  Clear<DepthFloat>(area, output);
}

void RenderFrame8(const RenderSettings& settings, const PF_EffectWorld* input,
                  PF_EffectWorld* output, int32_t outputLeft, int32_t outputTop,
                  const PF_Iterate8Suite1* suite) {
  Frame<Depth8>(std::nullopt, settings, input, output, outputLeft, outputTop, suite);
}
void RenderFrame8With(StyleRenderFunc renderer, const RenderSettings& settings,
                      const PF_EffectWorld* input, PF_EffectWorld* output, int32_t outputLeft,
                      int32_t outputTop, const PF_Iterate8Suite1* suite) {
  Frame<Depth8>(renderer, settings, input, output, outputLeft, outputTop, suite);
}
void RenderFrame16(const RenderSettings& settings, const PF_EffectWorld* input,
                   PF_EffectWorld* output, int32_t outputLeft, int32_t outputTop,
                   const PF_Iterate8Suite1* suite) {
  Frame<Depth16>(std::nullopt, settings, input, output, outputLeft, outputTop, suite);
}
void RenderFrame16With(StyleRenderFunc renderer, const RenderSettings& settings,
                       const PF_EffectWorld* input, PF_EffectWorld* output, int32_t outputLeft,
                       int32_t outputTop, const PF_Iterate8Suite1* suite) {
  Frame<Depth16>(renderer, settings, input, output, outputLeft, outputTop, suite);
}
void RenderFrameFloat(const RenderSettings& settings, const PF_EffectWorld* input,
                      PF_EffectWorld* output, int32_t outputLeft, int32_t outputTop,
                      const PF_Iterate8Suite1* suite) {
  Frame<DepthFloat>(std::nullopt, settings, input, output, outputLeft, outputTop, suite);
}
void RenderFrameFloatWith(StyleRenderFunc renderer, const RenderSettings& settings,
                          const PF_EffectWorld* input, PF_EffectWorld* output, int32_t outputLeft,
                          int32_t outputTop, const PF_Iterate8Suite1* suite) {
  Frame<DepthFloat>(renderer, settings, input, output, outputLeft, outputTop, suite);
}

}  // namespace lustrovia
