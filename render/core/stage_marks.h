// Marks between a frame's stages, for a profiler to time them. A thread that opens a
// ScopedStageMarks gets a call at the end of every stage of the frames it renders, naming the
// stage just finished; the time since the previous call belongs to it. Without a scope a mark
// costs one thread-local read. Rendering never depends on the marks.
#pragma once

#include <cstdint>

namespace lustrovia {

enum class FrameStage : int32_t {
  kConvertIn,         // alpha scan, working-image cut, host pixels to premultiplied float
  kDistance,          // insideDistance and (with holes) filledDistance
  kFrameSetUp,        // output image, shape box, stroke size, outer-background fill, planes
  kShapeMaps,         // alpha ramp, thin-stroke mask, outside distance, height, thickness, slope
  kLightSetUp,        // line bands, scalars, light tables and ramps, shader constants
  kPulseField,        // the sheens, variation mask and bump field
  kShader,            // the surface shader
  kBandGlow,          // the light band's glow around the letters
  kExtrusionPrepare,  // the 3D hand-off and the extrusion's face colours
  kBloom,
  kComposite,
  kPlacement,   // the 3D final pass, or the copy into the output image
  kConvertOut,  // premultiplied float to host pixels
  kCount
};

using StageMarkFunc = void (*)(void* self, FrameStage finished);

class ScopedStageMarks {
 public:
  ScopedStageMarks(StageMarkFunc mark, void* self);
  ~ScopedStageMarks();
  ScopedStageMarks(const ScopedStageMarks&) = delete;
  ScopedStageMarks& operator=(const ScopedStageMarks&) = delete;

 private:
  friend void MarkStage(FrameStage finished);
  StageMarkFunc mark_;
  void* self_;
  ScopedStageMarks* outer_;
};

// Tells the thread's open scope, if any, that `finished` has just ended.
void MarkStage(FrameStage finished);

}  // namespace lustrovia
