/*
 * Turns speed, loop length and period into a rate in cycles per second, then into a phase. Without
 * a track, or with one of Kind 0, the phase is rate times t. Kind 1 scales a stored integral and
 * Kind 2 sums over samples, so both ignore t.
 */
#include "render/look/animation_phase.h"

#include <algorithm>
#include <cmath>

namespace lustrovia {

double LoopRate(double speed, double loopSeconds, double period) {
  const double s = std::max(speed, 0.0);
  if (loopSeconds > 0.01 && s > 0.0) {
    // Speed 1, loop 4 and period 1.473 give 2.72 cycles, rounded to 3: the rate becomes 0.75.
    const double n = std::floor(s * loopSeconds / period + 0.5);
    return std::max(n, 1.0) / loopSeconds;
  }
  return s / period;
}

double AnimationPhase(const RenderSettings& settings, double period, double t) {
  const SpeedTrackData* track = settings.SpeedTrack;
  const double rate = LoopRate(settings.Speed, settings.LoopSeconds, period);
  if (!track || track->Kind == 0) return rate * t;
  if (track->Kind == 1) return rate * track->PulseOnIntegral;
  if (track->Kind != 2) return rate * t;
  // Trapezoidal integral of the sampled rate; the last interval may be shorter.
  const int32_t count = track->SampleCount;
  if (count < 2 || !track->Speeds || !track->Loops || !track->PulseOn) return 0.0;
  auto sampleRate = [&](int32_t i) {
    return LoopRate(track->Speeds[i], track->Loops[i], period) * track->PulseOn[i];
  };
  double phase = 0.0;
  double previous = sampleRate(0);
  for (int32_t i = 1; i < count; ++i) {
    const double current = sampleRate(i);
    const double step = i < count - 1 ? track->Step : track->LastStep;
    phase += (0.5 * current + 0.5 * previous) * step;
    previous = current;
  }
  return phase;
}

}  // namespace lustrovia
