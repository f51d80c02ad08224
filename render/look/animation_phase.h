// Time to animation phase: a whole number of cycles per loop when looping, integrated over the
// sampled motion controls when Speed or Loop vary.
#pragma once

#include "render/settings/render_settings.h"

namespace lustrovia {

// Cycles per second for speed s, loop length (seconds) and period p; with a loop, a whole
// number of cycles (at least one) per loop.
double LoopRate(double speed, double loopSeconds, double period);

// Phase in cycles at time t (seconds) for the period p; callers use frac(phase) x 2 pi.
double AnimationPhase(const RenderSettings& settings, double period, double t);

}  // namespace lustrovia
