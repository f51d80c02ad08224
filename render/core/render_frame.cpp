/*
 * Turns a host pixel buffer into a finished frame: it finds the covered area, copies it with a
 * margin into a premultiplied float image, runs the style pipeline and writes the result back
 * un-premultiplied. The steps are templates over three small depth types, which hold the
 * thresholds and conversions for 8-bit, 16-bit and float pixels; the public functions at the end
 * only pick the type. Import and export place pixels by their positions in one shared coordinate
 * space, so the working image, the result and the output may each start at a different point. The
 * code here keeps no state between frames.
 */
#include "render/core/render_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "render/core/parallel_rows.h"
#include "render/core/pipeline.h"
#include "render/core/style_dispatch.h"
#include "render/extrusion/extrusion_geometry.h"

namespace lustrovia {
namespace {

// Per-depth pixel layout, thresholds and conversions.
struct Depth8 {
  using Pixel = PF_Pixel8;
  static bool Covered(const Pixel& p) { return p.alpha != 0; }
  // The cut lies between two integer alphas: 127 is outside and 128 is inside. Covered is far
  // looser and takes an alpha of 1.
  static bool Inside(const Pixel& p) { return static_cast<float>(p.alpha) >= 127.5f; }
  // Host colour is straight, so it is multiplied by alpha here. Red 255 at alpha 128 gives about
  // 0.502 in both rgba[0] and rgba[3].
  static void Import(const Pixel& p, float* rgba) {
    const float a = static_cast<float>(p.alpha) * 0.003921569f;
    rgba[0] = (static_cast<float>(p.red) * 0.003921569f) * a;
    rgba[1] = (static_cast<float>(p.green) * 0.003921569f) * a;
    rgba[2] = (static_cast<float>(p.blue) * 0.003921569f) * a;
    rgba[3] = a;
  }
  // Written so that NaN fails the first comparison and becomes 0 before the integer conversion,
  // which would be undefined for it. Adding 0.5 makes the truncation round to nearest: 0.5 gives
  // 127.5 + 0.5 = 128.
  static A_u_char Quantise(float v) {
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<A_u_char>(c * 255.0f + 0.5f);  // truncates
  }
  static Pixel Export(float a, const float* c) {
    return Pixel{Quantise(a), Quantise(c[0]), Quantise(c[1]), Quantise(c[2])};
  }
};

struct Depth16 {
  using Pixel = PF_Pixel16;
  // A full 16-bit host channel is 32768, not 65535. As the scale is a power of two, converting a
  // channel to float loses nothing.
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
  // The clamp caps the result at 32768, since 32768.5 truncates to that. NaN becomes 0, as in the
  // 8-bit version.
  static A_u_short Quantise(float v) {
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<A_u_short>(c * 32768.0f + 0.5f);  // truncates
  }
  static Pixel Export(float a, const float* c) {
    return Pixel{Quantise(a), Quantise(c[0]), Quantise(c[1]), Quantise(c[2])};
  }
};

struct DepthFloat {
  using Pixel = PF_PixelFloat;
  // A negative or NaN alpha fails this test, so such pixels never widen the covered box.
  static bool Covered(const Pixel& p) { return p.alpha > 0.0f; }
  static bool Inside(const Pixel& p) { return p.alpha >= 0.5f; }
  // Only alpha is clamped to 0..1. Colour keeps values above 1, so highlights brighter than white
  // enter the working image intact.
  static void Import(const Pixel& p, float* rgba) {
    const float a = p.alpha > 0.0f ? (p.alpha < 1.0f ? p.alpha : 1.0f) : 0.0f;
    rgba[0] = a * p.red;
    rgba[1] = a * p.green;
    rgba[2] = a * p.blue;
    rgba[3] = a;
  }
  static float NonNegative(float v) { return v > 0.0f ? v : 0.0f; }
  // Takes alpha as it comes, relying on the caller to have clamped it. Colour has a floor of 0,
  // which also catches NaN, but no ceiling, so values above 1 reach the host.
  static Pixel Export(float a, const float* c) {
    return Pixel{a, NonNegative(c[0]), NonNegative(c[1]), NonNegative(c[2])};
  }
};

// A host world that can be read or written: data present, positive size, rows long enough.
template <class D>
bool Usable(const PF_EffectWorld* world) {
  // The row size is worked out in 64 bits so that a large width cannot overflow. Padded rows pass;
  // a negative rowbytes fails, and WorldRow depends on that because it converts rowbytes to an
  // unsigned type.
  return world && world->data && world->width > 0 && world->height > 0 &&
         static_cast<int64_t>(world->rowbytes) >=
             static_cast<int64_t>(world->width) * static_cast<int64_t>(sizeof(typename D::Pixel));
}

// Host rows need not be aligned for the pixel type, so pixels are copied in and out.
template <class D>
typename D::Pixel ReadPixel(const unsigned char* row, int32_t x) {
  typename D::Pixel p;
  std::memcpy(&p, row + static_cast<size_t>(x) * sizeof(p), sizeof(p));
  return p;
}

template <class D>
void WritePixel(unsigned char* row, int32_t x, const typename D::Pixel& p) {
  std::memcpy(row + static_cast<size_t>(x) * sizeof(p), &p, sizeof(p));
}

// Needs a world that has passed Usable and a y inside it; neither is checked here.
template <class D>
const unsigned char* WorldRow(const PF_EffectWorld* world, int32_t y) {
  return static_cast<const unsigned char*>(world->data) +
         static_cast<size_t>(y) * static_cast<size_t>(world->rowbytes);
}

// Gathers everything in one pass with two different thresholds: the box encloses every Covered
// pixel, while the inside and transition counts use the stricter Inside test. A faint shape can
// therefore have a box and an inside count of 0. An unusable world returns the default scan, which
// Frame treats like an empty one if it is not marked covered.
template <class D>
AlphaScan Scan(const PF_EffectWorld* world) {
  AlphaScan scan;
  if (!Usable<D>(world)) return scan;
  const int32_t w = world->width;
  const int32_t h = world->height;
  std::vector<uint8_t> insideAbove(static_cast<size_t>(w));
  int32_t minCol = w, maxCol = -1, minRow = h, maxRow = -1;
  // Doubles count exactly up to 2^53, so a large image cannot wrap these totals as it could a
  // 32-bit counter.
  double inside = 0.0;
  double transitions = 0.0;
  for (int32_t y = 0; y < h; ++y) {
    const unsigned char* row = WorldRow<D>(world, y);
    bool left = false;
    for (int32_t x = 0; x < w; ++x) {
      const typename D::Pixel p = ReadPixel<D>(row, x);
      if (D::Covered(p)) {
        minCol = std::min(minCol, x);
        maxCol = std::max(maxCol, x);
        minRow = std::min(minRow, y);
        maxRow = std::max(maxRow, y);
      }
      const bool in = D::Inside(p);
      if (in) inside += 1.0;
      // Each pixel differing from its left or upper neighbour is one transition of that pair.
      if (x > 0 && in != left) transitions += 1.0;
      // insideAbove[x] still holds the previous row's answer here, so this test must come before
      // the store below. A lone inside pixel away from the borders counts four transitions: its
      // left and upper pairs, then those of its right and lower neighbours.
      if (y > 0 && in != (insideAbove[x] != 0)) transitions += 1.0;
      insideAbove[x] = in ? 1 : 0;
      left = in;
    }
  }
  // maxCol starts at -1 and only a covered pixel raises it, so it also tells whether any was
  // found. Otherwise the starting bounds, which are inverted, are not copied out.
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

// (dx, dy) is the position of the world's first pixel and (ox, oy) that of dest's, in the same
// coordinates. Only the overlap is written; the rest of dest keeps what it held.
template <class D>
void Import(const PF_EffectWorld* world, int32_t dx, int32_t dy, FloatImage& dest, int32_t width,
            int32_t height, int32_t ox, int32_t oy) {
  if (!Usable<D>(world) || width < 1 || height < 1) return;
  // dest must already have the stated size. It is not resized here, and a mismatch leaves it
  // untouched.
  if (dest.width != width || dest.height != height ||
      dest.pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    return;
  }
  // Host pixel (i, j) lands at (i + shiftX, j + shiftY).
  const int64_t shiftX = static_cast<int64_t>(dx) - ox;
  const int64_t shiftY = static_cast<int64_t>(dy) - oy;
  // Clips the host range to what lands inside dest. With dx 0, ox 18 and width 124, shiftX is -18,
  // so host columns 18 to 141 fill columns 0 to 123 if the world is that wide. Without overlap the
  // end is not past the start and the loops do nothing.
  const int64_t i0 = std::max<int64_t>(0, -shiftX);
  const int64_t i1 = std::min<int64_t>(world->width, width - shiftX);
  const int64_t j0 = std::max<int64_t>(0, -shiftY);
  const int64_t j1 = std::min<int64_t>(world->height, height - shiftY);
  for (int64_t j = j0; j < j1; ++j) {
    const unsigned char* row = WorldRow<D>(world, static_cast<int32_t>(j));
    float* out = dest.Row(static_cast<int32_t>(j + shiftY));
    for (int64_t i = i0; i < i1; ++i) {
      D::Import(ReadPixel<D>(row, static_cast<int32_t>(i)),
                out + static_cast<size_t>(i + shiftX) * 4);
    }
  }
}

// Writes every pixel of a usable world, either from the source or as transparent black, so nothing
// the host left in the buffer survives. A source that does not match the given size counts as
// empty. (sx, sy) and (wx, wy) are the positions of the first source and world pixels.
template <class D>
void Export(const FloatImage& source, int32_t width, int32_t height, int32_t sx, int32_t sy,
            PF_EffectWorld* world, int32_t wx, int32_t wy) {
  if (!Usable<D>(world)) return;
  const bool sourceUsable =
      width > 0 && height > 0 && source.width == width && source.height == height &&
      source.pixels.size() >= static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  // Output pixel (x, y) reads source pixel (x + shiftX, y + shiftY).
  const int64_t shiftX = static_cast<int64_t>(wx) - sx;
  const int64_t shiftY = static_cast<int64_t>(wy) - sy;
  const typename D::Pixel clear{};
  for (int32_t y = 0; y < world->height; ++y) {
    unsigned char* row = static_cast<unsigned char*>(world->data) +
                         static_cast<size_t>(y) * static_cast<size_t>(world->rowbytes);
    const int64_t sourceRow = y + shiftY;
    int64_t x0 = 0, x1 = 0;  // the run of output columns that read the source
    if (sourceUsable && sourceRow >= 0 && sourceRow < height) {
      // With shiftX -5, a source 20 wide and a world 100 wide, the run is columns 5 to 24. Using
      // x0 as the lower bound for x1 keeps the run from going negative when the source lies wholly
      // to one side.
      x0 = std::clamp<int64_t>(-shiftX, 0, world->width);
      x1 = std::clamp<int64_t>(width - shiftX, x0, world->width);
    }
    for (int64_t x = 0; x < x0; ++x) WritePixel<D>(row, static_cast<int32_t>(x), clear);
    if (x1 > x0) {
      const float* in = source.Row(static_cast<int32_t>(sourceRow));
      for (int64_t x = x0; x < x1; ++x) {
        const float* p = in + static_cast<size_t>(x + shiftX) * 4;
        // NaN fails the comparison and becomes 0, so it reaches neither the division below nor the
        // host.
        const float a = p[3] >= 0.0f ? std::min(p[3], 1.0f) : 0.0f;
        float c[3] = {0.0f, 0.0f, 0.0f};
        // Undoes the premultiplication: 0.25 at alpha 0.5 goes out as 0.5. Where alpha is 0 the
        // colour stays black, which avoids dividing by zero.
        if (a > 0.0f) {
          for (int k = 0; k < 3; ++k) c[k] = p[k] / a;
        }
        WritePixel<D>(row, static_cast<int32_t>(x), D::Export(a, c));
      }
    }
    // On a row that reads no source both bounds are still 0, so this loop clears the whole row.
    for (int64_t x = std::max(x0, x1); x < world->width; ++x) {
      WritePixel<D>(row, static_cast<int32_t>(x), clear);
    }
  }
}

// An empty source makes Export clear the whole world; the area's corner only sets a shift that
// then goes unused.
template <class D>
void Clear(const PF_LRect& area, PF_EffectWorld* output) {
  Export<D>(FloatImage(), 0, 0, 0, 0, output, area.left, area.top);
}

// Callers add up in 64 bits and narrow only here, so an oversized sum throws instead of wrapping.
// It serves for positions as well as sizes, hence the lower bound.
int32_t CheckedSize(int64_t size) {
  if (size > INT32_MAX || size < INT32_MIN) throw std::length_error("working image too large");
  return static_cast<int32_t>(size);
}

// The order matters: the scan gives the margin, the margin gives the working size and origin, and
// the geometry and extrusion margins are worked out from those. Each early return still clears the
// output, so the host never shows stale pixels.
template <class D>
void Frame(StyleRenderFunc renderer, const RenderSettings& settings, const PF_EffectWorld* input,
           PF_EffectWorld* output, int32_t outputLeft, int32_t outputTop,
           const PF_Iterate8Suite1* suite) {
  const AlphaScan scan = Scan<D>(input);
  if (!scan.covered) {
    Export<D>(FloatImage(), 0, 0, 0, 0, output, outputLeft, outputTop);
    return;
  }

  // The working image: the covered box plus a margin on every side.
  const int32_t m = WorkingMargin(settings, StrokeEstimate(scan));
  // The column bounds are inclusive, hence the + 1: columns 30 to 129 with a margin of 12 give 100
  // + 24 = 124.
  const int32_t width = CheckedSize(static_cast<int64_t>(scan.maxCol) - scan.minCol + 1 +
                                    2 * static_cast<int64_t>(m));
  const int32_t height = CheckedSize(static_cast<int64_t>(scan.maxRow) - scan.minRow + 1 +
                                     2 * static_cast<int64_t>(m));
  // The covered box is at least one pixel each way, so only a negative margin can lead here.
  if (width < 1 || height < 1) {
    Export<D>(FloatImage(), 0, 0, 0, 0, output, outputLeft, outputTop);
    return;
  }
  // The shared position of working pixel (0, 0). With InputRect[0] at 0, minCol 30 and a margin of
  // 12 it is 18, and host column 30 lands at working column 12.
  const int32_t ox = CheckedSize(static_cast<int64_t>(settings.InputRect[0]) + scan.minCol - m);
  const int32_t oy = CheckedSize(static_cast<int64_t>(settings.InputRect[1]) + scan.minRow - m);
  FloatImage working(width, height);
  Import<D>(input, settings.InputRect[0], settings.InputRect[1], working, width, height, ox, oy);

  const FrameGeometry geometry =
      MakeFrameGeometry(settings, static_cast<float>(ox), static_cast<float>(oy));
  // Stays all zero without ThreeD, so the result then has the working image's size and origin.
  OutputMargins margins{};
  if (settings.ThreeD) margins = ExtrusionMargins(settings, geometry, working, width, height);

  FloatImage result(CheckedSize(static_cast<int64_t>(width) + margins.left + margins.right),
                    CheckedSize(static_cast<int64_t>(height) + margins.top + margins.bottom));
  // A null suite is fine: ParallelRows then runs the jobs on the calling thread.
  const RowRunner runner{&ParallelRows, suite};
  RenderPipelineWith(renderer, settings, geometry, working, width, height, result, runner, margins);
  // The result starts margins.left and margins.top before the working image. With ox 18 and a left
  // margin of 7 it starts at 11, so with outputLeft 0, output column 18 reads result column 7.
  Export<D>(result, result.width, result.height,
            CheckedSize(static_cast<int64_t>(ox) - margins.left),
            CheckedSize(static_cast<int64_t>(oy) - margins.top), output, outputLeft, outputTop);
}

}  // namespace

// Area over edge length, scaled to come out near the stroke width. A long bar 10 pixels wide has
// 10 inside pixels and 2 transitions per row, giving 10 / 1.57 x 1.6, about 10.2. The floor of 1
// avoids dividing by zero when there are no transitions.
float StrokeEstimate(const AlphaScan& scan) {
  return static_cast<float>(scan.inside / std::max(scan.transitions * 0.785, 1.0)) * 1.6f;
}

int32_t WorkingMargin(const RenderSettings& settings, float estimate) {
  // In 64 bits: a damaged setting may sit at the top of the int32 range.
  const int64_t m =
      static_cast<int64_t>(std::min(BloomMargin(settings, estimate), settings.BaseMargin)) + 2;
  // Only the top needs a limit, as adding 2 cannot pass the lower end. A margin this large then
  // makes CheckedSize throw in Frame.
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
  // Moves the vanishing point into working image coordinates: 400 with an origin of 18 becomes
  // 382. Without ThreeD the fixed values above stand, whatever the settings hold.
  if (settings.ThreeD) {
    geometry.vanishingPointCentred = settings.VanishingPointCentred ? 1 : 0;
    geometry.vanishingPointX = settings.VanishingPoint[0] - originX;
    geometry.vanishingPointY = settings.VanishingPoint[1] - originY;
  }
  return geometry;
}

// The templates are local to this file, so each depth gets plain functions that other code can
// link to.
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

// Looks the renderer up from the settings; the With form takes it from the caller and is otherwise
// the same, as for the other two depths.
void RenderFrame8(const RenderSettings& settings, const PF_EffectWorld* input,
                  PF_EffectWorld* output, int32_t outputLeft, int32_t outputTop,
                  const PF_Iterate8Suite1* suite) {
  Frame<Depth8>(StyleRendererFor(settings.Renderer), settings, input, output, outputLeft, outputTop,
                suite);
}
void RenderFrame8With(StyleRenderFunc renderer, const RenderSettings& settings,
                      const PF_EffectWorld* input, PF_EffectWorld* output, int32_t outputLeft,
                      int32_t outputTop, const PF_Iterate8Suite1* suite) {
  Frame<Depth8>(renderer, settings, input, output, outputLeft, outputTop, suite);
}
void RenderFrame16(const RenderSettings& settings, const PF_EffectWorld* input,
                   PF_EffectWorld* output, int32_t outputLeft, int32_t outputTop,
                   const PF_Iterate8Suite1* suite) {
  Frame<Depth16>(StyleRendererFor(settings.Renderer), settings, input, output, outputLeft,
                 outputTop, suite);
}
void RenderFrame16With(StyleRenderFunc renderer, const RenderSettings& settings,
                       const PF_EffectWorld* input, PF_EffectWorld* output, int32_t outputLeft,
                       int32_t outputTop, const PF_Iterate8Suite1* suite) {
  Frame<Depth16>(renderer, settings, input, output, outputLeft, outputTop, suite);
}
void RenderFrameFloat(const RenderSettings& settings, const PF_EffectWorld* input,
                      PF_EffectWorld* output, int32_t outputLeft, int32_t outputTop,
                      const PF_Iterate8Suite1* suite) {
  Frame<DepthFloat>(StyleRendererFor(settings.Renderer), settings, input, output, outputLeft,
                    outputTop, suite);
}
void RenderFrameFloatWith(StyleRenderFunc renderer, const RenderSettings& settings,
                          const PF_EffectWorld* input, PF_EffectWorld* output, int32_t outputLeft,
                          int32_t outputTop, const PF_Iterate8Suite1* suite) {
  Frame<DepthFloat>(renderer, settings, input, output, outputLeft, outputTop, suite);
}

}  // namespace lustrovia
