// The per-pixel maps that describe the metal body, derived from the source alpha and the two
// distance fields: a blurred alpha ramp that locates the bevel, a mask of long thin structures,
// a bevel height surface, a horizontal thickness measure and a slope map, plus the mean
// thickness of thin opaque parts. Both styles build them with the same routine; each passes its
// own scalars (Prism Metal derives lineSpan from the text lines, Prism Chrome from the extent).
#pragma once

#include <cstdint>
#include <vector>

#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"
#include "render/core/style_context.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// The bevel scalars shared by the shape maps and the surface shaders.
struct ShapeScalars {
  float lineSpan = 0;
  float bevelWidth = 0;
  float shoulderWidth = 0;
  float shoulderSlope = 0;
  float shoulderTwenty = 0;
  float maxAlpha = 0;
  float alphaScale = 1;
  float edgeSigma = 0;
};

// Reads BevelWidth and Shoulder of settings, lineSpan, strokeSize and resolutionScale, and the
// alpha of source; returns the bevel width (bounded below by 1.1 x resolutionScale, then above
// by 0.85 x strokeSize), the shoulder values, the largest alpha, its reciprocal scale and the
// edge sigma. Touches nothing; with a runner the alpha is scanned as row jobs.
ShapeScalars ComputeShapeScalars(const RenderSettings& settings, float lineSpan, float strokeSize,
                                 float resolutionScale, const FloatImage& source,
                                 const RowRunner* runner = nullptr);

// The same for a renderer's shape: its largest alpha as the frame set-up's scan found it, or
// scanned from the context's source when the context does not carry it.
ShapeScalars ComputeShapeScalars(const RenderSettings& settings, float lineSpan,
                                 const StyleContext& context, const RowRunner* runner);

// The largest alpha of the image (0 when it has no pixels); with a runner each row is a job.
float MaxAlpha(const FloatImage& image, const RowRunner* runner = nullptr);

// The maps of one frame, all width x height unless stated.
struct ShapeMaps {
  FloatPlane alphaRamp;                 // clamp(2 a alphaScale - 0.5, 0, 1), blurred by edgeSigma
  std::vector<float> edgeOffsets;       // EdgeOffsetTable for edgeSigma, 4096 entries
  std::vector<uint8_t> thinStrokeMask;  // 1 near a long thin structure, else 0
  FloatPlane outsideDistance;           // squared distance to the nearest insideDistance > 0
  // With DistancesAfter::kSigned: the inside and outside distances in one plane, the inside
  // distance where it is above 0 and minus the outside distance elsewhere (at every pixel one
  // of the two is 0, so both read back exactly); outsideDistance is then empty.
  FloatPlane signedDistance;
  FloatPlane bevelHeight;       // bevelled surface height, blurred
  FloatPlane rowThickness;      // 0..1 horizontal thickness, blurred
  FloatPlane bevelSlope;        // normalised horizontal slope, blurred and remapped
  float thinThicknessMean = 0;  // mean rowThickness over opaque thin pixels
};

// What becomes of the inside and outside distances once the bevel height, their last whole-plane
// reader among the maps, has read them: kept as they are, folded into signedDistance for a
// renderer that reads them pixel by pixel while it shades, or released. Folded or released, the
// context's inside distance is emptied where it may be (ReleaseInsideDistance), so that the
// maps' blurs run without them.
enum class DistancesAfter { kKept, kSigned, kReleased };

// The two distances read back from a signedDistance value.
inline float InsideOfSigned(float s) { return s > 0.0f ? s : 0.0f; }
inline float OutsideOfSigned(float s) { return s < 0.0f ? -s : 0.0f; }

// Builds every map in order from context.source, insideDistance, filledDistance and strokeSize
// with the given scalars, running the per-pixel stages as row jobs through runner. Reads the
// context only (but for the inside distance's release, see DistancesAfter); the result owns all
// its storage.
ShapeMaps BuildShapeMaps(const StyleContext& context, const ShapeScalars& scalars,
                         const RowRunner& runner, DistancesAfter after = DistancesAfter::kKept);

// The maps' alpha ramp alone, made again from the same alpha: clamp(2 a alphaScale - 0.5, 0, 1)
// of source's alpha, blurred in place by edgeSigma. Its values are those of BuildShapeMaps'
// alphaRamp for the same source and scalars, on any number of threads.
FloatPlane AlphaRamp(const FloatImage& source, float alphaScale, float edgeSigma,
                     const RowRunner& runner);

// Signed distance (pixels, positive inside) of a blurred-edge coverage read from an edge offset
// table by linear interpolation. Coverage is limited to [0, 1], and one that is not a number (a
// ramp blurred from a damaged alpha) reads as 0, so the index always lies in the table.
// Apart, the coverage's place in the table (the entry below it and the place in entries) and the
// read there, so that a row's lanes can find their places together before reading the table.
struct EdgeTablePlace {
  int32_t entry;
  float x;
};
inline EdgeTablePlace EdgeTablePlaceOf(int32_t entries, float coverage) {
  const float c = coverage > 0.0f ? (coverage < 1.0f ? coverage : 1.0f) : 0.0f;
  const float x = static_cast<float>(entries - 1) * c;
  int32_t i = static_cast<int32_t>(x);
  if (i > entries - 2) i = entries - 2;
  return {i, x};
}
inline float EdgeOffsetAtPlace(const float* table, EdgeTablePlace p) {
  const int32_t i = p.entry;
  return table[i] + (table[i + 1] - table[i]) * (p.x - static_cast<float>(i));
}
inline float EdgeOffsetAt(const float* table, int32_t entries, float coverage) {
  return EdgeOffsetAtPlace(table, EdgeTablePlaceOf(entries, coverage));
}

// The individual steps, exposed for tests and for callers that need one of them.

// Candidates (alpha above 0 and an edge offset that is not at least -0.75) grouped into
// 4-connected components with an explicit stack; every component whose larger bounding-box
// side exceeds edgeSigma x 4.5 + 2 marks the 5 x 5 square around each member. Reads source
// alpha, alphaRamp and the table; returns width x height bytes.
std::vector<uint8_t> ThinStrokeMask(const FloatImage& source, const FloatPlane& alphaRamp,
                                    const std::vector<float>& edgeOffsets, float edgeSigma);

// Fills rowThickness from the horizontal runs of hole-filled shape (filledDistance > 0): the
// smoothstep of the shorter run to the edge relative to strokeSize. Unblurred; calling thread.
void RowThicknessRows(const FloatPlane& filledDistance, float strokeSize, FloatPlane& rowThickness);

// The slope remap for a shoulder below one: eases every slope towards 0.05 .. 0.4.
float RemapSlope(float s, float shoulderTwenty);

// Mean of rowThickness over pixels with alpha >= 0.5 x maxAlpha whose raw thickness lies
// strictly between 0 and 0.06 (double accumulation, in row order); 0 when none qualifies. With a
// runner the rows pick their pixels as jobs and the sum then runs in the same order.
float ThinThicknessMean(const FloatImage& source, float maxAlpha, const FloatPlane& rowThickness,
                        const FloatPlane& rawRowThickness, const RowRunner* runner = nullptr);

}  // namespace lustrovia
