#include "render/chrome/chrome_shader.h"

#include "render/look/surface_terms.h"

namespace lustrovia {

Rgb BandColour(const RampReader& ramp, float strength, const Rgb& base, const BandSample& p) {
  const Rgb read = SpectralRead(ramp, p.bandDist, p.spread, p.sideMix);
  Rgb c;
  for (int ch = 0; ch < 3; ++ch) c[ch] = BandChannel(read[ch], strength, p.bandLevel, base[ch]);
  return TowardsLuma(c, p.desat);
}

void ChromeGlowRow(const ChromeShadeInputs& in, int32_t y) {
  const StyleContext& ctx = *in.context;
  const ShapeScalars& sc = *in.scalars;
  const ShadeRowPlanes pl = ShadeRowPlanesAt(ctx, *in.maps, *in.out, *in.glow, *in.opacity, y);
  const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(ctx.width);
  const float as = sc.alphaScale;
  for (int32_t x = 0; x < ctx.width; ++x) {
    const float a = pl.src[static_cast<size_t>(x) * 4 + 3];
    if (a <= 0.0f) continue;
    const float* colour = pl.out + static_cast<size_t>(x) * 4;
    const float o = ThinOpacityAt(pl, sc, rowStart + static_cast<size_t>(x), a);
    pl.opacity[x] = o;
    pl.glowR[x] = LightAboveWhite(colour[0]) * a * as * o;
    pl.glowG[x] = LightAboveWhite(colour[1]) * a * as * o;
    pl.glowB[x] = LightAboveWhite(colour[2]) * a * as * o;
  }
}

}  // namespace lustrovia
