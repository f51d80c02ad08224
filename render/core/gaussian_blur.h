// The approximate Gaussian used for every soft quantity of the look: three successive box blurs
// whose widths follow from sigma, and the table that inverts that blur across a straight edge.
// The box passes and the two ways they run on the host's threads are internal to the blurs
// (box_passes.h, blur_schedules.h).
#pragma once

#include <cstdint>
#include <vector>

#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"

namespace lustrovia {

struct BoxRadii {
  int32_t r[3];
};

// The three box radii approximating a Gaussian of standard deviation sigma.
BoxRadii BoxRadiiFor(float sigma);

// Smooths the plane in place along rows and columns (borders darken as if the plane were
// surrounded by zeros). sigma below 0.3 or not a number leaves the plane unchanged.
void GaussianBlur(FloatPlane& plane, int32_t width, int32_t height, float sigma,
                  const RowRunner& runner);

// Takes the blurred values of row y, columns x0 .. x0 + count - 1, as soon as they are final
// (they are at values[0 .. count - 1], inside `to`), on whichever thread made them. Each pixel
// is handed over exactly once; calls for different pixels may come at once from several threads.
struct BlurSink {
  void (*take)(const void* context, const float* values, int32_t y, int32_t x0,
               int32_t count) = nullptr;
  const void* context = nullptr;
};

// GaussianBlur of the width x height values at from, written to `to` (which may be from itself),
// with a caller's scratch of as many floats, or none (null): then a scratch plane is made only
// for a schedule that needs one, and strips of rows take only the floats their windows use. On
// the calling thread, or a host of one thread, the boxes run fused in rings of rows, in the
// scratch when they fit there and otherwise in a few hundred rows of their own. With more host
// threads, the boxes run as one wave through the scratch when the plane has a column block of 64
// for every thread, taking only a table of a few bytes per band of rows and per column block
// besides; a narrower plane, tall enough for the boxes' reach, is cut into strips of rows, up
// to one per host thread, each working out the rows around its own in buffers of its own (and
// copies of the rows above and below each strip), within a budget of planes. Returns false,
// leaving `to` untouched, when sigma leaves the values as they are (below 0.3, not a number, or all
// radii 0). With a sink, every value is also handed to it once written; the sink may write into
// `from`.
bool GaussianBlurFrom(const float* from, float* to, int32_t width, int32_t height, float sigma,
                      float* scratch, const RowRunner& runner, const BlurSink& sink = {});

// One blur of a sequence: GaussianBlurFrom(from, to, ..., sigma, ..., sink), except that a
// sigma which leaves the values as they are hands the sink the source values themselves, and
// that `to` may be null: then only the sink sees the blurred values (and no plane is needed
// for them when the blurs run in strips).
struct BlurStep {
  const float* from;
  float* to;
  float sigma;
  BlurSink sink;
};

// The blurs one after another, each giving the bytes GaussianBlurFrom gives, sharing one
// scratch plane of width x height floats (or none, as for GaussianBlurFrom). With host threads
// and a plane tall enough for every blur's reach they run as one set of jobs, each strip of rows
// taking the blurs in order; on the calling thread, blurs of one source without destinations
// run abreast, eight rows at a time. A blur's source may be written by its own sink or by later
// blurs' sinks, never by an earlier one's; several blurs may share a destination, which only their
// sinks read.
void GaussianBlursFrom(const BlurStep* steps, int32_t count, int32_t width, int32_t height,
                       float* scratch, const RowRunner& runner);

// Smooths every row of the plane in place; columns are not mixed.
void HorizontalGaussianBlur(FloatPlane& plane, int32_t width, int32_t height, float sigma,
                            const RowRunner& runner);

// HorizontalGaussianBlur of `count` rows of `width` values alone (row k at rows + k x width), in
// place, with scratch for as many values: each row gets exactly the values HorizontalGaussianBlur
// gives it, so a row job may blur the rows it has just made while they are in the cache.
void HorizontalGaussianBlurRows(float* rows, int32_t width, int32_t count, float sigma,
                                float* scratch);

// One box pass of the given radius from in to out (distinct width x height planes): along every
// row, or down every column. Rows are taken eight to a job and columns in blocks of 64 with the
// sums eight abreast; each row or column gets exactly what it would get on its own.
void BoxPassAlongRows(const float* in, float* out, int32_t width, int32_t height, int32_t radius,
                      const RowRunner& runner);
void BoxPassDownColumns(const float* in, float* out, int32_t width, int32_t height, int32_t radius,
                        const RowRunner& runner);

// Number of entries of an edge offset table; entry k belongs to coverage k / 4095.
constexpr int32_t kEdgeOffsetEntries = 4096;

// Fills table (resized to 4096) with the signed distance from a straight edge at which the
// blurred step reaches each coverage: negative outside the edge, positive inside.
void EdgeOffsetTable(std::vector<float>& table, float sigma);

}  // namespace lustrovia
