// Per-pixel row stages shared by both styles: bevel height, horizontal slope and alpha ramp.
// Each runs one job per row and writes only its own row of the output plane; the width and
// height come from the planes.
#pragma once

#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"

namespace lustrovia {

// Height of the bevelled surface from the signed edge distance: a straight ramp of slope k up
// to the bevel line e, then an ease-out over the width w into a plateau k w / 3 higher.
// Writes every pixel of out (which must have the planes' size).
void BevelHeightRows(const FloatPlane& insideDistance, const FloatPlane& outsideDistance,
                     float threshold, float slope, float shoulderWidth, FloatPlane& out,
                     const RowRunner& runner);

// Row y of BevelHeightRows alone (the planes as BevelHeightRows takes them), for a row job that
// makes several maps' rows together.
void BevelHeightRow(const FloatPlane& insideDistance, const FloatPlane& outsideDistance,
                    float threshold, float slope, float shoulderWidth, FloatPlane& out, int32_t y);

// The bevel profile at one signed distance d (positive inside the shape).
float BevelHeightAt(float d, float threshold, float slope, float shoulderWidth);

// How far the x component of a surface normal may stray from zero and still count as a flat
// surface. On the bevel's plateau the height is constant, but the blurred height plane carries
// rounding residue from the box passes' running sums (the vertical pass carries a column's
// residue down the rest of the column), so nx there is noise of up to about 6e-7 either side of
// zero. A real bevel slope gives |nx| of 1e-3 and more.
inline constexpr float kFlatNormalX = 1e-6f;

// The side light of a bevel face from its normal's x component: 0.6 on a face turned right or
// flat, 1 on one turned left. Rounding noise on a flat plateau never picks the brighter side.
inline float SideLight(float nx) { return nx >= -kFlatNormalX ? 0.6f : 1.0f; }

// Horizontal slope magnitude |h[x+1] - h[x-1]| / 2 / divisor for columns 1 .. W-2; columns 0
// and W-1 are left untouched, as are rows narrower than 3 pixels.
void SlopeRows(const FloatPlane& height, float divisor, FloatPlane& out, const RowRunner& runner);

// Row y of SlopeRows alone, for planes at least 3 pixels wide.
void SlopeRow(const FloatPlane& height, float divisor, FloatPlane& out, int32_t y);

// out = clamp(2 x alpha x factor - 0.5, 0, 1) for every pixel of the image.
void AlphaRampRows(const FloatImage& image, float factor, FloatPlane& out, const RowRunner& runner);

// Row y of AlphaRampRows alone (out of the image's size).
void AlphaRampRow(const FloatImage& image, float factor, FloatPlane& out, int32_t y);

}  // namespace lustrovia
