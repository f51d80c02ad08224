// The vector maths as inline Highway functions over one vector of lanes, for the row loops of
// the vector path (included only where LUSTROVIA_VECTOR_MATH is on). The build compiles for one
// fixed target (HWY_COMPILE_ONLY_STATIC): no code chooses one by the processor at run time.
#pragma once

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#if HWY_ARCH_X86_64 && HWY_STATIC_TARGET != HWY_AVX2
#error "the x86-64 builds' vector target is AVX2 (x86-64-v3): see cmake/VectorTarget.cmake"
#endif

namespace lustrovia::lanes {

namespace hn = hwy::HWY_NAMESPACE;
using FloatLanes = hn::ScalableTag<float>;
using FloatVec = hn::Vec<FloatLanes>;

// e^x, within one unit in the last place; 0 below -104 (and for NaN, where std::exp gives NaN).
inline FloatVec Exp(FloatLanes d, FloatVec x) { return hn::Exp(d, x); }

// ln(x) for positive x.
inline FloatVec Log(FloatLanes d, FloatVec x) { return hn::Log(d, x); }

// x^exponent for positive x, as e^(exponent x ln(x)).
inline FloatVec Pow(FloatLanes d, FloatVec x, float exponent) {
  return hn::Exp(d, hn::Mul(hn::Set(d, exponent), hn::Log(d, x)));
}

// The standard library's std::max(a, b) and std::min(a, b) lane by lane, with their choice of
// operand where the two compare equal (signed zeros) or one is NaN.
inline FloatVec StdMax(FloatVec a, FloatVec b) { return hn::IfThenElse(hn::Lt(a, b), b, a); }
inline FloatVec StdMin(FloatVec a, FloatVec b) { return hn::IfThenElse(hn::Lt(b, a), b, a); }

// Applies f(d, v) to n floats of in, writing out: whole vectors, then the last partial one
// through a padded copy.
template <class F>
void ForEachVector(const float* in, float* out, size_t n, F f) {
  const FloatLanes d;
  const size_t step = hn::Lanes(d);
  size_t i = 0;
  for (; i + step <= n; i += step) hn::StoreU(f(d, hn::LoadU(d, in + i)), d, out + i);
  if (i < n) {
    HWY_ALIGN float tail[HWY_MAX_BYTES / sizeof(float)] = {};
    for (size_t k = 0; k < n - i; ++k) tail[k] = in[i + k];
    hn::Store(f(d, hn::Load(d, tail)), d, tail);
    for (size_t k = 0; k < n - i; ++k) out[i + k] = tail[k];
  }
}

}  // namespace lustrovia::lanes
