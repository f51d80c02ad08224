// Frames compared as a viewer sees them: each colour channel multiplied by alpha, and alpha
// itself, so that colour under near-zero alpha (invisible, and as noisy as a division by that
// alpha makes it) weighs as little as it shows. Shared by the golden images and the comparison
// of the Linux and the Windows build; needs no test framework.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lustrovia::testing {

// Whether this is the Windows build: its C runtime's single-precision maths (sin, exp, pow)
// rounds differently from Linux's in the last bit, so its frames may differ from the goldens
// the Linux build wrote by the measured cross-platform noise, where Linux's own are identical.
#ifdef _WIN32
inline constexpr bool kWindowsBuild = true;
#else
inline constexpr bool kWindowsBuild = false;
#endif

// Whether this build composites with the scalar reference maths (LUSTROVIA_VECTOR_MATH=OFF): the
// standard library's exp and pow, within 5e-6 premultiplied per value of the vector maths the
// goldens were rendered with (render/core/composite_row.h), so that a stored value now and then
// lands one step away.
#if defined(LUSTROVIA_VECTOR_MATH) && !LUSTROVIA_VECTOR_MATH
inline constexpr bool kScalarMathsBuild = true;
#else
inline constexpr bool kScalarMathsBuild = false;
#endif

// Premultiplied red, green, blue and alpha per pixel in channel units (0..1), rows packed.
struct PremultipliedFrame {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<double> values;
};

// A frame from straight colour: pixel(x, y, rgba) gives straight red, green, blue and alpha of
// a pixel in channel units.
template <class StraightPixel>
PremultipliedFrame Premultiply(int32_t width, int32_t height, StraightPixel pixel) {
  PremultipliedFrame frame;
  frame.width = width;
  frame.height = height;
  frame.values.resize(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      double rgba[4];
      pixel(x, y, rgba);
      double* out = &frame.values[(static_cast<size_t>(y) * width + x) * 4];
      for (int c = 0; c < 3; ++c) out[c] = rgba[c] * rgba[3];
      out[3] = rgba[3];
    }
  }
  return frame;
}

// The largest premultiplied difference a comparison allows, in channel units, and the noise it
// rests on. No share of the pixels may exceed it.
struct Tolerance {
  double limit;
  const char* noise;
};

// Two frames compared value by value over their covered pixels, those with alpha above zero in
// either frame (what lies under zero alpha in both is never seen).
struct Difference {
  bool sameSize = false;
  double worst = 0.0;  // largest premultiplied difference; infinite where a value is not a number
  int32_t worstX = -1, worstY = -1;
  int worstChannel = -1;  // 0..2 red, green, blue, 3 alpha
  int64_t covered = 0;    // covered pixels
  int64_t differing = 0;  // covered pixels with a value that differs at all
  int64_t over = 0;       // covered pixels with a value beyond the tolerance
  bool within() const { return sameSize && over == 0; }
};

inline Difference ComparePremultiplied(const PremultipliedFrame& expected,
                                       const PremultipliedFrame& actual,
                                       const Tolerance& tolerance) {
  Difference d;
  d.sameSize = expected.width == actual.width && expected.height == actual.height &&
               expected.values.size() == actual.values.size();
  if (!d.sameSize) return d;
  for (int32_t y = 0; y < expected.height; ++y) {
    for (int32_t x = 0; x < expected.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * expected.width + x) * 4;
      const double* p = &expected.values[at];
      const double* q = &actual.values[at];
      if (!(p[3] > 0.0 || q[3] > 0.0 || std::isnan(p[3]) || std::isnan(q[3]))) continue;
      ++d.covered;
      bool differs = false, over = false;
      for (int c = 0; c < 4; ++c) {
        double diff = std::fabs(p[c] - q[c]);
        if (std::isnan(diff)) diff = std::isnan(p[c]) && std::isnan(q[c]) ? 0.0 : INFINITY;
        differs |= diff > 0.0;
        over |= diff > tolerance.limit;
        if (diff > d.worst) {
          d.worst = diff;
          d.worstX = x;
          d.worstY = y;
          d.worstChannel = c;
        }
      }
      d.differing += differs;
      d.over += over;
    }
  }
  return d;
}

// One line: the largest difference, where it lies, and how many covered pixels differ.
inline std::string Describe(const Difference& d, const Tolerance& tolerance) {
  if (!d.sameSize) return "the frames differ in size";
  char where[64] = "";
  if (d.worst > 0.0) {
    std::snprintf(where, sizeof where, " (%c at %d, %d)", "RGBA"[d.worstChannel], d.worstX,
                  d.worstY);
  }
  char line[256];
  std::snprintf(line, sizeof line,
                "largest premultiplied difference %.3g%s; of %lld covered pixels %lld differ, "
                "%lld by more than %.3g",
                d.worst, where, static_cast<long long>(d.covered),
                static_cast<long long>(d.differing), static_cast<long long>(d.over),
                tolerance.limit);
  return line;
}

}  // namespace lustrovia::testing
