// The vector maths as inline Highway functions over one vector of lanes, for the row loops of
// the vector path (included only where LUSTROVIA_VECTOR_MATH is on). The build compiles for one
// fixed target (HWY_COMPILE_ONLY_STATIC): no code chooses one by the processor at run time.
#pragma once

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include <cmath>
#include <cstdint>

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

// std::exp, std::sin, std::cos, std::pow and std::asin of floats as the C library of the Linux
// hosts computes them, lane by lane and bit for bit: glibc's single-precision functions on an
// x86-64-v3 processor. exp, sin, cos and pow work in double precision with fused multiply-adds,
// and the same steps in vectors of four doubles give the same bits for every float; asin works in
// single precision (tests/core/vector_math_test.cpp compares them all with the standard
// functions). So a row loop may take eight values at a time and still give the frame the scalar
// calls give.
namespace libm {

// exp: x / ln 2 = k / 32 + r / 32 with k an integer and |r| <= 1/2, e^x = 2^(k/32) 2^(r/32).
// Entry i of the table is the bits of 2^(i/32) less i << 47, so that adding k << 47 puts k / 32
// in the exponent.
inline constexpr uint64_t kExpTable[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540};
inline constexpr double kExpInvLn2 = 0x1.71547652b82fep+0 * 32;  // 32 / ln 2
inline constexpr double kExpShift = 0x1.8p+52;                   // added, rounds to a whole number
// 2^(r/32) - 1 ~ ((p0 r + p1) r + p2) r.
inline constexpr double kExpP0 = 0x1.c6af84b912394p-5 / 32 / 32 / 32;
inline constexpr double kExpP1 = 0x1.ebfce50fac4f3p-3 / 32 / 32;
inline constexpr double kExpP2 = 0x1.62e42ff0c52d6p-1 / 32;
// Beyond these e^x is infinite, or rounds to 0.
inline constexpr float kExpOverflow = 0x1.62e42ep6f;
inline constexpr float kExpUnderflow = -0x1.9fe368p6f;

// sin and cos: x = n pi/2 + r, sin x = +-sin r (n even) or +-cos r (n odd), the sign negative
// when bit 1 of n is set, and cos x = sin(x + pi/2), a quadrant on. 2/pi is scaled by 2^24 so that
// n comes from whole-number arithmetic.
inline constexpr double kSinInvHalfPi = 0x1.45f306dc9c883p+23;
inline constexpr double kSinHalfPi = 0x1.921fb54442d18p+0;
inline constexpr double kSinS1 = -0x1.555545995a603p-3, kSinS2 = 0x1.1107605230bc4p-7,
                        kSinS3 = -0x1.994eb3774cf24p-13;
inline constexpr double kSinC0 = 0x1p+0, kSinC1 = -0x1.ffffffd0c621cp-2,
                        kSinC2 = 0x1.55553e1068f19p-5, kSinC3 = -0x1.6c087e89a359dp-10,
                        kSinC4 = 0x1.99343027bf8c3p-16;
// Below 2^-12, sin x is x and cos x is 1; from 120 on the library reduces x another way (the lanes
// then take std::sin itself).
inline constexpr int32_t kSinTinyTop = 0x395;   // the top 12 bits of |x| = 2^-12
inline constexpr int32_t kSinLargeTop = 0x42f;  // the top 12 bits of |x| = 120

using DoubleLanes = hn::Repartition<double, FloatLanes>;
using HalfFloatLanes = hn::Rebind<float, DoubleLanes>;

// 2^(k/32) (1 + (p0 f + p1) f^2 + p2 f), with k the whole number ki's bits hold (its low five
// bits the table's entry, the rest the power of two) and f the part left: the last steps of both
// exp and pow, each with its own polynomial.
inline hn::Vec<DoubleLanes> TableExp2(hn::Vec<hn::RebindToUnsigned<DoubleLanes>> ki,
                                      hn::Vec<DoubleLanes> f, double p0, double p1, double p2) {
  const DoubleLanes dd;
  const hn::RebindToUnsigned<DoubleLanes> du;
  const auto entry = hn::BitCast(du, hn::GatherIndex(dd, reinterpret_cast<const double*>(kExpTable),
                                                     hn::BitCast(hn::RebindToSigned<DoubleLanes>(),
                                                                 hn::And(ki, hn::Set(du, 31)))));
  const auto scale = hn::BitCast(dd, hn::Add(entry, hn::ShiftLeft<47>(ki)));
  const auto z = hn::MulAdd(hn::Set(dd, p0), f, hn::Set(dd, p1));
  auto y = hn::MulAdd(hn::Set(dd, p2), f, hn::Set(dd, 1.0));
  y = hn::MulAdd(z, hn::Mul(f, f), y);
  return hn::Mul(y, scale);
}

inline hn::Vec<DoubleLanes> ExpOfHalf(hn::Vec<HalfFloatLanes> x) {
  const DoubleLanes dd;
  const hn::RebindToUnsigned<DoubleLanes> du;
  const auto xd = hn::PromoteTo(dd, x);
  auto kd = hn::MulAdd(hn::Set(dd, kExpInvLn2), xd, hn::Set(dd, kExpShift));
  const auto ki = hn::BitCast(du, kd);
  kd = hn::Sub(kd, hn::Set(dd, kExpShift));
  const auto r = hn::MulSub(hn::Set(dd, kExpInvLn2), xd, kd);
  return TableExp2(ki, r, kExpP0, kExpP1, kExpP2);
}

// std::exp of every lane.
inline FloatVec Exp(FloatLanes d, FloatVec x) {
  const HalfFloatLanes dh;
  const auto lo = hn::DemoteTo(dh, ExpOfHalf(hn::LowerHalf(dh, x)));
  const auto hi = hn::DemoteTo(dh, ExpOfHalf(hn::UpperHalf(dh, x)));
  auto e = hn::Combine(d, hi, lo);
  e = hn::IfThenElse(hn::Gt(x, hn::Set(d, kExpOverflow)), hn::Inf(d), e);
  e = hn::IfThenZeroElse(hn::Lt(x, hn::Set(d, kExpUnderflow)), e);
  return hn::IfThenElse(hn::IsNaN(x), hn::Add(x, x), e);
}

// v, with the lanes `scalar` marks worked out one at a time as f(x) instead: the library's own
// function where the vector steps do not reach (rare arguments), so every lane is its value.
template <class F>
FloatVec WithScalarLanes(FloatLanes d, FloatVec x, FloatVec v, hn::Mask<FloatLanes> scalar, F f) {
  if (HWY_LIKELY(hn::AllFalse(d, scalar))) return v;
  const hn::RebindToSigned<FloatLanes> di;
  HWY_ALIGN float lanes[HWY_MAX_BYTES / sizeof(float)];
  HWY_ALIGN float values[HWY_MAX_BYTES / sizeof(float)];
  HWY_ALIGN int32_t marks[HWY_MAX_BYTES / sizeof(float)];
  hn::Store(x, d, values);
  hn::Store(v, d, lanes);
  hn::Store(hn::VecFromMask(di, hn::RebindMask(di, scalar)), di, marks);
  for (size_t i = 0; i < hn::Lanes(d); ++i) {
    if (marks[i]) lanes[i] = f(values[i]);
  }
  return hn::Load(d, lanes);
}

// One half's reduced argument r and quadrant n, and the polynomial of r that sin (kCos false)
// or cos needs there: sin r in the even quadrants of sin and the odd ones of cos, which the
// quadrant handed back (n for sin, n + 1 for cos) marks by an even value, and cos r in the
// others; negative where bit 1 of the quadrant handed back is set.
template <bool kCos>
hn::Vec<DoubleLanes> SinCosOfHalf(hn::Vec<HalfFloatLanes> x,
                                  hn::Vec<hn::Rebind<int32_t, DoubleLanes>>& quadrant) {
  const DoubleLanes dd;
  const hn::Rebind<int32_t, DoubleLanes> di;
  const auto xd = hn::PromoteTo(dd, x);
  const auto scaled = hn::DemoteTo(di, hn::Mul(xd, hn::Set(dd, kSinInvHalfPi)));
  const auto n = hn::ShiftRight<24>(hn::Add(scaled, hn::Set(di, 0x800000)));
  quadrant = kCos ? hn::Add(n, hn::Set(di, 1)) : n;
  const auto r = hn::NegMulAdd(hn::PromoteTo(dd, n), hn::Set(dd, kSinHalfPi), xd);
  const auto r2 = hn::Mul(r, r);
  const auto r3 = hn::Mul(r, r2);
  const auto s1 = hn::MulAdd(r2, hn::Set(dd, kSinS3), hn::Set(dd, kSinS2));
  const auto r7 = hn::Mul(r3, r2);
  const auto sine = hn::MulAdd(r7, s1, hn::MulAdd(r3, hn::Set(dd, kSinS1), r));
  const auto r4 = hn::Mul(r2, r2);
  const auto c2 = hn::MulAdd(r2, hn::Set(dd, kSinC4), hn::Set(dd, kSinC3));
  const auto c1 = hn::MulAdd(r2, hn::Set(dd, kSinC1), hn::Set(dd, kSinC0));
  const auto r6 = hn::Mul(r4, r2);
  const auto cosine = hn::MulAdd(r6, c2, hn::MulAdd(r4, hn::Set(dd, kSinC2), c1));
  const auto odd = hn::Eq(hn::PromoteTo(dd, hn::And(quadrant, hn::Set(di, 1))), hn::Set(dd, 1.0));
  return hn::IfThenElse(odd, cosine, sine);
}

template <bool kCos>
FloatVec SinCos(FloatLanes d, FloatVec x) {
  const HalfFloatLanes dh;
  const hn::RebindToSigned<FloatLanes> di;
  const hn::RebindToUnsigned<FloatLanes> du;
  hn::Vec<hn::Rebind<int32_t, DoubleLanes>> qlo, qhi;
  const auto lo = hn::DemoteTo(dh, SinCosOfHalf<kCos>(hn::LowerHalf(dh, x), qlo));
  const auto hi = hn::DemoteTo(dh, SinCosOfHalf<kCos>(hn::UpperHalf(dh, x), qhi));
  const auto quadrant = hn::Combine(di, qhi, qlo);
  // Rounding to float commutes with the sign: the sign bit set where bit 1 of n is.
  const auto flip = hn::ShiftLeft<30>(hn::BitCast(du, hn::And(quadrant, hn::Set(di, 2))));
  auto s = hn::BitCast(d, hn::Xor(hn::BitCast(du, hn::Combine(d, hi, lo)), flip));
  const auto top = hn::And(hn::ShiftRight<20>(hn::BitCast(di, x)), hn::Set(di, 0x7ff));
  s = hn::IfThenElse(hn::RebindMask(d, hn::Lt(top, hn::Set(di, kSinTinyTop))),
                     kCos ? hn::Set(d, 1.0f) : x, s);
  const auto large = hn::RebindMask(d, hn::Gt(top, hn::Set(di, kSinLargeTop - 1)));
  return WithScalarLanes(d, x, s, large, [](float v) { return kCos ? std::cos(v) : std::sin(v); });
}

// std::sin and std::cos of every lane.
inline FloatVec Sin(FloatLanes d, FloatVec x) { return SinCos<false>(d, x); }
inline FloatVec Cos(FloatLanes d, FloatVec x) { return SinCos<true>(d, x); }

// pow: x^y = 2^(y log2 x). log2 x = k + log2 c + log2(z / c) with x = 2^k z, z near 1 and c near z
// from a table of 16 (1 / c and log2 c), the last term a polynomial of r = z / c - 1; then 2^t
// as for exp, with the table above and the unscaled polynomial.
inline constexpr double kPowInvC[16] = {0x1.661ec79f8f3bep+0, 0x1.571ed4aaf883dp+0,
                                        0x1.49539f0f010bp+0,  0x1.3c995b0b80385p+0,
                                        0x1.30d190c8864a5p+0, 0x1.25e227b0b8eap+0,
                                        0x1.1bb4a4a1a343fp+0, 0x1.12358f08ae5bap+0,
                                        0x1.0953f419900a7p+0, 0x1p+0,
                                        0x1.e608cfd9a47acp-1, 0x1.ca4b31f026aap-1,
                                        0x1.b2036576afce6p-1, 0x1.9c2d163a1aa2dp-1,
                                        0x1.886e6037841edp-1, 0x1.767dcf5534862p-1};
inline constexpr double kPowLogC[16] = {-0x1.efec65b963019p-2, -0x1.b0b6832d4fca4p-2,
                                        -0x1.7418b0a1fb77bp-2, -0x1.39de91a6dcf7bp-2,
                                        -0x1.01d9bf3f2b631p-2, -0x1.97c1d1b3b7afp-3,
                                        -0x1.2f9e393af3c9fp-3, -0x1.960cbbf788d5cp-4,
                                        -0x1.a6f9db6475fcep-5, 0x0p+0,
                                        0x1.338ca9f24f53dp-4,  0x1.476a9543891bap-3,
                                        0x1.e840b4ac4e4d2p-3,  0x1.40645f0c6651cp-2,
                                        0x1.88e9c2c1b9ff8p-2,  0x1.ce0a44eb17bccp-2};
inline constexpr double kPowA0 = 0x1.27616c9496e0bp-2, kPowA1 = -0x1.71969a075c67ap-2,
                        kPowA2 = 0x1.ec70a6ca7baddp-2, kPowA3 = -0x1.7154748bef6c8p-1,
                        kPowA4 = 0x1.71547652ab82bp0;
inline constexpr uint32_t kPowOffset = 0x3f330000;  // z lies in [offset, 2 offset)
inline constexpr double kExp2Shift = 0x1.8p+52 / 32;
inline constexpr double kExp2P0 = 0x1.c6af84b912394p-5, kExp2P1 = 0x1.ebfce50fac4f3p-3,
                        kExp2P2 = 0x1.62e42ff0c52d6p-1;
// Beyond these 2^t is infinite, or rounds to 0.
inline constexpr double kPowOverflow = 0x1.fffffffd1d571p+6;
inline constexpr double kPowUnderflow = -150.0;

// x^y of one half, for positive normal x.
inline hn::Vec<DoubleLanes> PowOfHalf(hn::Vec<HalfFloatLanes> x, float y) {
  const DoubleLanes dd;
  const HalfFloatLanes dh;
  const hn::RebindToUnsigned<DoubleLanes> du;
  const hn::Rebind<uint32_t, DoubleLanes> du32;
  const hn::Rebind<int32_t, DoubleLanes> di32;
  const hn::Rebind<int64_t, DoubleLanes> di64;
  const auto ix = hn::BitCast(du32, x);
  const auto tmp = hn::Sub(ix, hn::Set(du32, kPowOffset));
  const auto entry =
      hn::PromoteTo(di64, hn::BitCast(di32, hn::And(hn::ShiftRight<19>(tmp), hn::Set(du32, 15))));
  const auto top = hn::And(tmp, hn::Set(du32, 0xff800000u));
  const auto z = hn::PromoteTo(dd, hn::BitCast(dh, hn::Sub(ix, top)));
  const auto k = hn::PromoteTo(dd, hn::ShiftRight<23>(hn::BitCast(di32, top)));
  const auto r = hn::MulAdd(z, hn::GatherIndex(dd, kPowInvC, entry), hn::Set(dd, -1.0));
  const auto y0 = hn::Add(hn::GatherIndex(dd, kPowLogC, entry), k);
  const auto r2 = hn::Mul(r, r);
  auto p = hn::MulAdd(hn::Set(dd, kPowA0), r, hn::Set(dd, kPowA1));
  const auto p2 = hn::MulAdd(hn::Set(dd, kPowA2), r, hn::Set(dd, kPowA3));
  const auto r4 = hn::Mul(r2, r2);
  auto q = hn::MulAdd(hn::Set(dd, kPowA4), r, y0);
  q = hn::MulAdd(p2, r2, q);
  const auto logx = hn::MulAdd(p, r4, q);
  const auto t = hn::Mul(hn::Set(dd, static_cast<double>(y)), logx);
  // 2^t.
  auto kd = hn::Add(t, hn::Set(dd, kExp2Shift));
  const auto ki = hn::BitCast(du, kd);
  kd = hn::Sub(kd, hn::Set(dd, kExp2Shift));
  auto e = TableExp2(ki, hn::Sub(t, kd), kExp2P0, kExp2P1, kExp2P2);
  e = hn::IfThenElse(hn::Gt(t, hn::Set(dd, kPowOverflow)), hn::Inf(dd), e);
  return hn::IfThenZeroElse(hn::Le(t, hn::Set(dd, kPowUnderflow)), e);
}

// std::pow(x, y) of every lane, for one y: positive normal x in vectors, +0 as 0 for y > 0, any
// other x (-0, subnormal, negative, infinite or NaN) through std::pow itself.
inline FloatVec Pow(FloatLanes d, FloatVec x, float y) {
  const HalfFloatLanes dh;
  const hn::RebindToSigned<FloatLanes> di;
  const auto lo = hn::DemoteTo(dh, PowOfHalf(hn::LowerHalf(dh, x), y));
  const auto hi = hn::DemoteTo(dh, PowOfHalf(hn::UpperHalf(dh, x), y));
  auto v = hn::Combine(d, hi, lo);
  const auto bits = hn::BitCast(di, x);
  const auto normal =
      hn::And(hn::Gt(bits, hn::Set(di, 0x007fffff)), hn::Lt(bits, hn::Set(di, 0x7f800000)));
  const auto zero = hn::Eq(bits, hn::Zero(di));
  v = hn::IfThenZeroElse(hn::RebindMask(d, zero), v);
  const auto handled = y > 0.0f ? hn::Or(normal, zero) : normal;
  return WithScalarLanes(d, x, v, hn::RebindMask(d, hn::Not(handled)),
                         [y](float value) { return std::pow(value, y); });
}

// asin, in single precision as the library computes it: below 0.5, x + x t p(t) with t = x^2;
// from 0.5 on, pi/2 - 2 asin(sqrt((1 - |x|) / 2)), the square root split in two parts below
// 0.975 to keep its rounding out of the result.
inline constexpr float kAsinP0 = 1.666675248e-1f, kAsinP1 = 7.495297643e-2f,
                       kAsinP2 = 4.547037598e-2f, kAsinP3 = 2.417951451e-2f,
                       kAsinP4 = 4.216630880e-2f;
inline constexpr float kAsinHalfPiHigh = 1.57079637050628662109375f;
inline constexpr float kAsinHalfPiLow = -4.37113900018624283e-8f;
inline constexpr float kAsinQuarterPiHigh = 0.785398185253143310546875f;

// std::asin of every lane.
inline FloatVec Asin(FloatLanes d, FloatVec x) {
  const hn::RebindToSigned<FloatLanes> di;
  const auto bits = hn::BitCast(di, x);
  const auto ix = hn::And(bits, hn::Set(di, 0x7fffffff));
  const auto poly = [&](FloatVec t) {
    auto p = hn::Mul(t, hn::Set(d, kAsinP4));
    p = hn::Mul(t, hn::Add(hn::Set(d, kAsinP3), p));
    p = hn::Mul(t, hn::Add(hn::Set(d, kAsinP2), p));
    p = hn::Mul(t, hn::Add(hn::Set(d, kAsinP1), p));
    return hn::Mul(t, hn::Add(hn::Set(d, kAsinP0), p));
  };
  const auto two = hn::Set(d, 2.0f);
  const auto small = hn::Add(x, hn::Mul(x, poly(hn::Mul(x, x))));
  const auto t = hn::Mul(hn::Sub(hn::Set(d, 1.0f), hn::Abs(x)), hn::Set(d, 0.5f));
  const auto p = poly(t);
  const auto s = hn::Sqrt(t);
  const auto nearOne =
      hn::Sub(hn::Set(d, kAsinHalfPiHigh),
              hn::Sub(hn::Mul(two, hn::Add(s, hn::Mul(s, p))), hn::Set(d, kAsinHalfPiLow)));
  const auto high = hn::BitCast(d, hn::And(hn::BitCast(di, s), hn::Set(di, int32_t(0xfffff000u))));
  const auto c = hn::Div(hn::Sub(t, hn::Mul(high, high)), hn::Add(s, high));
  const auto p2 =
      hn::Sub(hn::Mul(hn::Mul(two, s), p), hn::Sub(hn::Set(d, kAsinHalfPiLow), hn::Mul(two, c)));
  const auto q = hn::Sub(hn::Set(d, kAsinQuarterPiHigh), hn::Mul(two, high));
  const auto middle = hn::Sub(hn::Set(d, kAsinQuarterPiHigh), hn::Sub(p2, q));
  auto large =
      hn::IfThenElse(hn::RebindMask(d, hn::Gt(ix, hn::Set(di, 0x3f799999))), nearOne, middle);
  large = hn::IfThenElse(hn::RebindMask(d, hn::Gt(bits, hn::Zero(di))), large, hn::Neg(large));
  auto a = hn::IfThenElse(hn::RebindMask(d, hn::Lt(ix, hn::Set(di, 0x32000000))), x, small);
  a = hn::IfThenElse(hn::RebindMask(d, hn::Lt(ix, hn::Set(di, 0x3f000000))), a, large);
  const auto one = hn::RebindMask(d, hn::Eq(ix, hn::Set(di, 0x3f800000)));
  a = hn::IfThenElse(
      one, hn::Add(hn::Mul(x, hn::Set(d, kAsinHalfPiHigh)), hn::Mul(x, hn::Set(d, kAsinHalfPiLow))),
      a);
  // Beyond 1 (and NaN): (x - x) / (x - x), a NaN.
  const auto beyond = hn::RebindMask(d, hn::Gt(ix, hn::Set(di, 0x3f800000)));
  return hn::IfThenElse(beyond, hn::Div(hn::Sub(x, x), hn::Sub(x, x)), a);
}

}  // namespace libm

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
