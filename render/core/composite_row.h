// One row of the final composite: the shape, shouldered and sRGB-encoded, over its bloomed
// glow. The scalar row is the reference; the vector row computes the same expressions eight
// pixels at a time (the branches as lane masks), with the vector maths' exponentials and powers
// in place of the standard library's, and differs from the reference by at most
// kCompositeVectorBound per premultiplied value.
#pragma once

#include <cstdint>

namespace lustrovia {

// Row pointers: out is RGBA (straight linear shape colour on entry, premultiplied encoded RGBA
// on return), source RGBA (only its alpha is read; it may be out itself, since each pixel's
// alpha is read before the pixel is written), the rest one value per pixel. With colour set,
// the shape colour is read from colour's RGBA instead, and out is only written.
struct CompositeRowPixels {
  float* out;
  const float* source;
  const float* opacity;
  const float* red;
  const float* green;
  const float* blue;
  int32_t width;
  const float* colour = nullptr;

  const float* ShapeColour() const { return colour ? colour : out; }
};

// The row as this build composites it: the vector row with the vector maths on, else the
// scalar one.
void CompositeRow(const CompositeRowPixels& row);

// The scalar reference, with the standard library's exp and pow.
void CompositeRowScalar(const CompositeRowPixels& row);

// The vector row (only in a build with the vector maths on).
void CompositeRowVector(const CompositeRowPixels& row);

// How far the vector row may be from the reference per premultiplied value. Each exponential
// and power is within 1e-6 of its reference (relative, and all of them are at most 1), so:
// an encoded channel within 1.055 x (1e-6 from the power + 0.22e-6 from the shoulder's
// exponential carried through the power's slope above 0.6) = 1.3e-6; the shape's colour within
// that (times alpha); the glow's alpha 0.9 (1 - e^(-m / 0.9)) within 1.3e-6 + 0.9e-6 = 2.2e-6;
// each glow colour, alpha x encoded / m with encoded <= m and alpha <= m, within
// 2.2e-6 + 2 x 1.3e-6 = 4.8e-6; the result, shape + (1 - a) glow, within 4.8e-6.
inline constexpr double kCompositeVectorBound = 5e-6;

}  // namespace lustrovia
