#include "render/chrome/chrome_pulse_field.h"

#include <optional>

namespace lustrovia {

PulseField BuildChromePulseField(const RenderSettings& settings, int32_t width, int32_t height,
                                 float centreX, float centreY, float extent, float boxWidth,
                                 double t, const RowRunner& runner) {
  // The extent takes the place of the text-line height; no band level means no column pulse.
  return BuildPulseGrid(settings, width, height, centreX, centreY, extent, boxWidth, std::nullopt,
                        t, runner);
}

}  // namespace lustrovia
