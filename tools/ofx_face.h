// The command line's second face: a frame rendered through the OpenFX bundle, loaded into the
// project's OpenFX host, with the controls the session's effect instance holds (values and
// keyframes, by ParamId) and the same layer pixels. `--face ofx` selects it, so the two faces
// can be compared on any input.
#pragma once

#include <cstdint>
#include <string>

#include "tools/host_session.h"

namespace lustrovia::cli {

// The OpenFX bundle to load: `requested` when given, else the bundle beside the running
// program, else the one the build produced. Throws FileError when none exists.
std::string FindOfxBundle(const std::string& requested);

// Renders the frame the session would render, through the bundle: the layer world (from
// LayerWorld) as the source clip at render scale 1 / downsample, the result over the whole
// region of definition. Throws EffectError with the OpenFX status when an action fails.
RenderedFrame RenderThroughOfx(const std::string& bundle, host::EffectInstance& instance,
                               const host::World& layer, int32_t bits, const HostTime& time,
                               int32_t downsample);

}  // namespace lustrovia::cli
