// The vector maths against the standard library's single-value functions, over every float of
// the ranges the effect's call sites give them (and a sample of the rest with the edges): each
// value within 1e-6 relative or 1e-7 absolute of the reference, whichever is larger.
#include "render/core/vector_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace lustrovia {
namespace {

constexpr double kRelative = 1e-6;
constexpr double kAbsolute = 1e-7;

// The worst value of a sweep: how far it is from the reference as a share of what is allowed
// there (at most 1 passes), and where.
struct Worst {
  double share = 0.0;
  float input = 0.0f;
  float value = 0.0f;
  float reference = 0.0f;
  size_t count = 0;
};

using Batch = std::function<void(const float*, float*, size_t)>;
using Reference = std::function<float(float)>;

void Take(Worst& worst, const std::vector<float>& in, const std::vector<float>& out,
          const Reference& reference) {
  for (size_t i = 0; i < in.size(); ++i) {
    const float r = reference(in[i]);
    const double allowed = std::max(kRelative * std::fabs(static_cast<double>(r)), kAbsolute);
    const double share = std::fabs(static_cast<double>(out[i]) - r) / allowed;
    // A NaN share (a non-finite value where the reference is finite, or the reverse) fails.
    if (!(share <= worst.share)) worst = Worst{share, in[i], out[i], r, worst.count};
  }
  worst.count += in.size();
}

// Every stride-th float from `from` to `to` (both non-negative, from <= to), each taken with
// `sign`, then the given edge values.
Worst Sweep(float from, float to, uint32_t stride, float sign, const std::vector<float>& edges,
            const Batch& batch, const Reference& reference) {
  Worst worst;
  std::vector<float> in, out;
  in.reserve(1 << 16);
  const uint32_t last = std::bit_cast<uint32_t>(to);
  for (uint64_t bits = std::bit_cast<uint32_t>(from); bits <= last; bits += stride) {
    in.push_back(sign * std::bit_cast<float>(static_cast<uint32_t>(bits)));
    if (in.size() == in.capacity() || bits + stride > last) {
      out.resize(in.size());
      batch(in.data(), out.data(), in.size());
      Take(worst, in, out, reference);
      in.clear();
    }
  }
  out.resize(edges.size());
  batch(edges.data(), out.data(), edges.size());
  Take(worst, edges, out, reference);
  return worst;
}

void Report(const char* name, const Worst& w) {
  std::printf("%s: %zu values, worst at %.9g: %.9g against %.9g (%.3g of the bound)\n", name,
              w.count, w.input, w.value, w.reference, w.share);
  EXPECT_LE(w.share, 1.0) << name << " at " << w.input << ": " << w.value << " against "
                          << w.reference;
}

const Batch kExp = [](const float* in, float* out, size_t n) { ExpN(in, out, n); };
const Batch kLog = [](const float* in, float* out, size_t n) { LogN(in, out, n); };
const Reference kStdExp = [](float x) { return std::exp(x); };
const Reference kStdLog = [](float x) { return std::log(x); };

// The composite's sRGB encoding raises the shouldered value to 0.41666666 above 0.0031308 (the
// shoulder keeps it below 1).
constexpr float kSrgbExponent = 0.41666666f;
constexpr float kSrgbLinearEnd = 0.0031308f;

TEST(VectorMath, ExpOverNonPositiveArguments) {
  if (!kVectorMath) GTEST_SKIP() << "scalar reference build: nothing to compare";
  // The highlight shoulder's e^(-2.5 (x - 0.6)) for any x above 0.6, and the glow alpha's
  // e^(-m / 0.9) for m in (0, 1]: every float of [-20, -2^-12], every 61st float nearer zero and
  // beyond, and the edges (below -104 the vector function gives 0, the reference a value that
  // rounds to 0 or a subnormal).
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> edges = {0.0f,
                                    -0.0f,
                                    -1e-38f,
                                    -1e-45f,
                                    -0.5f,
                                    -1.0f,
                                    -87.3f,
                                    -103.9f,
                                    -104.0f,
                                    -104.1f,
                                    -150.0f,
                                    -1e30f,
                                    -std::numeric_limits<float>::max(),
                                    -inf};
  Report("exp on [-20, -2^-12]", Sweep(0x1p-12f, 20.0f, 1, -1.0f, edges, kExp, kStdExp));
  Report("exp nearer zero", Sweep(0.0f, 0x1p-12f, 61, -1.0f, {}, kExp, kStdExp));
  Report("exp beyond -20", Sweep(20.0f, 3e38f, 61, -1.0f, {}, kExp, kStdExp));
}

TEST(VectorMath, LogAndPowOverTheEncodedRange) {
  if (!kVectorMath) GTEST_SKIP() << "scalar reference build: nothing to compare";
  // Every float of the sRGB power's range (0.0031308, 1], the log inside it over the same range.
  const float from = std::nextafter(kSrgbLinearEnd, 1.0f);
  Report("log on (0.0031308, 1]", Sweep(from, 1.0f, 1, 1.0f, {}, kLog, kStdLog));
  const Batch pow = [](const float* in, float* out, size_t n) { PowN(in, kSrgbExponent, out, n); };
  const Reference stdPow = [](float x) { return std::pow(x, kSrgbExponent); };
  Report("pow 0.41666666 on (0.0031308, 1]", Sweep(from, 1.0f, 1, 1.0f, {}, pow, stdPow));
}

TEST(VectorMath, BatchesOfAnyLengthInPlace) {
  if (!kVectorMath) GTEST_SKIP() << "scalar reference build: nothing to compare";
  // Lengths around the vector width: the partial last vector must be computed and nothing past
  // n written; in and out may be the same array.
  for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{17}}) {
    std::vector<float> values(n + 1, -0.5f);
    values[n] = 123.0f;
    ExpN(values.data(), values.data(), n);
    for (size_t i = 0; i < n; ++i)
      EXPECT_NEAR(values[i], std::exp(-0.5f), 1e-6 * std::exp(-0.5))  // the relative bound
          << n << " " << i;
    EXPECT_EQ(values[n], 123.0f) << n;
  }
}

// StdExpN, StdSinN, StdCosN, StdAsinN and StdPowN (for the shaders' exponent and a negative
// one) against the standard functions: bit for bit where the C library is glibc, whose
// single-precision functions they mirror (NaN for NaN); within the bound above under another C
// library, which rounds some values differently. Every 1021st bit pattern of all 2^32 (both
// signs, subnormals, the largest floats, infinities and NaNs), and every 401st float of
// [-130, 130], where the call sites' arguments lie and the sines' reduction changes at 120. (Over
// all 2^32 floats each pair is equal, which takes minutes of processor time to show.)
TEST(VectorMath, TheStdFunctionsGiveTheCLibrarysBits) {
  struct Case {
    const char* name;
    void (*batch)(const float*, float*, size_t);
    float (*reference)(float);
  };
  const Case cases[] = {
      {"exp", &StdExpN, [](float x) { return std::exp(x); }},
      {"sin", &StdSinN, [](float x) { return std::sin(x); }},
      {"cos", &StdCosN, [](float x) { return std::cos(x); }},
      {"asin", &StdAsinN, [](float x) { return std::asin(x); }},
      {"pow 0.75", [](const float* in, float* out, size_t n) { StdPowN(in, 0.75f, out, n); },
       [](float x) { return std::pow(x, 0.75f); }},
      {"pow -3", [](const float* in, float* out, size_t n) { StdPowN(in, -3.0f, out, n); },
       [](float x) { return std::pow(x, -3.0f); }}};
  const uint32_t wide = std::bit_cast<uint32_t>(130.0f);
  for (const Case& c : cases) {
    std::vector<float> in;
    for (uint64_t bits = 0; bits < (uint64_t{1} << 32); bits += 1021)
      in.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    for (uint32_t bits = 0; bits <= wide; bits += 401) {
      in.push_back(std::bit_cast<float>(bits));
      in.push_back(-std::bit_cast<float>(bits));
    }
    std::vector<float> out(in.size());
    c.batch(in.data(), out.data(), in.size());
#if defined(__GLIBC__)
    size_t differ = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      const float r = c.reference(in[i]);
      const bool same = std::isnan(r)
                            ? std::isnan(out[i])
                            : std::bit_cast<uint32_t>(r) == std::bit_cast<uint32_t>(out[i]);
      if (!same && differ++ == 0)
        ADD_FAILURE() << c.name << "(" << std::hexfloat << in[i] << ") = " << out[i]
                      << ", the C library's " << r;
    }
    EXPECT_EQ(differ, 0u) << c.name << ": of " << in.size() << " values";
#else
    // Where the reference is not finite (NaN, or exp's infinity), the same; elsewhere the bound.
    std::vector<float> finiteIn, finiteOut;
    for (size_t i = 0; i < in.size(); ++i) {
      const float r = c.reference(in[i]);
      if (std::isfinite(r)) {
        finiteIn.push_back(in[i]);
        finiteOut.push_back(out[i]);
      } else {
        EXPECT_TRUE(std::isnan(r) ? std::isnan(out[i]) : out[i] == r)
            << c.name << "(" << in[i] << ")";
      }
    }
    Worst worst;
    Take(worst, finiteIn, finiteOut, c.reference);
    Report(c.name, worst);
#endif
  }
}

}  // namespace
}  // namespace lustrovia
