// The frame routine for each pixel depth: alpha scan, working-image cut, conversion from and to
// the host's pixels, frame geometry, and the pipeline in between. Also the clear routines.
#pragma once

#include <cstdint>

#include "host_interface/ae_suites.h"
#include "host_interface/ae_types.h"
#include "render/core/float_image.h"
#include "render/core/frame_geometry.h"
#include "render/core/style_context.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// Renders one frame from input into every pixel of output. outputLeft and outputTop are the
// layer position of the output world's pixel (0, 0) (the left and top of OutputRect); suite may
// be null. Null or malformed worlds read as empty and are never accessed out of bounds.
void RenderFrame8(const RenderSettings& settings, const PF_EffectWorld* input,
                  PF_EffectWorld* output, int32_t outputLeft, int32_t outputTop,
                  const PF_Iterate8Suite1* suite);
void RenderFrame16(const RenderSettings& settings, const PF_EffectWorld* input,
                   PF_EffectWorld* output, int32_t outputLeft, int32_t outputTop,
                   const PF_Iterate8Suite1* suite);
void RenderFrameFloat(const RenderSettings& settings, const PF_EffectWorld* input,
                      PF_EffectWorld* output, int32_t outputLeft, int32_t outputTop,
                      const PF_Iterate8Suite1* suite);

// The same frame routines with an explicit style renderer (null: the shape stays unshaded), so
// that tests can drive a whole frame independently of the styles in the build.
void RenderFrame8With(StyleRenderFunc renderer, const RenderSettings& settings,
                      const PF_EffectWorld* input, PF_EffectWorld* output, int32_t outputLeft,
                      int32_t outputTop, const PF_Iterate8Suite1* suite);
void RenderFrame16With(StyleRenderFunc renderer, const RenderSettings& settings,
                       const PF_EffectWorld* input, PF_EffectWorld* output, int32_t outputLeft,
                       int32_t outputTop, const PF_Iterate8Suite1* suite);
void RenderFrameFloatWith(StyleRenderFunc renderer, const RenderSettings& settings,
                          const PF_EffectWorld* input, PF_EffectWorld* output, int32_t outputLeft,
                          int32_t outputTop, const PF_Iterate8Suite1* suite);

// Writes the whole output world as transparent black; area gives the world's layer origin
// (left, top) and has no other effect.
void ClearOutput8(const PF_LRect& area, PF_EffectWorld* output);
void ClearOutput16(const PF_LRect& area, PF_EffectWorld* output);
void ClearOutputFloat(const PF_LRect& area, PF_EffectWorld* output);

// Where the input has any alpha, in one pass: bounding box of covered pixels, count of inside
// pixels and of inside/outside transitions between right and lower neighbours.
struct AlphaScan {
  bool covered = false;
  int32_t minCol = 0, maxCol = -1, minRow = 0, maxRow = -1;
  double inside = 0.0;
  double transitions = 0.0;
};
AlphaScan ScanAlpha8(const PF_EffectWorld* world);
AlphaScan ScanAlpha16(const PF_EffectWorld* world);
AlphaScan ScanAlphaFloat(const PF_EffectWorld* world);

// Inside pixels per unit of edge length, scaled: the stroke estimate behind the bloom margin.
float StrokeEstimate(const AlphaScan& scan);

// The working image's margin around the covered area: min(BloomMargin(estimate), BaseMargin) + 2.
int32_t WorkingMargin(const RenderSettings& settings, float estimate);

// The frame's geometry for a working image whose column 0, row 0 sits at (originX, originY).
FrameGeometry MakeFrameGeometry(const RenderSettings& settings, float originX, float originY);

// Host pixel (i, j) of world goes to pixel (dx + i - ox, dy + j - oy) of dest (width x height)
// as premultiplied RGBA when that lies inside dest; other dest pixels keep their value.
void ImportPixels8(const PF_EffectWorld* world, int32_t dx, int32_t dy, FloatImage& dest,
                   int32_t width, int32_t height, int32_t ox, int32_t oy);
void ImportPixels16(const PF_EffectWorld* world, int32_t dx, int32_t dy, FloatImage& dest,
                    int32_t width, int32_t height, int32_t ox, int32_t oy);
void ImportPixelsFloat(const PF_EffectWorld* world, int32_t dx, int32_t dy, FloatImage& dest,
                       int32_t width, int32_t height, int32_t ox, int32_t oy);

// Output pixel (x, y) of world takes source pixel (x + wx - sx, y + wy - sy) as straight colour;
// outside the source (width x height) it is transparent black.
void ExportPixels8(const FloatImage& source, int32_t width, int32_t height, int32_t sx, int32_t sy,
                   PF_EffectWorld* world, int32_t wx, int32_t wy);
void ExportPixels16(const FloatImage& source, int32_t width, int32_t height, int32_t sx, int32_t sy,
                    PF_EffectWorld* world, int32_t wx, int32_t wy);
void ExportPixelsFloat(const FloatImage& source, int32_t width, int32_t height, int32_t sx,
                       int32_t sy, PF_EffectWorld* world, int32_t wx, int32_t wy);

}  // namespace lustrovia
