// Shared fixtures of the render-core tests: a host iterate suite on real threads, host worlds
// with padded rows, and small deterministic shapes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host_interface/ae_suites.h"
#include "render/core/float_image.h"
#include "render/core/parallel_rows.h"
#include "support/seeded_random.h"
#include "support/thread_pool.h"

namespace lustrovia::coretest {

using testsupport::SerialRunner;

using testsupport::Lcg;
inline RowRunner ThreadedRunner() { return testsupport::ThreadPoolSuite<15>::Runner(); }

// Runs stage once on the calling thread and once on 15 threads; the bytes must agree.
// stage(runner) returns a std::vector of its output.
template <class Stage>
void ExpectSameOnOneAndFifteenThreads(Stage stage, const char* name) {
  const auto serial = stage(SerialRunner());
  const auto threaded = stage(ThreadedRunner());
  ASSERT_EQ(serial.size(), threaded.size()) << name;
  ASSERT_GT(serial.size(), 0u) << name;
  EXPECT_EQ(0, std::memcmp(serial.data(), threaded.data(), serial.size() * sizeof(serial[0])))
      << name << " differs between 1 and 15 threads";
}

// A host world of any pixel type whose rows are padded beyond width x pixel size.
template <class Pixel>
struct HostWorld {
  std::vector<unsigned char> storage;
  PF_EffectWorld world{};
  HostWorld(int32_t width, int32_t height, int32_t padBytes = 12) {
    const int32_t rowbytes = width * static_cast<int32_t>(sizeof(Pixel)) + padBytes;
    storage.assign(static_cast<size_t>(rowbytes) * height + 1, 0xAB);
    world.data = storage.data() + 1;  // deliberately unaligned rows
    world.rowbytes = rowbytes;
    world.width = width;
    world.height = height;
  }
  Pixel Get(int32_t x, int32_t y) const {
    Pixel p;
    std::memcpy(&p,
                storage.data() + 1 + static_cast<size_t>(y) * world.rowbytes + x * sizeof(Pixel),
                sizeof(Pixel));
    return p;
  }
  void Set(int32_t x, int32_t y, const Pixel& p) {
    std::memcpy(storage.data() + 1 + static_cast<size_t>(y) * world.rowbytes + x * sizeof(Pixel),
                &p, sizeof(Pixel));
  }
  void Fill(const Pixel& p) {
    for (int32_t y = 0; y < world.height; ++y)
      for (int32_t x = 0; x < world.width; ++x) Set(x, y, p);
  }
};

// A premultiplied image with straight colour (r, g, b) where inside(x + 0.5, y + 0.5) holds.
template <class Inside>
FloatImage ShapeImage(int32_t width, int32_t height, Inside inside, float r = 1.0f, float g = 1.0f,
                      float b = 1.0f) {
  FloatImage image(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (inside(x + 0.5f, y + 0.5f)) {
        float* p = image.At(x, y);
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 1.0f;
      }
    }
  }
  return image;
}

inline FloatImage Disc(int32_t size, float radius, float r = 1.0f, float g = 1.0f, float b = 1.0f) {
  const float c = size * 0.5f;
  return ShapeImage(
      size, size, [=](float x, float y) { return std::hypot(x - c, y - c) <= radius; }, r, g, b);
}

inline FloatImage Ring(int32_t size, float inner, float outer) {
  const float c = size * 0.5f;
  return ShapeImage(size, size, [=](float x, float y) {
    const float d = std::hypot(x - c, y - c);
    return d <= outer && d >= inner;
  });
}

}  // namespace lustrovia::coretest
