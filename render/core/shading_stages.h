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

// The bevel profile at one signed distance d (positive inside the shape).
float BevelHeightAt(float d, float threshold, float slope, float shoulderWidth);

// Horizontal slope magnitude |h[x+1] - h[x-1]| / 2 / divisor for columns 1 .. W-2; columns 0
// and W-1 are left untouched, as are rows narrower than 3 pixels.
void SlopeRows(const FloatPlane& height, float divisor, FloatPlane& out, const RowRunner& runner);

// out = clamp(2 x alpha x factor - 0.5, 0, 1) for every pixel of the image.
void AlphaRampRows(const FloatImage& image, float factor, FloatPlane& out, const RowRunner& runner);

}  // namespace lustrovia
