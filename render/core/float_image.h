// The render core's two buffer kinds. A FloatImage holds premultiplied R, G, B, A floats per
// pixel, a FloatPlane one float per pixel; both are row-major with packed rows. They start at
// zero (or at the given fill); made with a runner, the fill runs as row jobs, so a large
// buffer's pages are first touched on the worker threads. Unfilled() makes one for a stage
// that writes every value itself. Sizes are checked on creation: a negative size, or one whose
// element count no vector can hold, raises std::length_error; a failed allocation raises
// std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/core/frame_blocks.h"

namespace lustrovia {

// Element count of a width x height x channels buffer; throws std::length_error when the
// sizes are negative or the count cannot be addressed.
size_t CheckedElementCount(int64_t width, int64_t height, int64_t channels);

struct RowRunner;

// Asks a buffer's constructor to leave its values unwritten.
struct LeaveUnfilled {};

struct FloatPlane {
  int32_t width = 0;
  int32_t height = 0;
  FloatValues values;

  FloatPlane() = default;
  FloatPlane(int32_t w, int32_t h, float fill = 0.0f);
  FloatPlane(int32_t w, int32_t h, const RowRunner& runner, float fill = 0.0f);
  FloatPlane(int32_t w, int32_t h, LeaveUnfilled);
  static FloatPlane Unfilled(int32_t w, int32_t h) { return FloatPlane(w, h, LeaveUnfilled{}); }

  float* Row(int32_t y) { return values.data() + static_cast<size_t>(y) * width; }
  const float* Row(int32_t y) const { return values.data() + static_cast<size_t>(y) * width; }
  float& At(int32_t x, int32_t y) { return Row(y)[x]; }
  float At(int32_t x, int32_t y) const { return Row(y)[x]; }
  float* data() { return values.data(); }
  const float* data() const { return values.data(); }
  size_t size() const { return values.size(); }
  // True when the plane is width x height and holds a value for each of its pixels.
  bool Holds(int32_t w, int32_t h) const {
    return width == w && height == h &&
           values.size() == static_cast<size_t>(w) * static_cast<size_t>(h);
  }
};

struct FloatImage {
  int32_t width = 0;
  int32_t height = 0;
  FloatValues pixels;  // 4 floats per pixel: R, G, B, A (premultiplied)

  FloatImage() = default;
  FloatImage(int32_t w, int32_t h);
  FloatImage(int32_t w, int32_t h, const RowRunner& runner);
  FloatImage(int32_t w, int32_t h, LeaveUnfilled);
  static FloatImage Unfilled(int32_t w, int32_t h) { return FloatImage(w, h, LeaveUnfilled{}); }

  float* Row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * width * 4; }
  const float* Row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * width * 4; }
  float* At(int32_t x, int32_t y) { return Row(y) + static_cast<size_t>(x) * 4; }
  const float* At(int32_t x, int32_t y) const { return Row(y) + static_cast<size_t>(x) * 4; }
  float Alpha(int32_t x, int32_t y) const { return At(x, y)[3]; }
  float* data() { return pixels.data(); }
  const float* data() const { return pixels.data(); }
  // True when the image is width x height and holds four floats for each of its pixels.
  bool Holds(int32_t w, int32_t h) const {
    return width == w && height == h &&
           pixels.size() == static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  }
};

}  // namespace lustrovia
