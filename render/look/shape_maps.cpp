#include "render/look/shape_maps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "render/core/clamp.h"
#include "render/core/distance_transform.h"
#include "render/core/float_lanes.h"
#include "render/core/gaussian_blur.h"
#include "render/core/plane_reports.h"
#include "render/core/run_components.h"
#include "render/core/shading_stages.h"

namespace lustrovia {
namespace {

struct RemapParams {
  FloatPlane* plane;
  float shoulderTwenty;
};

void RemapSlopeRow(const RemapParams& p, int32_t y) {
  float* row = p.plane->Row(y);
  for (int32_t x = 0; x < p.plane->width; ++x) row[x] = RemapSlope(row[x], p.shoulderTwenty);
}

// Whether a pixel counts towards the thin-stroke mean: alpha at least half the largest and a
// raw (unblurred) thickness strictly between 0 and 0.06.
inline uint8_t ThinPick(float alpha, float half, float raw) {
  return !(half > alpha) && raw > 0.0f && raw < 0.06f;
}

struct RowThicknessParams {
  const FloatPlane* filledDistance;
  float strokeSize;
  FloatPlane* rowThickness;
  // When set, takes each pixel's ThinPick of the raw thickness (the shape's pixels, alpha every
  // fourth float, and half the largest alpha).
  uint8_t* picks;
  const float* pixels;
  float half;
};

using Ints = int32_t __attribute__((vector_size(32)));

Ints SameInts(int32_t v) { return Ints{v, v, v, v, v, v, v, v}; }

// Lane i takes lane i - k (lane i + k for a negative k), and `fill` where there is none.
template <int k>
Ints ShiftLanes(Ints v, int32_t fill) {
  constexpr auto at = [](int i) { return i - k >= 0 && i - k < 8 ? i - k : 8 + i; };
  return __builtin_shufflevector(v, SameInts(fill), at(0), at(1), at(2), at(3), at(4), at(5), at(6),
                                 at(7));
}

Ints MaxInts(Ints a, Ints b) { return a > b ? a : b; }
Ints MinInts(Ints a, Ints b) { return a < b ? a : b; }

// The smoothstep of each pixel's run length relative to the stroke size.
Lanes RunThickness(Ints length, float strokeSize) {
  const Lanes v = ClampLanes(
      __builtin_convertvector(length, Lanes) / Broadcast(strokeSize) * Broadcast(0.45454544f), 0.0f,
      1.0f);
  return (Broadcast(3.0f) - Broadcast(2.0f) * v) * (v * v);
}

// Each pixel's run of filled shape (filled distance above 0) up to it from the left is its
// distance from the last unfilled pixel at or before it (-1 before the row), and the run from
// the right its distance to the next unfilled pixel at or after it (w after the row): eight at a
// time, those places carried along the lanes in three steps (a filled lane starts from the place
// carried over from the eight before) and from one eight to the next. The shorter run's
// thickness goes to out.
void RunThicknessOfRow(const float* filled, int32_t w, float strokeSize, int32_t* fromLeft,
                       float* out) {
  if (w < 1) return;
  const Ints iota = {0, 1, 2, 3, 4, 5, 6, 7};
  Ints last = SameInts(-1);
  for (int32_t x = 0; x < w; x += kLanes) {
    const Ints at = iota + x;
    const Mask inside = LoadPart<Lanes>(filled + x, w - x) > Broadcast(0.0f);
    Ints gap = inside ? last : at;
    gap = MaxInts(gap, ShiftLanes<1>(gap, -1));
    gap = MaxInts(gap, ShiftLanes<2>(gap, -1));
    gap = MaxInts(gap, ShiftLanes<4>(gap, -1));
    last = SameInts(gap[kLanes - 1]);
    StorePart(fromLeft + x, at - gap, w - x);
  }
  Ints next = SameInts(w);
  for (int32_t x = (w - 1) / kLanes * kLanes; x >= 0; x -= kLanes) {
    const Ints at = iota + x;
    // Lanes past the row's end read as unfilled.
    const Mask inside = LoadPart<Lanes>(filled + x, w - x) > Broadcast(0.0f);
    Ints gap = inside ? next : at;
    gap = MinInts(gap, ShiftLanes<-1>(gap, w));
    gap = MinInts(gap, ShiftLanes<-2>(gap, w));
    gap = MinInts(gap, ShiftLanes<-4>(gap, w));
    next = SameInts(gap[0]);
    const Ints shorter = MinInts(LoadPart<Ints>(fromLeft + x, w - x), gap - at);
    StorePart(out + x, RunThickness(shorter, strokeSize), w - x);
  }
}

// Each pixel's ThinPick, eight at a time.
void ThinPickLanes(const float* pixels, const float* raw, int32_t w, float half, uint8_t* picks) {
  using Bytes = uint8_t __attribute__((vector_size(8)));
  for (int32_t x = 0; x < w; x += kLanes) {
    const Lanes alpha = LoadPixels(pixels + static_cast<size_t>(x) * 4, w - x).a;
    const Lanes thickness = LoadPart<Lanes>(raw + x, w - x);
    const Mask pick =
        ~(Broadcast(half) > alpha) & (thickness > Broadcast(0.0f)) & (thickness < Broadcast(0.06f));
    StorePart(picks + x, __builtin_convertvector(-pick, Bytes), w - x);
  }
}

// One row: the run lengths of hole-filled shape from the left, then from the right, and the
// smoothstep of the shorter one relative to the stroke size.
void RowThicknessRow(const RowThicknessParams& p, int32_t y) {
  const int32_t w = p.filledDistance->width;
  std::vector<int32_t> fromLeft(static_cast<size_t>(std::max(w, 0)));
  float* out = p.rowThickness->Row(y);
  RunThicknessOfRow(p.filledDistance->Row(y), w, p.strokeSize, fromLeft.data(), out);
  if (!p.picks) return;
  const size_t start = static_cast<size_t>(y) * w;
  ThinPickLanes(p.pixels + start * 4, out, w, p.half, p.picks + start);
}

struct OutsideSeedParams {
  const FloatPlane* insideDistance;
  FloatPlane* out;
};

// Seeds (0) inside the shape, kNoSeed outside it, eight at a time.
void OutsideSeedRow(const OutsideSeedParams& p, int32_t y) {
  const float* in = p.insideDistance->Row(y);
  float* out = p.out->Row(y);
  const int32_t w = p.out->width;
  for (int32_t x = 0; x < w; x += kLanes) {
    const Mask inside = LoadPart<Lanes>(in + x, w - x) > Broadcast(0.0f);
    StorePart(out + x, inside ? Broadcast(0.0f) : Broadcast(kNoSeed), w - x);
  }
}

// The maps' first rows, eight to a job, each job making all of its rows' values while they are
// in the cache: each row's alpha ramp (unblurred), its thickness and thin picks, and the outside
// distance's seeds, then the thickness of the job's rows blurred along them. Rows do not mix in
// any of these, so every value is what the stages one after another would give.
constexpr int32_t kFirstRowsPerJob = 8;

struct FirstRowsParams {
  const FloatImage* source;
  float alphaScale;
  FloatPlane* alphaRamp;
  RowThicknessParams thickness;
  float thicknessSigma;
  OutsideSeedParams seeds;
};

void FirstRows(const FirstRowsParams& p, int32_t job) {
  const int32_t w = p.alphaRamp->width;
  const int32_t y0 = job * kFirstRowsPerJob;
  const int32_t count = std::min(kFirstRowsPerJob, p.alphaRamp->height - y0);
  for (int32_t y = y0; y < y0 + count; ++y) {
    AlphaRampRow(*p.source, p.alphaScale, *p.alphaRamp, y);
    RowThicknessRow(p.thickness, y);
    OutsideSeedRow(p.seeds, y);
  }
  FloatValues scratch(static_cast<size_t>(w) * static_cast<size_t>(count));
  HorizontalGaussianBlurRows(p.thickness.rowThickness->Row(y0), w, count, p.thicknessSigma,
                             scratch.data());
}

struct SlopeParams {
  const FloatPlane* height;
  float divisor;
  FloatPlane* out;
};

void SlopeWithEndsRow(const SlopeParams& p, int32_t y) {
  float* row = p.out->Row(y);
  row[0] = 0.0f;
  row[p.out->width - 1] = 0.0f;
  SlopeRow(*p.height, p.divisor, *p.out, y);
}

struct CandidateParams {
  const float* pixels;
  const float* ramp;
  const float* table;
  int32_t entries;
  int32_t width;
  RunComponents* candidates;
};

// Row y's runs of thin-structure candidates: alpha above 0 and an edge offset not at least
// -0.75. The alphas are compared eight at a time, and only the pixels above 0 read the table.
void CandidateRow(const CandidateParams& p, int32_t y) {
  const size_t start = static_cast<size_t>(y) * p.width;
  BlockRuns runs;
  for (int32_t x = 0; x < p.width; x += kLanes) {
    const int32_t count = p.width - x;
    const size_t at = start + static_cast<size_t>(x);
    uint32_t bits = LaneBits(LoadPixels(p.pixels + at * 4, count).a > Broadcast(0.0f));
    for (uint32_t rest = bits; rest != 0; rest &= rest - 1) {
      const int32_t i = __builtin_ctz(rest);
      const float offset = EdgeOffsetAt(p.table, p.entries, Clamp(p.ramp[at + i], 0.0f, 1.0f));
      if (offset >= -0.75f) bits &= ~(1u << i);
    }
    runs.Add(x, bits, std::min(count, kLanes));
  }
  // Moved in once the row is done: neighbouring rows' lists share cache lines, which jobs on
  // other cores write at the same time.
  p.candidates->runs[static_cast<size_t>(y)] = runs.Finish(p.width);
}

struct ThinMarkParams {
  const RunComponents* candidates;
  const uint8_t* regionLong;  // per region: 1 when its extent is long enough to mark
  int32_t width;
  int32_t height;
  uint8_t* mask;
};

// Row y of the mask: 1 within two pixels (a 5 x 5 square) of a pixel of a long region.
void ThinMarkRow(const ThinMarkParams& p, int32_t y) {
  uint8_t* row = p.mask + static_cast<size_t>(y) * p.width;
  const int32_t from = std::max(y - 2, 0), to = std::min(y + 2, p.height - 1);
  for (int32_t yy = from; yy <= to; ++yy) {
    const std::vector<PixelRun>& runs = p.candidates->runs[static_cast<size_t>(yy)];
    for (size_t k = 0; k < runs.size(); ++k) {
      if (!p.regionLong[p.candidates->region[p.candidates->Index(yy, k)]]) continue;
      const int32_t x0 = std::max(runs[k].x0 - 2, 0), x1 = std::min(runs[k].x1 + 2, p.width - 1);
      std::memset(row + x0, 1, static_cast<size_t>(x1 - x0 + 1));
    }
  }
}

std::vector<uint8_t> ThinMaskOfCandidates(RunComponents& candidates, int32_t w, int32_t h,
                                          float edgeSigma, const RowRunner* runner);

struct RowMaxParams {
  const FloatImage* image;
  float* rowBest;
};

void RowMaxAlpha(const RowMaxParams& p, int32_t y) {
  const float* px = p.image->Row(y);
  float best = 0.0f;
  for (int32_t x = 0; x < p.image->width; ++x)
    best = std::max(best, px[static_cast<size_t>(x) * 4 + 3]);
  p.rowBest[y] = best;
}

struct ThinPickParams {
  const float* thickness;
  const uint8_t* picks;
  int32_t width;
  std::vector<float>* picked;
};

// Row y's thickness values at its picked pixels, in column order; eight pixels at a time pass
// when none is picked.
void PickThinRow(const ThinPickParams& p, int32_t y) {
  const size_t start = static_cast<size_t>(y) * p.width;
  // Gathered in the job's own vector and stored once: neighbouring rows' vectors share cache
  // lines, which jobs on other cores write at the same time.
  std::vector<float> out;
  int32_t x = 0;
  while (x < p.width) {
    uint64_t eight = 0;
    if (x + 8 <= p.width) std::memcpy(&eight, p.picks + start + x, sizeof eight);
    if (x + 8 <= p.width && eight == 0) {
      x += 8;
      continue;
    }
    const int32_t end = std::min(x + 8, p.width);
    for (; x < end; ++x)
      if (p.picks[start + x]) out.push_back(p.thickness[start + x]);
  }
  if (!out.empty()) p.picked[y] = std::move(out);
}

float MeanOfRows(const std::vector<std::vector<float>>& picked);

// The maps' rows once the blurs have run, one job per row, the three reading different planes:
// the row's picked thickness values for the thin-stroke mean, its slope (with the zeros at its
// ends, when there is a slope) and its thin-stroke candidates.
struct AfterBlursParams {
  ThinPickParams picks;
  bool slope;
  SlopeParams slopes;
  CandidateParams candidates;
};

void AfterBlursRow(const AfterBlursParams& p, int32_t y) {
  PickThinRow(p.picks, y);
  if (p.slope) SlopeWithEndsRow(p.slopes, y);
  CandidateRow(p.candidates, y);
}

// Mean of rowThickness over the picked pixels (double accumulation, in row order); 0 when none
// is picked.
float MeanOfPicked(const FloatPlane& rowThickness, const uint8_t* picks, const RowRunner* runner) {
  const int32_t w = rowThickness.width;
  const int32_t h = rowThickness.height;
  if (w < 1 || h < 1) return 0.0f;
  std::vector<std::vector<float>> picked(static_cast<size_t>(h));
  RunJobs(runner, h, ThinPickParams{rowThickness.data(), picks, w, picked.data()}, &PickThinRow);
  return MeanOfRows(picked);
}

// The mean of every row's picked values (double accumulation, in row order); 0 when none is.
float MeanOfRows(const std::vector<std::vector<float>>& picked) {
  double sum = 0.0;
  double count = 0.0;
  for (const std::vector<float>& row : picked) {
    for (float v : row) {
      sum += v;
      count += 1.0;
    }
  }
  return count > 0.0 ? static_cast<float>(sum / count) : 0.0f;
}

// The inside distance where it is above 0, minus the outside distance elsewhere, written over
// the outside plane.
struct FoldParams {
  const FloatPlane* insideDistance;
  FloatPlane* outside;
};

void FoldDistanceRow(const FoldParams& p, int32_t y) {
  const float* in = p.insideDistance->Row(y);
  float* out = p.outside->Row(y);
  const int32_t w = p.outside->width;
  for (int32_t x = 0; x < w; x += kLanes) {
    const Lanes inside = LoadPart<Lanes>(in + x, w - x);
    const Lanes outside = LoadPart<Lanes>(out + x, w - x);
    StorePart(out + x, inside > Broadcast(0.0f) ? inside : -outside, w - x);
  }
}

struct BevelFoldParams {
  const FloatPlane* insideDistance;
  FloatPlane* outsideDistance;
  float threshold, slope, shoulderWidth;
  FloatPlane* bevelHeight;
  bool fold;
};

// A row's bevel height, then, when asked, the row's distances folded over its outside distance,
// which the height has just read.
void BevelFoldRow(const BevelFoldParams& p, int32_t y) {
  BevelHeightRow(*p.insideDistance, *p.outsideDistance, p.threshold, p.slope, p.shoulderWidth,
                 *p.bevelHeight, y);
  if (p.fold) FoldDistanceRow(FoldParams{p.insideDistance, p.outsideDistance}, y);
}

// The bevel height, the distances' last whole-plane reader among the maps, and the distances
// then as `after` asks (see DistancesAfter): folded in the same row jobs as the height. Planes
// of other sizes than the height's are read by neither.
void BevelHeightAndDistances(const StyleContext& context, const ShapeScalars& scalars,
                             DistancesAfter after, ShapeMaps& maps, const RowRunner& runner) {
  const FloatPlane& inside = *context.insideDistance;
  const int32_t w = maps.bevelHeight.width, h = maps.bevelHeight.height;
  const bool fold = after == DistancesAfter::kSigned;
  if (inside.Holds(w, h) && maps.outsideDistance.Holds(w, h)) {
    RunJobs(runner, h,
            BevelFoldParams{&inside, &maps.outsideDistance, scalars.bevelWidth,
                            scalars.shoulderSlope, scalars.shoulderWidth, &maps.bevelHeight, fold},
            &BevelFoldRow);
  }
  if (after == DistancesAfter::kKept) return;
  if (fold) maps.signedDistance = std::move(maps.outsideDistance);
  maps.outsideDistance = FloatPlane();
  ReleaseInsideDistance(context);
}

}  // namespace

float MaxAlpha(const FloatImage& image, const RowRunner* runner) {
  if (image.width < 1 || image.height < 1) return 0.0f;
  std::vector<float> rowBest(static_cast<size_t>(image.height));
  RunJobs(runner, image.height, RowMaxParams{&image, rowBest.data()}, &RowMaxAlpha);
  float best = 0.0f;
  for (float v : rowBest) best = std::max(best, v);
  return best;
}

namespace {

// The scalars from the shape's largest alpha.
ShapeScalars ShapeScalarsWith(const RenderSettings& settings, float lineSpan, float strokeSize,
                              float resolutionScale, float maxAlpha) {
  ShapeScalars s;
  s.lineSpan = lineSpan;
  // The lower bound first, so that 0.85 x strokeSize wins when the two bounds cross.
  s.bevelWidth = std::min(
      std::max(std::max(settings.BevelWidth, 0.0f) * 0.01f * lineSpan, 1.1f * resolutionScale),
      0.85f * strokeSize);
  const float shoulder = Clamp(settings.Shoulder, 0.0f, 1.5f);
  s.shoulderWidth = (std::min(shoulder, 1.0f) + 1.0f) * 0.085f * lineSpan;
  s.shoulderSlope = shoulder * 0.2126f;
  s.shoulderTwenty = shoulder * 20.0f;
  s.maxAlpha = maxAlpha;
  s.alphaScale = s.maxAlpha > 0.0001f ? 1.0f / s.maxAlpha : 1.0f;
  s.edgeSigma = 0.54f * s.bevelWidth;
  return s;
}

}  // namespace

ShapeScalars ComputeShapeScalars(const RenderSettings& settings, float lineSpan, float strokeSize,
                                 float resolutionScale, const FloatImage& source,
                                 const RowRunner* runner) {
  return ShapeScalarsWith(settings, lineSpan, strokeSize, resolutionScale,
                          MaxAlpha(source, runner));
}

ShapeScalars ComputeShapeScalars(const RenderSettings& settings, float lineSpan,
                                 const StyleContext& context, const RowRunner* runner) {
  const float maxAlpha =
      context.maxAlpha >= 0.0f ? context.maxAlpha : MaxAlpha(*context.source, runner);
  return ShapeScalarsWith(settings, lineSpan, context.strokeSize, context.resolutionScale,
                          maxAlpha);
}

std::vector<uint8_t> ThinStrokeMask(const FloatImage& source, const FloatPlane& alphaRamp,
                                    const std::vector<float>& edgeOffsets, float edgeSigma) {
  const int32_t w = source.width;
  const int32_t h = source.height;
  RunComponents candidates(std::max(h, 0));
  if (CheckedElementCount(w, h, 1) > 0) {
    const CandidateParams p{source.data(),
                            alphaRamp.data(),
                            edgeOffsets.data(),
                            static_cast<int32_t>(edgeOffsets.size()),
                            w,
                            &candidates};
    for (int32_t y = 0; y < h; ++y) CandidateRow(p, y);
  }
  return ThinMaskOfCandidates(candidates, w, h, edgeSigma, nullptr);
}

namespace {

// The mask from the candidates' runs of every row, joined here into 4-connected regions on the
// calling thread.
std::vector<uint8_t> ThinMaskOfCandidates(RunComponents& candidates, int32_t w, int32_t h,
                                          float edgeSigma, const RowRunner* runner) {
  const size_t n = CheckedElementCount(w, h, 1);
  std::vector<uint8_t> mask(n, 0);
  if (n == 0) return mask;
  JoinRuns(candidates);

  // A region is long when its box is longer than the edge blur's reach on either side.
  const size_t regions = candidates.region.size();
  std::vector<int32_t> minX(regions, w), maxX(regions, -1), minY(regions, h), maxY(regions, -1);
  for (int32_t y = 0; y < h; ++y) {
    const std::vector<PixelRun>& runs = candidates.runs[static_cast<size_t>(y)];
    for (size_t k = 0; k < runs.size(); ++k) {
      const size_t r = candidates.region[candidates.Index(y, k)];
      minX[r] = std::min(minX[r], runs[k].x0);
      maxX[r] = std::max(maxX[r], runs[k].x1);
      minY[r] = std::min(minY[r], y);
      maxY[r] = std::max(maxY[r], y);
    }
  }
  const float longest = edgeSigma * 4.5f + 2.0f;
  std::vector<uint8_t> regionLong(regions, 0);
  for (size_t r = 0; r < regions; ++r) {
    if (candidates.region[r] != r) continue;
    const int32_t extent = std::max(maxX[r] - minX[r], maxY[r] - minY[r]);
    regionLong[r] = static_cast<float>(extent) > longest;
  }
  RunJobs(runner, h, ThinMarkParams{&candidates, regionLong.data(), w, h, mask.data()},
          &ThinMarkRow);
  return mask;
}

}  // namespace

void RowThicknessRows(const FloatPlane& filledDistance, float strokeSize,
                      FloatPlane& rowThickness) {
  const RowThicknessParams p{&filledDistance, strokeSize, &rowThickness, nullptr, nullptr, 0.0f};
  for (int32_t y = 0; y < filledDistance.height; ++y) RowThicknessRow(p, y);
}

float RemapSlope(float s, float shoulderTwenty) {
  const float v = Clamp((s - 0.05f) * 2.857143f, 0.0f, 1.0f);
  const float y = 1.0f + shoulderTwenty * ((3.0f - 2.0f * v) * (v * v) - 1.0f);
  // 0.5 - sin(asin(1 - 2y) / 3) inverts the smoothstep.
  return 0.05f + 0.35f * (0.5f - std::sin(std::asin(Clamp(1.0f - 2.0f * y, -1.0f, 1.0f)) / 3.0f));
}

float ThinThicknessMean(const FloatImage& source, float maxAlpha, const FloatPlane& rowThickness,
                        const FloatPlane& rawRowThickness, const RowRunner* runner) {
  std::vector<uint8_t> picks(rowThickness.size());
  const float half = 0.5f * maxAlpha;
  for (size_t i = 0; i < picks.size(); ++i)
    picks[i] = ThinPick(source.data()[i * 4 + 3], half, rawRowThickness.data()[i]);
  return MeanOfPicked(rowThickness, picks.data(), runner);
}

FloatPlane AlphaRamp(const FloatImage& source, float alphaScale, float edgeSigma,
                     const RowRunner& runner) {
  FloatPlane ramp = FloatPlane::Unfilled(source.width, source.height);
  AlphaRampRows(source, alphaScale, ramp, runner);
  GaussianBlur(ramp, source.width, source.height, edgeSigma, runner);
  return ramp;
}

ShapeMaps BuildShapeMaps(const StyleContext& context, const ShapeScalars& scalars,
                         const RowRunner& runner, DistancesAfter after) {
  const FloatImage& source = *context.source;
  const int32_t w = context.width;
  const int32_t h = context.height;
  const float stroke = context.strokeSize;
  ShapeMaps maps;

  // The maps' first rows (see FirstRows): the alpha ramp, a steepened alpha that the bevel's
  // edge sigma softens below; the row thickness, blurred along its rows, and which pixels its
  // unblurred values pick for the thin-stroke mean (a byte each, in place of a copy of the
  // plane); and the seeds of the outside distance, transformed next.
  maps.alphaRamp = FloatPlane::Unfilled(w, h);
  maps.rowThickness = FloatPlane::Unfilled(w, h);
  maps.outsideDistance = FloatPlane::Unfilled(w, h);
  std::vector<uint8_t> thinPicks(CheckedElementCount(w, h, 1));
  RunJobs(runner, (h + kFirstRowsPerJob - 1) / kFirstRowsPerJob,
          FirstRowsParams{&source,
                          scalars.alphaScale,
                          &maps.alphaRamp,
                          {context.filledDistance, stroke, &maps.rowThickness, thinPicks.data(),
                           source.data(), 0.5f * scalars.maxAlpha},
                          0.8f * stroke,
                          {context.insideDistance, &maps.outsideDistance}},
          &FirstRows);
  SquaredDistanceTransform(maps.outsideDistance, w, h, runner);
  ReportPlane(FramePlane::kOutsideDistance, maps.outsideDistance);

  maps.bevelHeight = FloatPlane::Unfilled(w, h);
  BevelHeightAndDistances(context, scalars, after, maps, runner);
  const float heightSigma =
      0.22f * stroke >= 1.0f ? std::min(0.22f * stroke, 0.5f * scalars.shoulderWidth) : 1.0f;

  // The three planes' blurs, each in place, as one sequence (its scratch made as it needs it).
  {
    const BlurStep blurs[3] = {
        {maps.alphaRamp.data(), maps.alphaRamp.data(), scalars.edgeSigma, {}},
        {maps.rowThickness.data(), maps.rowThickness.data(), 0.12f * stroke, {}},
        {maps.bevelHeight.data(), maps.bevelHeight.data(), heightSigma, {}}};
    GaussianBlursFrom(blurs, 3, w, h, nullptr, runner);
  }

  // The picked thickness values, the slope's rows and the thin-stroke candidates (see
  // AfterBlursRow); the candidates read the edge offset table.
  EdgeOffsetTable(maps.edgeOffsets, scalars.edgeSigma);
  const bool slope = scalars.shoulderSlope > 0.0f && w >= 3;
  maps.bevelSlope = slope ? FloatPlane::Unfilled(w, h) : FloatPlane(w, h, runner);
  std::vector<std::vector<float>> picked(static_cast<size_t>(h));
  RunComponents candidates(h);
  RunJobs(runner, h,
          AfterBlursParams{{maps.rowThickness.data(), thinPicks.data(), w, picked.data()},
                           slope,
                           {&maps.bevelHeight, scalars.shoulderSlope, &maps.bevelSlope},
                           {source.data(), maps.alphaRamp.data(), maps.edgeOffsets.data(),
                            static_cast<int32_t>(maps.edgeOffsets.size()), w, &candidates}},
          &AfterBlursRow);
  maps.thinThicknessMean = MeanOfRows(picked);
  picked = std::vector<std::vector<float>>();
  thinPicks = std::vector<uint8_t>();

  if (scalars.shoulderSlope > 0.0f) {
    GaussianBlur(maps.bevelSlope, w, h, 0.6f * stroke, runner);
    if (scalars.shoulderTwenty < 1.0f) {
      const RemapParams remap{&maps.bevelSlope, scalars.shoulderTwenty};
      RunJobs(runner, h, remap, &RemapSlopeRow);
    }
  }

  // The thin-stroke mask from its candidates: made after the slope's blur, its bytes are not
  // held beside the blur's buffers.
  maps.thinStrokeMask = ThinMaskOfCandidates(candidates, w, h, scalars.edgeSigma, &runner);

  // The blurs' and distance transforms' working buffers, held for reuse, go to the spare blocks:
  // the shading that follows asks for far fewer planes than the maps used.
  ReturnHeldBlocks();
  ReportPlane(FramePlane::kAlphaRamp, maps.alphaRamp);
  ReportPlane(FramePlane::kBevelHeight, maps.bevelHeight);
  ReportPlane(FramePlane::kRowThickness, maps.rowThickness);
  ReportPlane(FramePlane::kBevelSlope, maps.bevelSlope);
  return maps;
}

}  // namespace lustrovia
