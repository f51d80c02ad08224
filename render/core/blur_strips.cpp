// The strip schedule: blurs in strips of rows on the host's threads, each strip taking every
// blur of a sequence, and every box of a blur, through its own rows. Strip t owns output rows
// a .. b - 1. Each box walks down the strip a whole row at a time: its horizontal results go
// into a ring of rows just before its vertical sums need them, so they stay in the cache, and
// its vertical sums cross from strip to strip: strip t - 1 stores them, every column at once,
// at the first row strip t walks for box k, and strip t picks them up there, so every column
// takes the same additions in the same order as one walk down the whole plane. The rows a strip
// needs beyond its own (up to the boxes' radii above and below) it works out itself; the
// vertical results of the box before sit in a window of the strip's own. Only the last box
// writes the destination, and only the strip's own rows; but when every blur of the sequence is
// in place, the box before's results for the strip's own rows go straight into those rows, so
// that the window holds only the rows above and below the strip.
//
// A strip waits only for strips before it, which are running or done because jobs are claimed
// in index order, so any number of threads gets through the strips. The destination may be the
// source, and a sink may write back into the source (the bloom does), so the input rows just
// above strip t + 1 are copied by strip t before anything can write over them: at the start of
// each blur whose source differs from the blur before. A blur in place also copies, for
// itself, the source rows just below its strip, which the strip below writes over as soon as
// it has the sums this strip hands it. A sink's writes into the source come in the last box,
// after the strip above has handed over its last box's sums, so after it has read those rows.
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
  int32_t strips, stripRows, reach;  // reach: the widest blur's sum of radii
  int64_t ringRows, downRows;        // downRows: the rows beyond the strip in place, 0 for one box
  bool inPlace;                      // every blur's destination is its source
  float* scratch;                    // the first inScratch strips' buffers, of StripFloats() each
  int32_t inScratch;
  float* buffers;        // the other strips' buffers
  float* carried;        // per blur, strip and box, the sums of every column at its first row
  RowsDone* carriedAt;   // per blur, strip and box: 1 once the sums are stored in `carried`
  float* edges;          // per copy and strip, the input rows a - reach .. a - 1
  RowsDone* edgeCopied;  // per copy and strip
  float* below;          // per strip, the input rows b .. b + reach + 2 of a blur in place

  // A strip's buffer: the ring, a row of sums, a row for the last box's values when only the
  // sink takes them, and the window of the box before's results.
  size_t StripFloats() const {
    return static_cast<size_t>(ringRows + 2 + downRows) * static_cast<size_t>(width);
  }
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

// Rows of the source below a strip that a blur's first box reads.
int64_t RowsBelow(const StripBlur& p) { return static_cast<int64_t>(p.reach) + 3; }

// Strip t's work on blur i (the i-th of the sequence): the blur, where the strip lies, the
// copies of the source rows above it (rows edgeFirst .. a - 1) and, in place, below it, and its
// buffer: the ring, the sums, the last box's row and the window of the box before's results.
struct StripWork {
  const StripBlur& p;
  const StripStep& step;
  int32_t i, t;
  StripRows rows;
  const float* edge;
  int64_t edgeFirst;
  const float* below;  // null unless the blur is in place and a strip lies below
  float* ring;
  float* sums;
  float* lastRow;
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

// A blur in place: the source rows just below strip t, copied before the strip hands its first
// box's sums to the strip below (which then writes over them); null when no strip lies below.
const float* CopyRowsBelow(const StripBlur& p, const StripStep& step, int32_t t, int64_t b) {
  if (step.to != step.from || t + 1 == p.strips) return nullptr;
  float* copy = RowOf(p.below, static_cast<int64_t>(t) * RowsBelow(p), p.width);
  const int64_t end = std::min<int64_t>(p.height, b + RowsBelow(p));
  std::memcpy(copy, RowOf(step.from, b, p.width),
              static_cast<size_t>((end - b) * p.width) * sizeof(float));
  return copy;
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

// Box k's walk down strip t: the horizontal pass over rows first .. end - 1 (the rows its
// vertical sums read) into the ring, eight rows at a time as the sums come to need them, and
// the vertical sums down rows Lo(k) .. Hi(k) - 1.
class BoxWalk {
 public:
  BoxWalk(const StripWork& s, int32_t k) : s_(s), k_(k), r_(s.step.radii[k]) {
    const StripRows& rows = s.rows;
    first_ = k == 0 ? std::max<int64_t>(0, rows.Lo(0) - r_) : rows.Lo(k - 1);
    end_ = k == 0 ? std::min<int64_t>(rows.n, rows.Hi(0) + r_ + 1) : rows.Hi(k - 1);
    ringRows_ = RingRows(r_, end_ - first_);
    ready_ = first_;
  }

  // The sums start where the strip above left them (or from the plane's first rows) and, but
  // for the last strip, are stored where the next strip's walk starts. The last box writes the
  // destination's rows of the strip and hands them to the sink; without a destination it
  // writes them to a row of its own. An earlier box writes the down window: row j of its
  // results goes where the box before's row j or an earlier one was, which the ring has read.
  void Walk() {
    const StripBlur& p = s_.p;
    const StripRows& rows = s_.rows;
    const int64_t w = p.width, n = rows.n;
    const bool last = k_ + 1 == s_.step.count;
    const int64_t from = rows.Lo(k_), to = rows.Hi(k_);
    const int64_t handOver = s_.t + 1 == p.strips ? -1 : rows.b - rows.after[k_];
    const size_t slot = (static_cast<size_t>(s_.i) * p.strips + static_cast<size_t>(s_.t)) * 3 +
                        static_cast<size_t>(k_);
    if (from > 0) {
      WaitFor(p.carriedAt[slot], 1);
      std::memcpy(s_.sums, RowOf(p.carried, static_cast<int64_t>(slot), w),
                  static_cast<size_t>(w) * sizeof(float));
    } else {
      std::fill(s_.sums, s_.sums + w, 0.0f);
      for (int64_t i = 0; i <= std::min<int64_t>(r_, n - 1); ++i) AddToSums(s_.sums, Across(i), w);
    }
    const float scale = 1.0f / static_cast<float>(2 * r_ + 1);
    for (int64_t j = from; j <= to; ++j) {
      if (j == handOver) {
        std::memcpy(RowOf(p.carried, static_cast<int64_t>(slot + 3), w), s_.sums,
                    static_cast<size_t>(w) * sizeof(float));
        p.carriedAt[slot + 3].rows.store(1, std::memory_order_release);
      }
      if (j == to) break;
      // Every row the sums read up to j + r + 1, and the box before's row j, through the ring.
      const float* ahead = Across(std::min(j + r_ + 1, end_ - 1));
      const float* entering = j + r_ + 1 < n ? ahead : nullptr;
      const float* leaving = j - r_ >= 0 ? Slot(j - r_) : nullptr;
      float* out = !last ? DownRow(s_, k_, j) : s_.step.to ? RowOf(s_.step.to, j, w) : s_.lastRow;
      VerticalRowStep(out, s_.sums, entering, leaving, w, scale);
      if (last && s_.step.sink.take)
        s_.step.sink.take(s_.step.sink.context, out, static_cast<int32_t>(j), 0,
                          static_cast<int32_t>(w));
    }
  }

 private:
  float* Slot(int64_t y) const { return RowOf(s_.ring, (y - first_) % ringRows_, s_.p.width); }

  // Row y of the box's input: box 0's from the source (the rows above the strip from their
  // copy, once the strip above has made it, and in place the rows below from the strip's own),
  // a later box's from the down window the box before left.
  const float* InputRow(int64_t y) const {
    const int64_t w = s_.p.width;
    if (k_ > 0) return DownRow(s_, k_ - 1, y);
    if (y < s_.rows.a) return RowOf(s_.edge, y - s_.edgeFirst, w);
    if (s_.below && y >= s_.rows.b) return RowOf(s_.below, y - s_.rows.b, w);
    return RowOf(s_.step.from, y, w);
  }

  // The horizontal results of row y, the rows up to it passed eight at a time.
  const float* Across(int64_t y) {
    while (ready_ <= y) {
      const int64_t next = std::min(ready_ + kRowsPerJob, end_);
      BoxRowsBetween([&](int64_t i) { return InputRow(i); }, [&](int64_t i) { return Slot(i); },
                     ready_, next, s_.p.width, r_);
      ready_ = next;
    }
    return Slot(y);
  }

  const StripWork& s_;
  int32_t k_;
  int64_t r_, first_ = 0, end_ = 0, ringRows_ = 1, ready_ = 0;
};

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
  const size_t stripFloats = p.StripFloats();
  float* buffer = t < p.inScratch ? p.scratch + static_cast<size_t>(t) * stripFloats
                                  : p.buffers + static_cast<size_t>(t - p.inScratch) * stripFloats;
  float* sums = buffer + static_cast<size_t>(p.ringRows) * w;
  const StripWork s{p,
                    step,
                    i,
                    t,
                    rows,
                    RowOf(p.edges, static_cast<int64_t>(copies + t) * p.reach, p.width),
                    std::max<int64_t>(0, rows.a - p.reach),
                    CopyRowsBelow(p, step, t, rows.b),
                    buffer,
                    sums,
                    sums + w,
                    sums + 2 * w};
  for (int32_t k = 0; k < step.count; ++k) BoxWalk(s, k).Walk();
}

void StripJob(const StripBlur& p, int32_t t) {
  for (int32_t i = 0; i < p.stepCount; ++i) StripOfBlur(p, p.steps[i], i, t);
}

int32_t ReachOf(const StripStep& step) { return step.radii[0] + step.radii[1] + step.radii[2]; }

int32_t WidestRadiusOf(const StripStep* steps, int32_t count) {
  int32_t r = 0;
  for (int32_t i = 0; i < count; ++i)
    for (int32_t k = 0; k < steps[i].count; ++k) r = std::max(r, steps[i].radii[k]);
  return r;
}

// What the strips' windows hold: nothing when no blur has a box before its last, and only the
// rows above and below the strip when every blur is in place.
struct DownWindow {
  bool used = false, inPlace = true;
};

// What the strips need besides their windows: the widest box's radius (for the ring), the
// copies of the rows above them, and whether any blur is in place (rows below copied too).
struct StripNeeds {
  int32_t reach = 0, widest = 0, count = 0;
  size_t copies = 0;
  bool anyInPlace = false;
  DownWindow down;
};

// How the plane is cut into strips and what their buffers take, in floats: the buffers of the
// strips that do not fit in the caller's scratch plane, the carried sums and the edge copies.
struct StripLayout {
  int32_t strips = 0, stripRows = 0, inScratch = 0;
  int64_t ringRows = 0, downRows = 0;
  size_t stripFloats = 0, bufferFloats = 0, carriedFloats = 0, edgeFloats = 0, belowFloats = 0;

  size_t BufferFloats() const { return bufferFloats + carriedFloats + edgeFloats + belowFloats; }

  // Every strip's buffer apart, none in a scratch plane.
  void WithoutScratch() {
    inScratch = 0;
    bufferFloats = static_cast<size_t>(strips) * stripFloats;
  }
};

StripLayout LayoutFor(int32_t strips, int32_t width, int32_t height, const StripNeeds& needs) {
  StripLayout l;
  l.stripRows = (height + strips - 1) / strips;
  l.strips = (height + l.stripRows - 1) / l.stripRows;
  const int64_t reach = needs.reach;
  const int64_t windowRows =
      std::min<int64_t>(height, static_cast<int64_t>(l.stripRows) + 2 * reach + 3);
  const size_t w = static_cast<size_t>(width);
  l.ringRows = RingRows(needs.widest, windowRows);
  l.downRows = !needs.down.used     ? 0
               : needs.down.inPlace ? std::min<int64_t>(windowRows, 2 * reach + 3)
                                    : windowRows;
  l.stripFloats = static_cast<size_t>(l.ringRows + 2 + l.downRows) * w;
  l.inScratch = static_cast<int32_t>(
      std::min<size_t>(l.strips, static_cast<size_t>(height) * w / l.stripFloats));
  l.bufferFloats = static_cast<size_t>(l.strips - l.inScratch) * l.stripFloats;
  l.carriedFloats = static_cast<size_t>(needs.count) * static_cast<size_t>(l.strips) * 3 * w;
  l.edgeFloats = needs.copies * static_cast<size_t>(l.strips) * static_cast<size_t>(reach) * w;
  l.belowFloats =
      needs.anyInPlace ? static_cast<size_t>(l.strips) * static_cast<size_t>(reach + 3) * w : 0;
  return l;
}

// The strips' buffers take at most this many planes beyond a caller's scratch plane (in place a
// plane less, as the windows are). Without one they take, all told, at most 2.4 planes, and in
// place (the shape maps' blurs) 1.6: with the other planes a frame holds while those blurs run
// (while the bloom runs: the shape image, the glow planes, the opacity and the bloom's sums, 9
// planes and a half), the frame stays within 12 planes, 48 bytes per working pixel.
constexpr size_t kStripBufferPlanes = 2;
constexpr size_t kStripTenthsAlone = 24, kStripTenthsAloneInPlace = 16;

// Strips for blurs of the given reach on `threads` host threads: as many as there are threads
// or fewer, each at least twice the reach tall (and 16 rows), so that the rows a strip works
// out beyond its own stay below its own rows' work, and no more than keep the strips' buffers
// within their budget. None (a layout of 0 strips) otherwise: then the boxes run as one wave.
// The number of strips changes no value.
StripLayout StripsFor(int32_t width, int32_t height, const StripNeeds& needs, bool withScratch,
                      int32_t threads) {
  const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t budget =
      withScratch
          ? (kStripBufferPlanes - (needs.down.inPlace ? 1 : 0)) * plane
          : (needs.down.inPlace ? kStripTenthsAloneInPlace : kStripTenthsAlone) * plane / 10;
  for (int32_t strips = threads; strips >= 2; --strips) {
    if (height / strips < std::max(2 * needs.reach + 3, 16)) continue;
    StripLayout layout = LayoutFor(strips, width, height, needs);
    if (!withScratch) layout.WithoutScratch();
    if (layout.BufferFloats() <= budget) return layout;
  }
  return StripLayout{};
}

StripNeeds NeedsOf(const StripStep* steps, int32_t count) {
  StripNeeds needs;
  needs.count = count;
  for (int32_t i = 0; i < count; ++i) needs.reach = std::max(needs.reach, ReachOf(steps[i]));
  needs.widest = WidestRadiusOf(steps, count);
  needs.copies = static_cast<size_t>(steps[count - 1].edgeSet) + 1;
  for (int32_t i = 0; i < count; ++i) {
    needs.anyInPlace = needs.anyInPlace || (steps[i].to == steps[i].from && steps[i].count > 0);
    // In place: every blur writes its own source, with no sink to hand rows to.
    needs.down.used = needs.down.used || steps[i].count > 1;
    needs.down.inPlace = needs.down.inPlace && steps[i].to == steps[i].from && !steps[i].sink.take;
  }
  return needs;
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
  const StripNeeds needs = NeedsOf(steps, count);
  const StripLayout layout = StripsFor(width, height, needs, scratch, RunnerThreads(runner));
  if (layout.strips == 0) return false;
  StripBlur p{};
  p.steps = steps;
  p.stepCount = count;
  p.width = width;
  p.height = height;
  p.reach = needs.reach;
  p.stripRows = layout.stripRows;
  p.strips = layout.strips;
  p.ringRows = layout.ringRows;
  p.downRows = layout.downRows;
  p.inPlace = needs.down.inPlace;
  p.inScratch = layout.inScratch;
  const size_t slots = static_cast<size_t>(count) * static_cast<size_t>(p.strips) * 3;
  FloatValues buffers(layout.bufferFloats);
  FloatValues carried(layout.carriedFloats);
  FloatValues edges(layout.edgeFloats);
  FloatValues below(layout.belowFloats);
  const auto carriedAt = std::make_unique<RowsDone[]>(slots);
  const auto edgeCopied =
      std::make_unique<RowsDone[]>(needs.copies * static_cast<size_t>(p.strips));
  p.scratch = scratch;
  p.buffers = buffers.data();
  p.carried = carried.data();
  p.edges = edges.data();
  p.below = below.data();
  p.carriedAt = carriedAt.get();
  p.edgeCopied = edgeCopied.get();
  RunJobs(runner, p.strips, p, &StripJob);
  return true;
}

}  // namespace lustrovia::blur_internal
