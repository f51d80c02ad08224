// The public blurs: the box radii for a sigma, and the Gaussian blurs of gaussian_blur.h, each
// choosing how its box passes run: on the calling thread alone, the boxes fused one into the next
// through rings of rows; or
// on the host's threads in strips of rows or as one wave down the whole plane. The box passes
// are in box_passes.cpp, the two schedules in blur_strips.cpp and blur_wave.cpp, the edge offset
// table in edge_offset_table.cpp.
#include "render/core/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "render/core/blur_schedules.h"
#include "render/core/box_passes.h"

namespace lustrovia {

using namespace blur_internal;

namespace {

// Radii beyond this exceed any image; the cap keeps the integer arithmetic in range.
constexpr float kWidestBox = 1073741823.0f;

bool AnyRadius(const BoxRadii& radii) { return radii.r[0] > 0 || radii.r[1] > 0 || radii.r[2] > 0; }

// The caller's scratch plane, or one made here the first time a schedule asks for it.
class ScratchPlane {
 public:
  ScratchPlane(float* given, int32_t width, int32_t height)
      : given_(given), count_(static_cast<size_t>(width) * static_cast<size_t>(height)) {}
  float* Get() {
    if (given_) return given_;
    if (own_.size() == 0) own_ = FloatValues(count_);
    return own_.data();
  }

 private:
  float* given_;
  size_t count_;
  FloatValues own_;
};

}  // namespace

BoxRadii BoxRadiiFor(float sigma) {
  const float t = 12.0f * sigma * sigma;
  float a = std::sqrt(t / 3.0f + 1.0f);
  if (!(a <= kWidestBox)) a = std::isnan(a) ? 1.0f : kWidestBox;
  int32_t wl = static_cast<int32_t>(std::floor(a));
  if (wl % 2 == 0) wl = wl - 1;
  wl = std::max(wl, 1);
  const int32_t wu = wl + 2;
  const float fl = static_cast<float>(wl);
  const float m =
      std::floor(0.5f - (t - 3.0f * fl * fl - 12.0f * fl - 9.0f) / (4.0f * (fl + 1.0f)));
  BoxRadii radii{};
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t width = m > static_cast<float>(i) ? wl : wu;
    radii.r[i] = (width - 1) / 2;
  }
  return radii;
}

namespace {

// Whether blur b runs abreast of blur a, the one before it, on the calling thread: both read
// the same source and hand their rows to sinks alone.
bool RunsAbreast(const BlurStep& a, const BlurStep& b) {
  return a.from == b.from && !a.to && !b.to && a.sink.take && b.sink.take;
}

// How many blurs from steps[first] on run abreast, one after another.
int32_t AbreastCount(const BlurStep* steps, int32_t count, int32_t first) {
  int32_t n = 1;
  while (first + n < count && RunsAbreast(steps[first + n - 1], steps[first + n])) ++n;
  return n;
}

// The floats the fused passes of one blur take.
size_t FusedFloatsOf(const StripStep& boxes, int32_t width, int32_t height) {
  return boxes.count > 0 ? FusedPassFloats(boxes.radii, boxes.count, width, height) : 0;
}

// The floats the blurs' fused passes work in on the calling thread: those of the blurs that run
// abreast together, for the widest such set.
size_t FusedFloatsFor(const BlurStep* steps, int32_t count, int32_t width, int32_t height) {
  size_t floats = 0;
  for (int32_t first = 0; first < count;) {
    const int32_t n = AbreastCount(steps, count, first);
    size_t set = 0;
    for (int32_t i = first; i < first + n; ++i) {
      set += FusedFloatsOf(StepOf(steps[i].from, steps[i].to, steps[i].sigma, steps[i].sink), width,
                           height);
    }
    floats = std::max(floats, set);
    first += n;
  }
  return floats;
}

// Where the fused passes work: the caller's scratch plane when they fit in it, otherwise
// floats of their own.
class FusedWork {
 public:
  FusedWork(float* scratch, size_t floats, int32_t width, int32_t height) {
    if (scratch && floats <= static_cast<size_t>(width) * static_cast<size_t>(height)) {
      work_ = scratch;
    } else if (floats > 0) {
      own_ = FloatValues(floats);
      work_ = own_.data();
    }
  }
  float* get() const { return work_; }

 private:
  FloatValues own_;
  float* work_ = nullptr;
};

// Blurs on the calling thread alone: each one's boxes fused, each box's rows going straight on
// to the next, reading the source first and writing `to` (or only the sink, without `to`) last;
// several at once run abreast, eight rows at a time, each in its own share of the work area. A
// blur that leaves the values as they are hands the source rows to its sink.
void BlursOnThisThread(const BlurStep* steps, int32_t count, int32_t width, int32_t height,
                       float* work) {
  std::vector<StripStep> boxes(static_cast<size_t>(count));
  std::vector<FusedBlur> blurs(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const BlurStep& step = steps[i];
    StripStep& b = boxes[static_cast<size_t>(i)];
    b = StepOf(step.from, step.to, step.sigma, step.sink);
    blurs[static_cast<size_t>(i)] =
        FusedBlur{step.from, step.to, b.radii, b.count, work, step.sink};
    work += FusedFloatsOf(b, width, height);
  }
  FusedBlursAbreast(blurs.data(), count, width, height);
}

}  // namespace

bool GaussianBlurFrom(const float* from, float* to, int32_t width, int32_t height, float sigma,
                      float* scratch, const RowRunner& runner, const BlurSink& sink) {
  if (!(sigma >= 0.3f) || width < 1 || height < 1) return false;
  const BoxRadii radii = BoxRadiiFor(sigma);
  if (!AnyRadius(radii)) return false;
  // With host threads all the boxes run as one set of jobs: as one wave down the whole plane
  // when it has a column block for every thread, as their blocks walk down the plane with no
  // wait for rows above (in strips, each strip would wait for the sums of the strip above, and
  // a single blur has no later blur to fill the wait); otherwise in strips of rows when the
  // plane is tall enough for the boxes' reach, and as one wave when it is not. A host of one
  // thread gains nothing from either, and the calling thread takes the blur fused.
  const int32_t threads = RunnerThreads(runner);
  if (threads > 1) {
    ScratchPlane plane(scratch, width, height);
    const StripStep step = StepOf(from, to, sigma, sink);
    if (ColumnBlocks(width) >= threads || !BlurInStrips(&step, 1, width, height, scratch, runner)) {
      BlurAsOneWave(from, to, width, height, radii, plane.Get(), runner, sink);
    }
    return true;
  }
  const BlurStep step{from, to, sigma, sink};
  const FusedWork work(scratch, FusedFloatsFor(&step, 1, width, height), width, height);
  BlursOnThisThread(&step, 1, width, height, work.get());
  return true;
}

namespace {

// Row y of a blur that leaves its values as they are: the source row itself goes to the sink.
struct UnblurredRows {
  const BlurStep* step;
  int32_t width;
};

void HandOverUnblurredRow(const UnblurredRows& u, int32_t y) {
  u.step->sink.take(u.step->sink.context, u.step->from + static_cast<size_t>(y) * u.width, y, 0,
                    u.width);
}

}  // namespace

void GaussianBlursFrom(const BlurStep* steps, int32_t count, int32_t width, int32_t height,
                       float* scratch, const RowRunner& runner) {
  if (count < 1 || width < 1 || height < 1) return;
  if (RunnerThreads(runner) > 1) {
    std::vector<StripStep> plan;
    plan.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      StripStep step = StepOf(steps[i].from, steps[i].to, steps[i].sigma, steps[i].sink);
      if (i > 0) step.edgeSet = plan.back().edgeSet + (steps[i].from != steps[i - 1].from);
      plan.push_back(step);
    }
    if (BlurInStrips(plan.data(), count, width, height, scratch, runner)) return;
  }
  // On the calling thread the blurs share one work area, fitted to the widest set of them that
  // runs at once: blurs of one source that hand their rows to sinks alone (a sum of blurs of
  // one plane) run abreast, so each row of the sum takes its terms while it is in the cache.
  if (RunnerThreads(runner) <= 1) {
    const FusedWork work(scratch, FusedFloatsFor(steps, count, width, height), width, height);
    for (int32_t first = 0; first < count;) {
      const int32_t n = AbreastCount(steps, count, first);
      BlursOnThisThread(steps + first, n, width, height, work.get());
      first += n;
    }
    return;
  }
  FloatValues own;
  ScratchPlane plane(scratch, width, height);
  for (int32_t i = 0; i < count; ++i) {
    const BlurStep& step = steps[i];
    const BoxRadii radii = BoxRadiiFor(step.sigma);
    if (!(step.sigma >= 0.3f) || !AnyRadius(radii)) {
      if (step.sink.take)
        RunJobs(runner, height, UnblurredRows{&step, width}, &HandOverUnblurredRow);
    } else {
      if (!step.to && own.size() == 0) own = FloatValues(static_cast<size_t>(width) * height);
      GaussianBlurFrom(step.from, step.to ? step.to : own.data(), width, height, step.sigma,
                       plane.Get(), runner, step.sink);
    }
  }
}

void GaussianBlur(FloatPlane& plane, int32_t width, int32_t height, float sigma,
                  const RowRunner& runner) {
  if (!(sigma >= 0.3f)) return;
  if (width < 1 || height < 1 || !plane.Holds(width, height)) return;
  if (!AnyRadius(BoxRadiiFor(sigma))) return;
  // The blur makes its scratch as its schedule needs it: strips in place take only their
  // windows. Every scratch value is written before it is read, so the scratch starts
  // uninitialised: its pages are first touched by the row jobs, in parallel.
  GaussianBlurFrom(plane.data(), plane.data(), width, height, sigma, nullptr, runner);
}

void HorizontalGaussianBlurRows(float* rows, int32_t width, int32_t count, float sigma,
                                float* scratch) {
  if (!(sigma >= 0.3f) || width < 1 || count < 1) return;
  const BoxRadii radii = BoxRadiiFor(sigma);
  // Back and forth between the rows and the scratch; after an odd number of passes the result
  // is copied back.
  float* from = rows;
  float* to = scratch;
  for (int32_t i = 0; i < 3; ++i) {
    if (radii.r[i] <= 0) continue;
    BoxRowsBetween([&](int64_t y) { return from + y * width; },
                   [&](int64_t y) { return to + y * width; }, 0, count, width, radii.r[i]);
    std::swap(from, to);
  }
  if (from != rows)
    std::memcpy(rows, from,
                static_cast<size_t>(width) * static_cast<size_t>(count) * sizeof(float));
}

void HorizontalGaussianBlur(FloatPlane& plane, int32_t width, int32_t height, float sigma,
                            const RowRunner& runner) {
  if (!(sigma >= 0.3f)) return;
  if (width < 1 || height < 1 || !plane.Holds(width, height)) return;
  if (!AnyRadius(BoxRadiiFor(sigma))) return;
  // Rows do not mix, so each job takes its eight rows through all three boxes while they are in
  // the cache, with a scratch of eight rows of its own.
  struct Rows {
    float* plane;
    int32_t width, height;
    float sigma;
  };
  const Rows rows{plane.data(), width, height, sigma};
  RunJobs(
      runner, RowJobs(height), rows, +[](const Rows& p, int32_t job) {
        const int32_t y0 = job * kRowsPerJob;
        const int32_t count = std::min(kRowsPerJob, p.height - y0);
        FloatValues scratch(static_cast<size_t>(p.width) * static_cast<size_t>(count));
        HorizontalGaussianBlurRows(p.plane + static_cast<size_t>(y0) * p.width, p.width, count,
                                   p.sigma, scratch.data());
      });
}

}  // namespace lustrovia
