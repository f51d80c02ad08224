// The strip schedule: blurs in strips of rows on the host's threads, each strip taking every
// blur of a sequence, and every box of a blur, through its own rows. Strip t owns output rows
// a .. b - 1. Box k's vertical sums cross from strip to strip: strip t - 1 stores them, column
// block by column block, at the first row strip t walks for box k, and strip t picks them up
// there, so every column takes the same additions in the same order as one walk down the whole
// plane. The rows a strip needs beyond its own (up to the boxes' radii above and below) it works
// out itself, in two windows of its own: the horizontal results of the current box, and the
// vertical results of the box before. Only the last box writes the destination, and only the
// strip's own rows; but when every blur of the sequence is in place, the box before's results
// for the strip's own rows go straight into those rows (nothing else reads them once the strip
// and the strip above have taken their horizontal passes of the first box), so that its second
// window holds only the rows above and below the strip.
//
// A strip waits only for strips before it, which are running or done because jobs are claimed
// in index order, so any number of threads gets through the strips. The destination may be the
// source, and a sink may write back into the source (the bloom does), so the input rows just
// above strip t + 1 are copied by strip t before anything can write over them: at the start of
// each blur whose source differs from the blur before.
#include <algorithm>
#include <cstring>
#include <memory>

#include "render/core/blur_schedules.h"
#include "render/core/box_passes.h"

namespace lustrovia::blur_internal {
namespace {

struct StripBlur {
  const StripStep* steps;
  int32_t stepCount;
  int32_t width, height;
  int32_t strips, stripRows, blocks, reach;  // reach: the widest blur's sum of radii
  int64_t windowRows, downRows;  // downRows: windowRows, the halo's rows in place, 0 for one box
  bool inPlace;                  // every blur's destination is its source
  float* scratch;  // the first inScratch strips' windows, of windowRows + downRows rows each
  int32_t inScratch;
  float* windows;           // the other strips' windows
  float* carried;           // per blur, strip and box, the sums of every column at its first row
  RowsDone* carriedBlocks;  // per blur, strip and box, the column blocks stored in `carried`
  float* edges;             // per copy and strip, the input rows a - reach .. a - 1
  RowsDone* edgeCopied;     // per copy and strip
};

template <class T>
T* RowOf(T* base, int64_t y, int64_t width) {
  return base + static_cast<size_t>(y) * static_cast<size_t>(width);
}

// The rows strip t works over for one blur: its own rows a .. b - 1 of the plane's n, and for
// box k the rows its vertical sums walk, Lo(k) .. Hi(k) - 1: what the boxes after it read.
struct StripRows {
  int64_t a, b, n;
  int32_t count;
  int64_t after[3];  // the radii of the boxes after box k

  int64_t Lo(int32_t k) const { return std::max<int64_t>(0, a - after[k]); }
  int64_t Hi(int32_t k) const { return std::min<int64_t>(n, b + after[k] + (count - 1 - k)); }
};

StripRows RowsOfStrip(const StripBlur& p, const StripStep& step, int32_t t) {
  StripRows rows{};
  rows.n = p.height;
  rows.a = static_cast<int64_t>(t) * p.stripRows;
  rows.b = std::min<int64_t>(rows.n, rows.a + p.stripRows);
  rows.count = step.count;
  for (int32_t k = step.count - 2; k >= 0; --k)
    rows.after[k] = rows.after[k + 1] + step.radii[k + 1];
  return rows;
}

// Strip t's work on blur i: the blur, where the strip lies, the copy of the source rows above
// it (rows edgeFirst .. a - 1) and its two windows of windowRows rows: `across` for the current
// box's horizontal results, `down` for the vertical results of the box before.
struct StripWork {
  const StripBlur& p;
  const StripStep& step;
  int32_t i, t;
  StripRows rows;
  const float* edge;
  int64_t edgeFirst;
  float* across;
  float* down;
};

// The copies of the rows above each strip this blur reads.
size_t EdgeCopies(const StripBlur& p, const StripStep& step) {
  return static_cast<size_t>(step.edgeSet) * static_cast<size_t>(p.strips);
}

// Copies the source rows just above strip t + 1 before anything can write over them, at the
// start of each blur whose source differs from the blur before; the last strip has none to copy.
void CopyRowsAboveNextStrip(const StripBlur& p, const StripStep& step, int32_t i, int32_t t,
                            int64_t b) {
  if (t + 1 == p.strips || (i > 0 && p.steps[i - 1].edgeSet == step.edgeSet)) return;
  const size_t copies = EdgeCopies(p, step);
  const int64_t top = std::max<int64_t>(0, b - p.reach);
  std::memcpy(RowOf(p.edges, static_cast<int64_t>(copies + t + 1) * p.reach, p.width),
              RowOf(step.from, top, p.width),
              static_cast<size_t>((b - top) * p.width) * sizeof(float));
  p.edgeCopied[copies + t + 1].rows.store(1, std::memory_order_release);
}

// Row y of box k's vertical results (k not the last box): in the down window, whose first row
// is Lo(k); in place, rows a .. b - 1 in the destination and the rest in the down window, the
// reach rows above the strip first and then those below it.
float* DownRow(const StripWork& s, int32_t k, int64_t y) {
  const int64_t w = s.p.width;
  if (!s.p.inPlace) return RowOf(s.down, y - s.rows.Lo(k), w);
  if (y < s.rows.a) return RowOf(s.down, y - (s.rows.a - s.p.reach), w);
  if (y < s.rows.b) return RowOf(s.step.to, y, w);
  return RowOf(s.down, s.p.reach + (y - s.rows.b), w);
}

// Box k's horizontal pass over rows first .. end - 1, the rows its vertical sums read, into the
// across window: box 0 from the source (the rows above the strip from their copy), a later box
// from the down window the box before left.
void AcrossTheStrip(const StripWork& s, int32_t k, int64_t first, int64_t end) {
  const int64_t w = s.p.width;
  const int64_t r = s.step.radii[k];
  const auto into = [&](int64_t y) { return RowOf(s.across, y - first, w); };
  if (k == 0) {
    BoxRowsBetween(
        [&](int64_t y) {
          return y < s.rows.a ? RowOf(s.edge, y - s.edgeFirst, w) : RowOf(s.step.from, y, w);
        },
        into, first, end, w, r);
  } else {
    BoxRowsBetween([&](int64_t y) { return static_cast<const float*>(DownRow(s, k - 1, y)); },
                   into, first, end, w, r);
  }
}

// Rows j0 .. j1 - 1 of box k's vertical sums in column block c. Where box k's results lie in
// place, the walk is cut where they pass from the down window to the destination and back; the
// sums carry across the cuts in `held`, so every column takes the same additions as one walk.
void DownRowsBetween(const StripWork& s, int32_t k, BoxPass pass, int32_t c, float* held,
                     int64_t j0, int64_t j1) {
  if (!s.p.inPlace || k + 1 == s.step.count) {
    VerticalBlockRows(pass, c, held, j0, j1);
    return;
  }
  const int64_t cuts[3] = {s.rows.a, s.rows.b, j1};
  for (int64_t j = j0, i = 0; j < j1; ++i) {
    const int64_t end = std::min(cuts[i], j1);
    if (j >= end) continue;
    pass.out = DownRow(s, k, j);
    pass.outFirst = static_cast<int32_t>(j);
    pass.outEnd = static_cast<int32_t>(end);
    VerticalBlockRows(pass, c, held, j, end);
    j = end;
  }
}

// Box k's vertical sums down the strip, column block by column block, from the across window
// (rows first .. end - 1). The sums start where the strip before left them and, but for the
// last strip, are stored where the next strip's walk starts. The last box writes the
// destination's rows of the strip and hands them to the sink; without a destination it writes
// them to the down window, which the box before has been read out of.
void DownTheStrip(const StripWork& s, int32_t k, int64_t first, int64_t end) {
  const StripBlur& p = s.p;
  const StripStep& step = s.step;
  const StripRows& rows = s.rows;
  const bool final = k + 1 == step.count;
  float* out = final && step.to ? step.to : s.down;
  BoxPass pass{s.across, out, p.width, p.height, step.radii[k]};
  pass.inFirst = static_cast<int32_t>(first);
  pass.inEnd = static_cast<int32_t>(end);
  pass.outFirst = out == step.to ? 0 : static_cast<int32_t>(rows.Lo(k));
  pass.outEnd = static_cast<int32_t>(final ? rows.b : rows.Hi(k));
  const int64_t from = rows.Lo(k), to = rows.Hi(k);
  // Where the next strip's walk of this box starts, if not at the top.
  const int64_t handOver = s.t + 1 == p.strips ? 0 : rows.b - rows.after[k];
  const size_t slot =
      (static_cast<size_t>(s.i) * p.strips + static_cast<size_t>(s.t)) * 3 + static_cast<size_t>(k);
  const size_t nextSlot = slot + 3;
  for (int32_t c = 0; c < p.blocks; ++c) {
    alignas(16) float held[kColumnsPerJob];
    const int32_t x0 = c * kColumnsPerJob;
    const int32_t columns = std::min(kColumnsPerJob, p.width - x0);
    if (from > 0) {
      WaitFor(p.carriedBlocks[slot], c + 1);
      std::memcpy(held, RowOf(p.carried, static_cast<int64_t>(slot), p.width) + x0,
                  static_cast<size_t>(columns) * sizeof(float));
    }
    int64_t j = from;
    if (handOver > 0) {
      DownRowsBetween(s, k, pass, c, held, j, handOver);
      std::memcpy(RowOf(p.carried, static_cast<int64_t>(nextSlot), p.width) + x0, held,
                  static_cast<size_t>(columns) * sizeof(float));
      p.carriedBlocks[nextSlot].rows.store(c + 1, std::memory_order_release);
      j = handOver;
    }
    DownRowsBetween(s, k, pass, c, held, j, to);
    if (final && step.sink.take) {
      for (int64_t y = rows.a; y < rows.b; ++y)
        step.sink.take(step.sink.context, pass.OutRow(y) + x0, static_cast<int32_t>(y), x0,
                       columns);
    }
  }
}

// Strip t's rows of blur i (the i-th of the sequence), every box in turn.
void StripOfBlur(const StripBlur& p, const StripStep& step, int32_t i, int32_t t) {
  const StripRows rows = RowsOfStrip(p, step, t);
  CopyRowsAboveNextStrip(p, step, i, t, rows.b);
  if (step.count == 0) {
    for (int64_t y = rows.a; y < rows.b && step.sink.take; ++y)
      step.sink.take(step.sink.context, RowOf(step.from, y, p.width), static_cast<int32_t>(y), 0,
                     p.width);
    return;
  }
  const size_t copies = EdgeCopies(p, step);
  if (t > 0) WaitFor(p.edgeCopied[copies + t], 1);
  const size_t w = static_cast<size_t>(p.width);
  const size_t stripFloats = static_cast<size_t>(p.windowRows + p.downRows) * w;
  float* across = t < p.inScratch ? p.scratch + static_cast<size_t>(t) * stripFloats
                                  : p.windows + static_cast<size_t>(t - p.inScratch) * stripFloats;
  const StripWork s{p,
                    step,
                    i,
                    t,
                    rows,
                    RowOf(p.edges, static_cast<int64_t>(copies + t) * p.reach, p.width),
                    std::max<int64_t>(0, rows.a - p.reach),
                    across,
                    across + static_cast<size_t>(p.windowRows) * w};
  for (int32_t k = 0; k < step.count; ++k) {
    const int64_t r = step.radii[k];
    const int64_t first = k == 0 ? std::max<int64_t>(0, rows.Lo(0) - r) : rows.Lo(k - 1);
    const int64_t end = k == 0 ? std::min<int64_t>(rows.n, rows.Hi(0) + r + 1) : rows.Hi(k - 1);
    AcrossTheStrip(s, k, first, end);
    DownTheStrip(s, k, first, end);
  }
}

void StripJob(const StripBlur& p, int32_t t) {
  for (int32_t i = 0; i < p.stepCount; ++i) StripOfBlur(p, p.steps[i], i, t);
}

int32_t ReachOf(const StripStep& step) { return step.radii[0] + step.radii[1] + step.radii[2]; }

// What the strips' second windows hold: nothing when no blur has a box before its last, and
// only the rows above and below the strip when every blur is in place.
struct DownWindow {
  bool used = false, inPlace = true;
};

// How the plane is cut into strips and what their buffers take, in floats: the windows of the
// strips that do not fit in the caller's scratch plane, the carried sums and the edge copies.
struct StripLayout {
  int32_t strips = 0, stripRows = 0, inScratch = 0;
  int64_t windowRows = 0, downRows = 0;
  size_t stripFloats = 0, windowFloats = 0, carriedFloats = 0, edgeFloats = 0;

  size_t BufferFloats() const { return windowFloats + carriedFloats + edgeFloats; }

  // Every strip's windows in the buffer, none in a scratch plane.
  void WithoutScratch() {
    inScratch = 0;
    windowFloats = static_cast<size_t>(strips) * stripFloats;
  }
};

StripLayout LayoutFor(int32_t strips, int32_t width, int32_t height, int32_t reach, int32_t count,
                      size_t copies, const DownWindow& down) {
  StripLayout l;
  l.stripRows = (height + strips - 1) / strips;
  l.strips = (height + l.stripRows - 1) / l.stripRows;
  l.windowRows = std::min<int64_t>(height, static_cast<int64_t>(l.stripRows) + 2 * reach + 3);
  const size_t w = static_cast<size_t>(width);
  l.downRows = !down.used     ? 0
               : down.inPlace ? std::min<int64_t>(l.windowRows, 2 * static_cast<int64_t>(reach) + 3)
                              : l.windowRows;
  l.stripFloats = static_cast<size_t>(l.windowRows + l.downRows) * w;
  l.inScratch = static_cast<int32_t>(
      std::min<size_t>(l.strips, static_cast<size_t>(height) * w / l.stripFloats));
  l.windowFloats = static_cast<size_t>(l.strips - l.inScratch) * l.stripFloats;
  l.carriedFloats = static_cast<size_t>(count) * static_cast<size_t>(l.strips) * 3 * w;
  l.edgeFloats = copies * static_cast<size_t>(l.strips) * static_cast<size_t>(reach) * w;
  return l;
}

// The strips' buffers take at most this many planes beyond the caller's scratch plane (or with
// the scratch plane's share, when there is none): the strips' own rows fill about two planes of
// windows whatever their number (one in place), one of them in the scratch plane, and each strip
// adds its share of rows beyond its own, so fewer strips take less. In place the budget is a
// plane less, as the windows are.
constexpr size_t kStripBufferPlanes = 2;

// Strips for blurs of the given reach on `threads` host threads: as many as there are threads
// or fewer, each at least twice the reach tall (and 16 rows), so that the rows a strip works
// out beyond its own stay below its own rows' work, and no more than keep the strips' buffers
// within kStripBufferPlanes. None (a layout of 0 strips) otherwise: then the boxes run as one
// wave. The number of strips changes no value.
StripLayout StripsFor(int32_t width, int32_t height, int32_t reach, int32_t count, size_t copies,
                      const DownWindow& down, int32_t threads) {
  const size_t budget =
      (kStripBufferPlanes - (down.inPlace ? 1 : 0)) * static_cast<size_t>(width) * height;
  for (int32_t strips = threads; strips >= 2; --strips) {
    if (height / strips < std::max(2 * reach + 3, 16)) continue;
    const StripLayout layout = LayoutFor(strips, width, height, reach, count, copies, down);
    if (layout.BufferFloats() <= budget) return layout;
  }
  return StripLayout{};
}

}  // namespace

StripStep StepOf(const float* from, float* to, float sigma, const BlurSink& sink) {
  StripStep step{from, to, {0, 0, 0}, 0, sink, 0};
  if (!(sigma >= 0.3f)) return step;
  const BoxRadii radii = BoxRadiiFor(sigma);
  for (int32_t i = 0; i < 3; ++i) {
    if (radii.r[i] > 0) step.radii[step.count++] = radii.r[i];
  }
  return step;
}

bool BlurInStrips(const StripStep* steps, int32_t count, int32_t width, int32_t height,
                  float* scratch, const RowRunner& runner) {
  int32_t reach = 0;
  for (int32_t i = 0; i < count; ++i) reach = std::max(reach, ReachOf(steps[i]));
  const size_t copies = static_cast<size_t>(steps[count - 1].edgeSet) + 1;
  // In place: every blur writes its own source, with no sink to hand rows to.
  DownWindow down;
  for (int32_t i = 0; i < count; ++i) {
    down.used = down.used || steps[i].count > 1;
    down.inPlace = down.inPlace && steps[i].to == steps[i].from && !steps[i].sink.take;
  }
  StripLayout layout = StripsFor(width, height, reach, count, copies, down, BlurThreads(runner));
  if (layout.strips == 0) return false;
  if (!scratch) layout.WithoutScratch();
  StripBlur p{};
  p.steps = steps;
  p.stepCount = count;
  p.width = width;
  p.height = height;
  p.reach = reach;
  p.stripRows = layout.stripRows;
  p.strips = layout.strips;
  p.blocks = ColumnBlocks(width);
  p.windowRows = layout.windowRows;
  p.downRows = layout.downRows;
  p.inPlace = down.inPlace;
  p.inScratch = layout.inScratch;
  const size_t slots = static_cast<size_t>(count) * static_cast<size_t>(p.strips) * 3;
  FloatValues windows(layout.windowFloats);
  FloatValues carried(layout.carriedFloats);
  FloatValues edges(layout.edgeFloats);
  const auto carriedBlocks = std::make_unique<RowsDone[]>(slots);
  const auto edgeCopied = std::make_unique<RowsDone[]>(copies * static_cast<size_t>(p.strips));
  p.scratch = scratch;
  p.windows = windows.data();
  p.carried = carried.data();
  p.edges = edges.data();
  p.carriedBlocks = carriedBlocks.get();
  p.edgeCopied = edgeCopied.get();
  RunJobs(runner, p.strips, p, &StripJob);
  return true;
}

}  // namespace lustrovia::blur_internal
