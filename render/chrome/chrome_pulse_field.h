// The chrome surface's slow animated detail on a coarse grid: two travelling sheens, the side
// mix and the bump texture of the shared pulse field, normalised by the shape's extent and
// without the per-column pulse.
#pragma once

#include <cstdint>

#include "render/core/parallel_rows.h"
#include "render/look/pulse_field.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// The pulse field over width x height around (centreX, centreY) with cells of
// max(extent x 0.02, 2) pixels, at animation time t; boxWidth = max(shapeWidth, 1). Grid rows
// run as jobs through runner. columnPulse stays empty; with Pulse at 0 or below the sheens,
// pulsePhase and pulseFrequency stay 0. Reads settings only.
PulseField BuildChromePulseField(const RenderSettings& settings, int32_t width, int32_t height,
                                 float centreX, float centreY, float extent, float boxWidth,
                                 double t, const RowRunner& runner);

}  // namespace lustrovia
