// Eight adjacent floats taken as one value, and the masks their comparisons give (all ones in a
// lane where true). Each operation on them is the one-at-a-time operation on every lane, with
// its rounding, so a loop over a row eight pixels at a time gives the bits the one-pixel loop
// gives; the compiler makes vector instructions of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lustrovia {

using Lanes = float __attribute__((vector_size(32)));
using Mask = int32_t __attribute__((vector_size(32)));
constexpr int32_t kLanes = 8;

inline Lanes Broadcast(float f) { return Lanes{f, f, f, f, f, f, f, f}; }

inline bool AnyLane(Mask m) {
  int32_t any = 0;
  for (int32_t i = 0; i < kLanes; ++i) any |= m[i];
  return any != 0;
}

// The lanes as bits, lane i as bit i.
inline uint32_t LaneBits(Mask m) {
  uint32_t bits = 0;
  for (int32_t i = 0; i < kLanes; ++i) bits |= static_cast<uint32_t>(m[i] & 1) << i;
  return bits;
}

// The lanes' sum: counts kept per lane, a true lane being -1, subtract masks.
inline int64_t SumLanes(Mask m) {
  int64_t sum = 0;
  for (int32_t i = 0; i < kLanes; ++i) sum += m[i];
  return sum;
}

// Clamp's limits in every lane: a lane that is not a number passes through unchanged.
inline Lanes ClampLanes(Lanes v, float lo, float hi) {
  return v < Broadcast(lo) ? Broadcast(lo) : (v > Broadcast(hi) ? Broadcast(hi) : v);
}

// std::fabs of every lane: the sign bit cleared.
inline Lanes Magnitudes(Lanes v) {
  return reinterpret_cast<Lanes>(reinterpret_cast<Mask>(v) & 0x7fffffff);
}

// The square root of every lane, correctly rounded as std::sqrt's (one instruction with AVX).
inline Lanes SquareRoots(Lanes v) {
#if defined(__AVX__)
  return __builtin_ia32_sqrtps256(v);
#else
  Lanes r;
  for (int32_t i = 0; i < kLanes; ++i) r[i] = __builtin_sqrtf(v[i]);
  return r;
#endif
}

// Eight values of type T from p, or count of them at a row's end (the rest zero).
template <class Vector, class T>
inline Vector LoadPart(const T* p, int32_t count) {
  static_assert(sizeof(Vector) == kLanes * sizeof(T));
  Vector v = {};
  if (count >= kLanes) {
    std::memcpy(&v, p, sizeof v);
  } else {
    std::memcpy(&v, p, static_cast<size_t>(count) * sizeof(T));
  }
  return v;
}

// The first count of eight values (all of them, or fewer at a row's end) into d.
template <class Vector, class T>
inline void StorePart(T* d, const Vector& v, int32_t count) {
  static_assert(sizeof(Vector) == kLanes * sizeof(T));
  if (count >= kLanes) {
    std::memcpy(d, &v, sizeof v);
  } else {
    std::memcpy(d, &v, static_cast<size_t>(count) * sizeof(T));
  }
}

// count copies of v from p on, eight at a time (the compiler leaves std::fill with a value known
// only at run time one float at a time).
inline void FillLanes(float* p, size_t count, float v) {
  const Lanes l = Broadcast(v);
  size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) std::memcpy(p + i, &l, sizeof l);
  for (; i < count; ++i) p[i] = v;
}

// Eight pixels of an RGBA row, one lane each per channel.
struct PixelLanes {
  Lanes r, g, b, a;
};

// Pixels 0-1, 2-3, 4-5 and 6-7 in four vectors: first each pair of vectors into red and green,
// and blue and alpha, of four pixels, then the halves joined.
[[gnu::always_inline]] inline PixelLanes SplitPixels(const float* p) {
  Lanes q0, q1, q2, q3;
  std::memcpy(&q0, p, sizeof q0);
  std::memcpy(&q1, p + kLanes, sizeof q1);
  std::memcpy(&q2, p + 2 * kLanes, sizeof q2);
  std::memcpy(&q3, p + 3 * kLanes, sizeof q3);
  const Lanes rg0 = __builtin_shufflevector(q0, q1, 0, 4, 8, 12, 1, 5, 9, 13);
  const Lanes ba0 = __builtin_shufflevector(q0, q1, 2, 6, 10, 14, 3, 7, 11, 15);
  const Lanes rg1 = __builtin_shufflevector(q2, q3, 0, 4, 8, 12, 1, 5, 9, 13);
  const Lanes ba1 = __builtin_shufflevector(q2, q3, 2, 6, 10, 14, 3, 7, 11, 15);
  return PixelLanes{__builtin_shufflevector(rg0, rg1, 0, 1, 2, 3, 8, 9, 10, 11),
                    __builtin_shufflevector(rg0, rg1, 4, 5, 6, 7, 12, 13, 14, 15),
                    __builtin_shufflevector(ba0, ba1, 0, 1, 2, 3, 8, 9, 10, 11),
                    __builtin_shufflevector(ba0, ba1, 4, 5, 6, 7, 12, 13, 14, 15)};
}

// Pixels p .. p + count - 1 of a row (eight, or fewer at its end: the missing pixels read as
// zero pixels).
[[gnu::always_inline]] inline PixelLanes LoadPixels(const float* p, int32_t count) {
  if (count >= kLanes) return SplitPixels(p);
  float tail[4 * kLanes] = {};
  std::memcpy(tail, p, static_cast<size_t>(count) * 4 * sizeof(float));
  return SplitPixels(tail);
}

}  // namespace lustrovia
