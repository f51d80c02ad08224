// The intermediate planes of one frame, for look development and for diagnosing a frame. This is
// the one path that does not go through the loaded module: it runs the frame through the render
// core linked into the tool, with the inputs the module receives (the same parameters, the
// render settings built by the same smart pre-render), renders it as the module does and keeps
// the planes the pipeline and the style renderer report as they make them (a plane observer is
// open for the frame). Its final image equals the module's.
#pragma once

#include <string>
#include <vector>

#include "host/minimal_host.h"
#include "tools/host_session.h"
#include "tools/image_io.h"

namespace lustrovia::cli {

// One plane at the working-image size.
struct StagePlane {
  std::string name;  // shape_alpha, inside_distance, ..., bloom_blue
  int32_t width = 0, height = 0;
  std::vector<float> values;
};

struct StageDump {
  std::vector<StagePlane> planes;  // in the order the frame makes them
  float originX = 0, originY = 0;  // the working image's column 0, row 0 in the layer
  int32_t width = 0, height = 0;   // working-image size
  float strokeSize = 0;
  RenderedFrame frame;  // the final image, as the module would write it
};

// Renders the frame of `session` (its controls as set) through the linked render core at the
// given depth, time and resolution. Throws EffectError.
StageDump DumpStages(EffectSession& session, const host::World& layer, int32_t bits,
                     const HostTime& time, int32_t downsample);

// Writes every plane into folder as NAME.pfm (one-channel Portable Float Map, 32-bit float,
// rows bottom to top as the format has them) and NAME.png (an 8-bit grey preview over a fixed
// range: 0..1 for coverage-like planes, 0..two stroke sizes for distances, symmetric around 0
// for the signed bevel planes, 0..2 for glow and bloom), and frame.txt (origin, size, stroke size
// and each preview's range), making the folder when missing. Throws FileError.
void WriteStageDump(const StageDump& dump, const std::string& folder);

// A Portable Float Map of one plane (the bytes of the file).
std::string PfmBytes(const StagePlane& plane);

}  // namespace lustrovia::cli
