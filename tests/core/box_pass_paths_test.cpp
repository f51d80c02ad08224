// The box passes take rows eight or four at a time and columns 64 at a time with eight sums
// abreast; a lone row (a plane one row high) and a lone column (a plane one column wide) go the
// plain way. Every row and column of a wide plane must come out bit for bit as it does on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "render/core/gaussian_blur.h"

namespace lustrovia {
namespace {

using coretest::SerialRunner;
using coretest::ThreadedRunner;

// Deterministic values of mixed magnitude, so that rounding differs between orders of summing.
std::vector<float> Pattern(int32_t width, int32_t height) {
  std::vector<float> v(static_cast<size_t>(width) * height);
  uint32_t h = 2166136261u;
  for (float& x : v) {
    h = (h ^ 0x9e3779b9u) * 16777619u;
    x = static_cast<float>(h >> 8) * (1.0f / 16777216.0f) * ((h & 7) == 0 ? 1000.0f : 1.0f);
  }
  return v;
}

struct Case {
  const char* name;
  int32_t width, height, radius;
};

const Case kCases[] = {
    {"odd sizes, small radius", 131, 37, 1},
    {"radius beyond the image", 67, 19, 90},
    {"two full blocks and a tail", 150, 23, 5},
    {"a job of rows and a short one", 70, 7, 3},
    {"exactly one block wide", 64, 64, 12},
    {"radius zero", 65, 9, 0},
    // Eight rows keep their entering values in a ring of 512 for radii up to 251, and read them
    // twice beyond; rows long enough to go round the ring, at several offsets of its slots.
    {"widest radius kept", 1100, 9, 251},
    {"ring gone round twice", 1300, 9, 100},
    {"ring gone round, small radius", 1100, 9, 2},
    {"radius too wide to keep", 1100, 9, 252},
};

TEST(BoxPassPaths, RowsInAJobMatchALoneRow) {
  for (const Case& c : kCases) {
    const std::vector<float> in = Pattern(c.width, c.height);
    for (const RowRunner& runner : {SerialRunner(), ThreadedRunner()}) {
      std::vector<float> wide(in.size());
      BoxPassAlongRows(in.data(), wide.data(), c.width, c.height, c.radius, runner);
      for (int32_t y = 0; y < c.height; ++y) {
        std::vector<float> alone(static_cast<size_t>(c.width));
        BoxPassAlongRows(in.data() + static_cast<size_t>(y) * c.width, alone.data(), c.width, 1,
                         c.radius, SerialRunner());
        ASSERT_EQ(0, std::memcmp(alone.data(), wide.data() + static_cast<size_t>(y) * c.width,
                                 alone.size() * sizeof(float)))
            << c.name << ", row " << y;
      }
    }
  }
}

TEST(BoxPassPaths, ColumnsInABlockMatchALoneColumn) {
  for (const Case& c : kCases) {
    const std::vector<float> in = Pattern(c.width, c.height);
    for (const RowRunner& runner : {SerialRunner(), ThreadedRunner()}) {
      std::vector<float> wide(in.size());
      BoxPassDownColumns(in.data(), wide.data(), c.width, c.height, c.radius, runner);
      for (int32_t x = 0; x < c.width; ++x) {
        std::vector<float> column(static_cast<size_t>(c.height));
        std::vector<float> alone(column.size());
        for (int32_t y = 0; y < c.height; ++y) column[y] = in[static_cast<size_t>(y) * c.width + x];
        BoxPassDownColumns(column.data(), alone.data(), 1, c.height, c.radius, SerialRunner());
        for (int32_t y = 0; y < c.height; ++y) {
          ASSERT_EQ(
              0, std::memcmp(&alone[y], &wide[static_cast<size_t>(y) * c.width + x], sizeof(float)))
              << c.name << ", column " << x << ", row " << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace lustrovia

namespace lustrovia {
namespace {

// A blur of a width x height plane, by what it tests.
struct BlurCase {
  const char* name;
  int32_t width, height;
  float sigma;
};

// On the calling thread alone each box pass runs fused through a ring of rows; with host
// threads it runs as row jobs, then column-block jobs. Both must give the same bytes, also
// when blurring from one buffer into another.
TEST(BoxPassPaths, FusedPassOnTheCallingThreadMatchesTheJobs) {
  const BlurCase kBlurs[] = {
      {"small sigma, odd sizes", 131, 37, 1.0f}, {"ring almost the plane", 67, 19, 3.0f},
      {"wide and short", 301, 9, 1.2f},          {"ring longer than the plane", 50, 12, 9.0f},
      {"tall and narrow", 5, 90, 4.0f},          {"one column", 1, 40, 2.0f},
  };
  for (const BlurCase& c : kBlurs) {
    const std::vector<float> in = Pattern(c.width, c.height);
    FloatPlane alone(c.width, c.height), jobs(c.width, c.height);
    alone.values.assign(in.begin(), in.end());
    jobs.values.assign(in.begin(), in.end());
    GaussianBlur(alone, c.width, c.height, c.sigma, SerialRunner());
    GaussianBlur(jobs, c.width, c.height, c.sigma, ThreadedRunner());
    ASSERT_EQ(0, std::memcmp(alone.data(), jobs.data(), in.size() * sizeof(float))) << c.name;

    std::vector<float> to(in.size()), scratch(in.size());
    const bool blurred = GaussianBlurFrom(in.data(), to.data(), c.width, c.height, c.sigma,
                                          scratch.data(), SerialRunner());
    ASSERT_TRUE(blurred) << c.name;
    EXPECT_EQ(0, std::memcmp(to.data(), jobs.data(), in.size() * sizeof(float))) << c.name;
  }
}

}  // namespace
}  // namespace lustrovia

namespace lustrovia {
namespace {

// iterate_generic that gives up at once, leaving every job to the calling thread.
PF_Err RefuseToIterate(A_long, void*, PF_IterateGenericFunc) { return PF_Err_OUT_OF_MEMORY; }

// A runner whose host gives up at once, leaving every job to the calling thread.
RowRunner RefusingRunner() {
  static const PF_Iterate8Suite1 refusing = [] {
    PF_Iterate8Suite1 s{};
    s.iterate_generic = &RefuseToIterate;
    return s;
  }();
  return RowRunner{&ParallelRows, &refusing};
}

// With host threads the three boxes run as one set of jobs: in strips of rows on a plane tall
// enough for the boxes' reach, the sums handed from strip to strip, or else as one wave, each
// box following the one before a band of rows at a time. However many threads the host really
// runs them on (one, two, fifteen, or none when it gives up and the calling thread does it
// all), the bytes must be those of the calling thread alone: in place and into a second
// buffer, with radii longer than a band, boxes of radius 0 among the three, and planes
// narrower or shorter than one job; and so without a caller's scratch plane, where the blur
// makes one only for the schedules that need it.
TEST(BoxPassPaths, BoxesRunAsOneSetOfJobsOnAnyNumberOfThreads) {
  const RowRunner runners[] = {testsupport::ThreadPoolSuite<1>::Runner(),
                               testsupport::ThreadPoolSuite<2>::Runner(), ThreadedRunner(),
                               RefusingRunner()};
  const BlurCase kWaves[] = {
      {"three blocks and a tail, radius one band", 215, 70, 8.5f},
      {"one block, tall, wide boxes", 64, 300, 20.0f},
      {"shorter than two bands", 1000, 9, 3.0f},
      {"two boxes of radius 0", 130, 50, 0.8f},
      {"boxes wider than the plane", 70, 30, 40.0f},
      {"nine column blocks by nineteen bands", 530, 150, 6.0f},
      {"boxes reaching over a hundred rows", 700, 290, 140.0f},
      {"strips: tall, a narrow last block", 150, 1400, 2.0f},
      {"strips: two boxes of radius 0", 70, 900, 0.8f},
      {"strips just over twice the reach", 200, 620, 7.0f},
  };
  for (const BlurCase& c : kWaves) {
    const std::vector<float> in = Pattern(c.width, c.height);
    std::vector<float> alone(in.size()), scratch(in.size());
    ASSERT_TRUE(GaussianBlurFrom(in.data(), alone.data(), c.width, c.height, c.sigma,
                                 scratch.data(), SerialRunner()))
        << c.name;
    for (size_t i = 0; i < std::size(runners); ++i) {
      std::vector<float> to(in.size(), -1.0f);
      ASSERT_TRUE(GaussianBlurFrom(in.data(), to.data(), c.width, c.height, c.sigma, scratch.data(),
                                   runners[i]));
      ASSERT_EQ(0, std::memcmp(alone.data(), to.data(), in.size() * sizeof(float)))
          << c.name << ", runner " << i;
      std::vector<float> inPlace = in;
      GaussianBlurFrom(inPlace.data(), inPlace.data(), c.width, c.height, c.sigma, scratch.data(),
                       runners[i]);
      ASSERT_EQ(0, std::memcmp(alone.data(), inPlace.data(), in.size() * sizeof(float)))
          << c.name << " in place, runner " << i;
      std::vector<float> own(in.size(), -1.0f), ownInPlace = in;
      ASSERT_TRUE(
          GaussianBlurFrom(in.data(), own.data(), c.width, c.height, c.sigma, nullptr, runners[i]));
      ASSERT_EQ(0, std::memcmp(alone.data(), own.data(), in.size() * sizeof(float)))
          << c.name << " without a scratch plane, runner " << i;
      GaussianBlurFrom(ownInPlace.data(), ownInPlace.data(), c.width, c.height, c.sigma, nullptr,
                       runners[i]);
      ASSERT_EQ(0, std::memcmp(alone.data(), ownInPlace.data(), in.size() * sizeof(float)))
          << c.name << " in place without a scratch plane, runner " << i;
    }
  }
}

// A sink given to the blur sees every finished value exactly once, equal to what lands in the
// destination, on the calling thread alone (fused through the ring, or as whole passes when the
// ring would be the plane) and on host threads.
struct Taken {
  int32_t width;
  std::vector<float> values;
  std::vector<uint8_t> times;
};

void Take(const void* context, const float* values, int32_t y, int32_t x0, int32_t count) {
  Taken& t = *const_cast<Taken*>(static_cast<const Taken*>(context));
  for (int32_t x = 0; x < count; ++x) {
    const size_t i = static_cast<size_t>(y) * t.width + x0 + x;
    t.values[i] = values[x];
    ++t.times[i];
  }
}

TEST(BoxPassPaths, TheSinkTakesEveryFinishedValueOnce) {
  const BlurCase kSinks[] = {
      {"ring shorter than the plane", 150, 60, 3.0f},
      {"ring as tall as the plane", 70, 12, 9.0f},
      {"one box of radius 1", 90, 20, 0.8f},
      {"strips of rows", 130, 1300, 2.5f},
  };
  for (const BlurCase& c : kSinks) {
    const std::vector<float> in = Pattern(c.width, c.height);
    for (const RowRunner& runner : {SerialRunner(), ThreadedRunner()}) {
      std::vector<float> to(in.size()), scratch(in.size());
      Taken taken{c.width, std::vector<float>(in.size(), -1.0f),
                  std::vector<uint8_t>(in.size(), 0)};
      ASSERT_TRUE(GaussianBlurFrom(in.data(), to.data(), c.width, c.height, c.sigma, scratch.data(),
                                   runner, BlurSink{&Take, &taken}))
          << c.name;
      EXPECT_EQ(taken.times, std::vector<uint8_t>(in.size(), 1)) << c.name;
      EXPECT_EQ(0, std::memcmp(taken.values.data(), to.data(), in.size() * sizeof(float)))
          << c.name;
    }
  }
}

}  // namespace
}  // namespace lustrovia

namespace lustrovia {
namespace {

// A sequence of blurs in the way the bloom uses one: three blurs of plane A summed into an
// accumulator (the middle one too small to blur, so A itself is its term), the last writing
// the sum back into A, then a blur of plane B copied out. Either the last two of A share one
// destination, or all three have none (only their sinks see the values): then on the calling
// thread they run abreast, and the last one's sink writes A's rows while the first two are still
// blurring A further down. On any threads, with strips of rows (a tall plane) or without (a
// short one), the results must be the bytes of the blurs taken one by one on the calling
// thread.
struct SequenceSink {
  enum Mode { kStart, kAdd, kFinish, kCopy } mode;
  int32_t width;
  float* accumulated;
  float* into;
};

void TakeInSequence(const void* context, const float* values, int32_t y, int32_t x0,
                    int32_t count) {
  const SequenceSink& s = *static_cast<const SequenceSink*>(context);
  const size_t start = static_cast<size_t>(y) * s.width + x0;
  for (int32_t x = 0; x < count; ++x) {
    const size_t i = start + x;
    if (s.mode == SequenceSink::kStart) {
      s.accumulated[i] = 0.5f * values[x];
    } else if (s.mode == SequenceSink::kAdd) {
      s.accumulated[i] = s.accumulated[i] + 0.25f * values[x];
    } else if (s.mode == SequenceSink::kFinish) {
      s.into[i] = s.accumulated[i] + 0.125f * values[x];
    } else {
      s.into[i] = values[x];
    }
  }
}

TEST(BoxPassPaths, ASequenceOfBlursGivesEachBlursBytes) {
  const RowRunner runners[] = {SerialRunner(), testsupport::ThreadPoolSuite<2>::Runner(),
                               ThreadedRunner(), RefusingRunner()};
  const BlurCase kPlanes[] = {{"tall: strips of rows", 150, 1400, 0.0f},
                              {"short: one blur at a time", 90, 40, 0.0f}};
  for (const BlurCase& c : kPlanes) {
    const size_t n = static_cast<size_t>(c.width) * c.height;
    const std::vector<float> a = Pattern(c.width, c.height);
    std::vector<float> b = Pattern(c.height, c.width);
    std::reverse(b.begin(), b.end());

    // The blurs one by one.
    std::vector<float> scratch(n), blurred(n), expectedA(n), expectedB(n);
    ASSERT_TRUE(GaussianBlurFrom(a.data(), blurred.data(), c.width, c.height, 2.0f, scratch.data(),
                                 SerialRunner()));
    std::vector<float> acc(n);
    for (size_t i = 0; i < n; ++i) acc[i] = 0.5f * blurred[i];
    for (size_t i = 0; i < n; ++i) acc[i] = acc[i] + 0.25f * a[i];
    ASSERT_TRUE(GaussianBlurFrom(a.data(), blurred.data(), c.width, c.height, 3.5f, scratch.data(),
                                 SerialRunner()));
    for (size_t i = 0; i < n; ++i) expectedA[i] = acc[i] + 0.125f * blurred[i];
    ASSERT_TRUE(GaussianBlurFrom(b.data(), expectedB.data(), c.width, c.height, 1.5f,
                                 scratch.data(), SerialRunner()));

    for (size_t run = 0; run < 4 * std::size(runners); ++run) {
      // Each runner with the caller's scratch plane, then without one; with a shared destination,
      // then with none.
      const size_t r = run % std::size(runners);
      float* const given =
          run % (2 * std::size(runners)) < std::size(runners) ? scratch.data() : nullptr;
      const bool destination = run < 2 * std::size(runners);
      std::vector<float> planeA = a, planeB = b, shared(n, -1.0f), accumulated(n), outB(n, -1.0f);
      float* const to = destination ? shared.data() : nullptr;
      const SequenceSink sinks[4] = {
          {SequenceSink::kStart, c.width, accumulated.data(), nullptr},
          {SequenceSink::kAdd, c.width, accumulated.data(), nullptr},
          {SequenceSink::kFinish, c.width, accumulated.data(), planeA.data()},
          {SequenceSink::kCopy, c.width, nullptr, outB.data()}};
      const BlurStep steps[4] = {
          {planeA.data(), nullptr, 2.0f, BlurSink{&TakeInSequence, &sinks[0]}},
          {planeA.data(), to, 0.1f, BlurSink{&TakeInSequence, &sinks[1]}},
          {planeA.data(), to, 3.5f, BlurSink{&TakeInSequence, &sinks[2]}},
          {planeB.data(), nullptr, 1.5f, BlurSink{&TakeInSequence, &sinks[3]}}};
      GaussianBlursFrom(steps, 4, c.width, c.height, given, runners[r]);
      const std::string where = std::string(c.name) + ", runner " + std::to_string(r) +
                                (given ? "" : ", no scratch plane") +
                                (destination ? ", shared destination" : ", no destination");
      EXPECT_EQ(0, std::memcmp(expectedA.data(), planeA.data(), n * sizeof(float))) << where;
      EXPECT_EQ(0, std::memcmp(expectedB.data(), outB.data(), n * sizeof(float))) << where;
    }
  }
}

// A sequence of blurs each in place, in the way the shape maps blur three of their planes: a
// strip writes its earlier boxes' results for its own rows straight into the plane, and keeps
// only the rows above and below it aside. Blurs of different reach (the widest sets the strips'
// halo), one of them a single box, and blurs of a single box only (no box before the last), on
// a plane tall enough for strips and on one too short: every plane must hold the bytes of its
// blur taken alone on the calling thread.
TEST(BoxPassPaths, ASequenceOfBlursInPlaceGivesEachBlursBytes) {
  const RowRunner runners[] = {SerialRunner(), testsupport::ThreadPoolSuite<2>::Runner(),
                               ThreadedRunner(), RefusingRunner()};
  const BlurCase kPlanes[] = {{"tall: strips of rows", 150, 1400, 0.0f},
                              {"short: one blur at a time", 90, 40, 0.0f}};
  const float kSigmaSets[2][3] = {{1.0f, 0.8f, 6.0f}, {0.8f, 0.8f, 0.8f}};
  for (const auto& kSigmas : kSigmaSets) {
    for (const BlurCase& c : kPlanes) {
      const size_t n = static_cast<size_t>(c.width) * c.height;
      std::vector<float> scratch(n);
      std::vector<float> source[3], expected[3];
      for (int32_t k = 0; k < 3; ++k) {
        source[k] = Pattern(c.width, c.height);
        std::rotate(source[k].begin(), source[k].begin() + 97 * k, source[k].end());
        expected[k].resize(n);
        ASSERT_TRUE(GaussianBlurFrom(source[k].data(), expected[k].data(), c.width, c.height,
                                     kSigmas[k], scratch.data(), SerialRunner()));
      }
      for (size_t run = 0; run < 2 * std::size(runners); ++run) {
        // Each runner with the caller's scratch plane, then without one.
        const size_t r = run % std::size(runners);
        float* const given = run < std::size(runners) ? scratch.data() : nullptr;
        std::vector<float> planes[3] = {source[0], source[1], source[2]};
        BlurStep steps[3];
        for (int32_t k = 0; k < 3; ++k)
          steps[k] = {planes[k].data(), planes[k].data(), kSigmas[k], {}};
        GaussianBlursFrom(steps, 3, c.width, c.height, given, runners[r]);
        for (int32_t k = 0; k < 3; ++k) {
          EXPECT_EQ(0, std::memcmp(expected[k].data(), planes[k].data(), n * sizeof(float)))
              << c.name << ", blur " << k << " of sigma " << kSigmas[k] << ", runner " << r
              << (given ? "" : ", no scratch plane");
        }
      }
    }
  }
}

}  // namespace
}  // namespace lustrovia
