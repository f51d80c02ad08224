// The vector composite row against the scalar reference, over rows like the renderers' output:
// shape colour with highlights above white, soft and hard edges, glow from none to bright.
#include "render/core/composite_row.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "render/core/vector_math.h"

namespace lustrovia {
namespace {

// A row's inputs, and its output buffer with one pixel of guard past the row's end.
struct RowInputs {
  std::vector<float> colour, source, opacity, red, green, blue;
  int32_t width;

  explicit RowInputs(int32_t w)
      : colour(4 * (w + 1), -7.0f),
        source(4 * w),
        opacity(w),
        red(w),
        green(w),
        blue(w),
        width(w) {}
  CompositeRowPixels Pixels(std::vector<float>& out) const {
    return {out.data(),   source.data(), opacity.data(), red.data(),
            green.data(), blue.data(),   width};
  }
};

// Random pixels drawn around the values where the composite's branches change: colour from
// below zero to well above white (the shoulder's knee at 0.6, the sRGB toe at 0.0031308), alpha
// zero, partial or whole, glow none, faint (around the 1e-5 cut) or bright.
RowInputs RandomRow(int32_t width, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto pick = [&](std::initializer_list<float> choices) {
    return *(choices.begin() + static_cast<size_t>(unit(random) * choices.size()) % choices.size());
  };
  RowInputs row(width);
  for (int32_t x = 0; x < width; ++x) {
    for (int c = 0; c < 3; ++c) {
      const float kind = pick({0.0f, 1.0f, 2.0f, 3.0f});
      row.colour[4 * x + c] = kind == 0.0f   ? 3.5f * unit(random) - 0.2f
                              : kind == 1.0f ? 0.6f + 1e-3f * (unit(random) - 0.5f)
                              : kind == 2.0f ? 0.006f * unit(random)
                                             : 16.0f * unit(random);
    }
    row.source[4 * x + 3] = pick({0.0f, 1.0f, unit(random), unit(random) * 1e-3f});
    row.opacity[x] = pick({1.0f, unit(random)});
    const float glowScale = pick({0.0f, 3e-6f, 1.0f, 4.0f});
    row.red[x] = glowScale * unit(random);
    row.green[x] = glowScale * unit(random);
    row.blue[x] = glowScale * unit(random);
  }
  return row;
}

TEST(CompositeRow, VectorRowWithinItsBoundOfTheScalarReference) {
  if (!kVectorMath) GTEST_SKIP() << "scalar reference build: nothing to compare";
  double worst = 0.0;
  // Widths below, at and past a vector's eight pixels, so whole and partial vectors are taken.
  for (int32_t width : {1, 7, 8, 9, 203, 1920}) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      const RowInputs row = RandomRow(width, seed * 977u + static_cast<uint32_t>(width));
      std::vector<float> reference = row.colour, vector = row.colour;
      CompositeRowScalar(row.Pixels(reference));
      CompositeRowVector(row.Pixels(vector));
      for (size_t i = 0; i < reference.size(); ++i) {
        const double d = std::fabs(static_cast<double>(vector[i]) - reference[i]);
        // The bound propagated from the vector maths' 1e-6 (composite_row.h).
        ASSERT_LE(d, kCompositeVectorBound)
            << "width " << width << " seed " << seed << " value " << i << ": " << vector[i]
            << " against " << reference[i];
        worst = std::max(worst, d);
      }
      // The guard pixel past the row stays as it was.
      for (int c = 0; c < 4; ++c) ASSERT_EQ(vector[4 * width + c], -7.0f) << width;
      // In place: the colour image carries the shape's alpha itself.
      std::vector<float> inPlace = row.colour;
      for (int32_t x = 0; x < width; ++x) inPlace[4 * x + 3] = row.source[4 * x + 3];
      CompositeRowPixels pixels = row.Pixels(inPlace);
      pixels.source = inPlace.data();
      CompositeRowVector(pixels);
      EXPECT_EQ(inPlace, vector) << "width " << width << " seed " << seed;
    }
  }
  std::printf("largest difference from the scalar row: %.3g premultiplied\n", worst);
}

// With the shape colour read from a row of its own, out is only written: it ends with the bytes
// the composite in place leaves, whatever it held, and the guard pixel past it is not touched.
TEST(CompositeRow, ColourFromItsOwnRowGivesTheInPlaceBytes) {
  struct Row {
    const char* name;
    void (*composite)(const CompositeRowPixels&);
  };
  std::vector<Row> rows = {{"scalar", &CompositeRowScalar}};
  if (kVectorMath) rows.push_back({"vector", &CompositeRowVector});
  for (const Row& r : rows) {
    for (int32_t width : {1, 7, 9, 203}) {
      const RowInputs row = RandomRow(width, 31u * static_cast<uint32_t>(width));
      std::vector<float> inPlace = row.colour;
      r.composite(row.Pixels(inPlace));
      std::vector<float> out(row.colour.size(), -7.0f);
      CompositeRowPixels pixels = row.Pixels(out);
      pixels.colour = row.colour.data();
      r.composite(pixels);
      EXPECT_EQ(out, inPlace) << r.name << " row, width " << width;
    }
  }
}

}  // namespace
}  // namespace lustrovia
