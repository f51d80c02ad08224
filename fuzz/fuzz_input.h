// Reading a fuzzer's bytes as the values a damaged project or a hostile host can hand the
// effect: numbers inside and far outside the control ranges, infinities, not-a-number, signed
// zeros and denormals as well as any raw bit pattern.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace lustrovia::fuzz {

// While one lives, no single allocation may exceed the fuzz targets' cap (fuzz_allocator.cpp):
// each target holds one for the length of an input.
struct LimitedMemory {
  LimitedMemory();
  ~LimitedMemory();
  LimitedMemory(const LimitedMemory&) = delete;
  LimitedMemory& operator=(const LimitedMemory&) = delete;
};

inline float SpecialFloat(uint8_t which) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  static const float kValues[] = {0.0f,
                                  -0.0f,
                                  1.0f,
                                  -1.0f,
                                  0.5f,
                                  2.0f,
                                  100.0f,
                                  -100.0f,
                                  1e6f,
                                  -1e6f,
                                  1e12f,
                                  -1e12f,
                                  3.4e38f,
                                  -3.4e38f,
                                  kInf,
                                  -kInf,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  1e-45f,
                                  1e-38f,
                                  255.0f,
                                  65535.0f,
                                  0.999999f,
                                  1.000001f};
  return kValues[which % (sizeof(kValues) / sizeof(kValues[0]))];
}

// A float: one of the special values, an ordinary value in [lo, hi], or raw bits.
inline float AnyFloat(FuzzedDataProvider& in, float lo, float hi) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return SpecialFloat(in.ConsumeIntegral<uint8_t>());
    case 1: {
      const uint32_t bits = in.ConsumeIntegral<uint32_t>();
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
    default:
      return lo + (hi - lo) * in.ConsumeProbability<float>();
  }
}

inline double AnyDouble(FuzzedDataProvider& in, double lo, double hi) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return SpecialFloat(in.ConsumeIntegral<uint8_t>());
    case 1: {
      const uint64_t bits = in.ConsumeIntegral<uint64_t>();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    default:
      return lo + (hi - lo) * in.ConsumeProbability<double>();
  }
}

// An int32 that is usually small but can be any value.
inline int32_t AnyInt(FuzzedDataProvider& in, int32_t lo, int32_t hi) {
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return in.ConsumeIntegral<int32_t>();
  return in.ConsumeIntegralInRange<int32_t>(lo, hi);
}

}  // namespace lustrovia::fuzz
