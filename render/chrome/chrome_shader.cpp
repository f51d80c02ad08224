/*
 * Builds one pixel's band colour from a single spectral read, channel by channel.
 */
#include "render/chrome/chrome_shader.h"

#include "render/look/surface_terms.h"

namespace lustrovia {

Rgb BandColour(const RampReader& ramp, float strength, const Rgb& base, const BandSample& p) {
  const Rgb read = SpectralRead(ramp, p.bandDist, p.spread, p.sideMix);
  Rgb c;
  for (int ch = 0; ch < 3; ++ch) c[ch] = BandChannel(read[ch], strength, p.bandLevel, base[ch]);
  // Comes after the base is added, so desat mutes the base as well as the band.
  return TowardsLuma(c, p.desat);
}

}  // namespace lustrovia
