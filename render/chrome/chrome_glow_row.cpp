// Prism Chrome's glow pass, a block of sixteen neighbouring pixels at a time
// (render/look/row_strips.h).
#include <cstddef>
#include <cstdint>

#include "render/chrome/chrome_shader.h"
#include "render/look/row_strips.h"
#include "render/look/surface_terms.h"

namespace lustrovia {

// Handles row y block by block: load alpha, load the other terms, thin the opacity, compute the
// glow, write it back.
void ChromeGlowRow(const ChromeShadeInputs& in, int32_t y) {
  const StyleContext& ctx = *in.context;
  const ShapeScalars& sc = *in.scalars;
  const ShadeRowPlanes pl = ShadeRowPlanesAt(ctx, *in.maps, *in.out, *in.glow, *in.opacity, y);
  const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(ctx.width);
  const float as = sc.alphaScale;
  GlowBlock b;
  // Written as a negated test so that a NaN alpha counts as covered; zero and negative alpha do
  // not.
  const auto covered = [&b](int i) { return !(b.a[i] <= 0.0f); };
  InBlocks(ctx.width, [&](int32_t x0, int n) {
    // Leaves a block early when the alpha load reports nothing to do, which saves the loads below.
    if (!LoadGlowAlpha(pl, x0, n, b, covered)) return;
    LoadGlowTerms(pl, rowStart, b);
    ThinOpacityBlock(pl, sc, b);
    ForChannelLanes([&](int c, int i) {
      b.glow[c][i] = LightAboveWhite(b.colour[c][i]) * b.a[i] * as * b.opacity[i];
    });
    WriteGlowBlock(pl, b, covered);
  });
}

}  // namespace lustrovia
