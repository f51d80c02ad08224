// Exponentials, logarithms and powers over arrays of floats. With the vector maths on
// (LUSTROVIA_VECTOR_MATH, the default of the x86-64 builds) they run on the build's one fixed
// vector target through Highway's functions; otherwise, and as the reference the vector path is
// tested against, they are the standard library's single-value functions. The vector values
// stay within 1e-6 relative or 1e-7 absolute of the reference, whichever is larger, over the
// inputs the effect gives them (tests/core/vector_math_test.cpp sweeps them).
#pragma once

#include <cstddef>

namespace lustrovia {

// Whether this build's per-pixel maths runs through the vector functions.
#if LUSTROVIA_VECTOR_MATH
inline constexpr bool kVectorMath = true;
#else
inline constexpr bool kVectorMath = false;
#endif

// out[i] = e^in[i] for i < n, for in[i] <= 88 (larger arguments overflow). in and out may be the
// same array.
void ExpN(const float* in, float* out, size_t n);

// out[i] = ln(in[i]) for i < n, for positive finite in[i].
void LogN(const float* in, float* out, size_t n);

// out[i] = in[i]^exponent for i < n, for positive finite in[i] and exponent x ln(in[i]) <= 88.
void PowN(const float* in, float exponent, float* out, size_t n);

// out[i] = std::exp(in[i]), std::sin(in[i]) or std::cos(in[i]) for i < n, bit for bit as the C
// library of the Linux builds gives them (glibc's single-precision functions), for any float.
// With the vector maths on they take eight values at a time; in and out may be the same array.
void StdExpN(const float* in, float* out, size_t n);
void StdSinN(const float* in, float* out, size_t n);
void StdCosN(const float* in, float* out, size_t n);
// out[i] = std::asin(in[i]) for i < n, the same way (glibc's asinf, in single precision).
void StdAsinN(const float* in, float* out, size_t n);
// out[i] = std::pow(in[i], exponent) for i < n, the same way.
void StdPowN(const float* in, float exponent, float* out, size_t n);

}  // namespace lustrovia
