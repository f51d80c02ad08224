/*
 * Applies one maths function to each element of a float array, with the implementation chosen at
 * compile time. In the vector build ForEachVector walks the array and a small lambda picks the
 * lane function: the plain names use the lanes functions, and the Std names use those in
 * lanes::libm, which reproduce the C library's results. In the other build both families are
 * simple loops over the standard library.
 */
#include "render/core/vector_math.h"

#include <cmath>

#if LUSTROVIA_VECTOR_MATH
#include "render/core/vector_math_lanes.h"
#endif

namespace lustrovia {

#if LUSTROVIA_VECTOR_MATH

void ExpN(const float* in, float* out, size_t n) {
  lanes::ForEachVector(in, out, n,
                       [](lanes::FloatLanes d, lanes::FloatVec v) { return lanes::Exp(d, v); });
}

void LogN(const float* in, float* out, size_t n) {
  lanes::ForEachVector(in, out, n,
                       [](lanes::FloatLanes d, lanes::FloatVec v) { return lanes::Log(d, v); });
}

// The exponent is captured by value and shared by all elements, so only the base varies along the
// array.
void PowN(const float* in, float exponent, float* out, size_t n) {
  lanes::ForEachVector(in, out, n, [exponent](lanes::FloatLanes d, lanes::FloatVec v) {
    return lanes::Pow(d, v, exponent);
  });
}

void StdExpN(const float* in, float* out, size_t n) {
  lanes::ForEachVector(
      in, out, n, [](lanes::FloatLanes d, lanes::FloatVec v) { return lanes::libm::Exp(d, v); });
}

void StdSinN(const float* in, float* out, size_t n) {
  lanes::ForEachVector(
      in, out, n, [](lanes::FloatLanes d, lanes::FloatVec v) { return lanes::libm::Sin(d, v); });
}

void StdCosN(const float* in, float* out, size_t n) {
  lanes::ForEachVector(
      in, out, n, [](lanes::FloatLanes d, lanes::FloatVec v) { return lanes::libm::Cos(d, v); });
}

void StdAsinN(const float* in, float* out, size_t n) {
  lanes::ForEachVector(
      in, out, n, [](lanes::FloatLanes d, lanes::FloatVec v) { return lanes::libm::Asin(d, v); });
}

// Differs from PowN in going through the libm version, so the two can disagree in the last bits;
// they are not interchangeable where exact results matter.
void StdPowN(const float* in, float exponent, float* out, size_t n) {
  lanes::ForEachVector(in, out, n, [exponent](lanes::FloatLanes d, lanes::FloatVec v) {
    return lanes::libm::Pow(d, v, exponent);
  });
}

#else

// A float argument selects the single-precision overload, so no double rounding step enters here
// or in the loops below.
void StdExpN(const float* in, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = std::exp(in[i]);
}

void StdSinN(const float* in, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = std::sin(in[i]);
}

void StdCosN(const float* in, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = std::cos(in[i]);
}

void StdAsinN(const float* in, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = std::asin(in[i]);
}

void StdPowN(const float* in, float exponent, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = std::pow(in[i], exponent);
}

// Without the vector maths this equals StdExpN exactly, as PowN equals StdPowN, so a difference
// between the families shows only in the vector build.
void ExpN(const float* in, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = std::exp(in[i]);
}

void LogN(const float* in, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = std::log(in[i]);
}

void PowN(const float* in, float exponent, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = std::pow(in[i], exponent);
}

#endif

}  // namespace lustrovia
