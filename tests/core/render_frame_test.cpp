/*
 * Checks how a host pixel world becomes a premultiplied float image and how a rendered result gets
 * back into a host world, with 8-bit, 16-bit and float channels. Depth maps a pixel type to its
 * entry points, so the typed tests run one body at all three depths, while the plain tests cover
 * rules that differ by depth. Results are compared with slow one-pixel formulas, hand-counted
 * values or a second route to the same output. A frame scans the alpha, derives a margin, imports
 * the box grown by it, renders, and exports to the output's place in the layer.
 */
#include "render/frame/render_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

#include "core_test_support.h"
#include "render/frame/pipeline.h"

namespace lustrovia {
namespace {

using coretest::HostWorld;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One depth's entry points, so that the behaviour common to all three is tested once.
template <class P>
struct Depth;
template <>
struct Depth<PF_Pixel8> {
  // The channel value that stands for 1.0 at this depth. HostPixel multiplies by it and Channel
  // divides by it, so test bodies can speak of 0..1 at any depth.
  static constexpr float kMax = 255.0f;
  static constexpr auto Scan = &ScanAlpha8;
  static constexpr auto Import = &ImportPixels8;
  static constexpr auto Export = &ExportPixels8;
  // The With form takes the renderer as its first argument. Tests pass GlowingRenderer for a
  // styled frame and null for a frame without a style.
  static constexpr auto Frame = &RenderFrame8With;
  static constexpr auto Clear = &ClearOutput8;
};
template <>
struct Depth<PF_Pixel16> {
  // Full scale is 32768 and not 65535, so a half is exactly 16384 and scaling is by a power of
  // two.
  static constexpr float kMax = 32768.0f;
  static constexpr auto Scan = &ScanAlpha16;
  static constexpr auto Import = &ImportPixels16;
  static constexpr auto Export = &ExportPixels16;
  static constexpr auto Frame = &RenderFrame16With;
  static constexpr auto Clear = &ClearOutput16;
};
template <>
struct Depth<PF_PixelFloat> {
  static constexpr float kMax = 1.0f;
  static constexpr auto Scan = &ScanAlphaFloat;
  static constexpr auto Import = &ImportPixelsFloat;
  static constexpr auto Export = &ExportPixelsFloat;
  static constexpr auto Frame = &RenderFrameFloatWith;
  static constexpr auto Clear = &ClearOutputFloat;
};

// A host pixel from nominal 0..1 channel values.
template <class P>
P HostPixel(float a, float r, float g, float b) {
  using C = decltype(P{}.alpha);
  // The casts cut the fraction off instead of rounding: at 8 bits 0.25 is 63.75 and becomes 63,
  // and 0.5 becomes 127, one below the inside threshold of 128. A test that needs an inside pixel
  // at every depth should use a higher alpha, such as 1.
  const float s = Depth<P>::kMax;
  return P{static_cast<C>(a * s), static_cast<C>(r * s), static_cast<C>(g * s),
           static_cast<C>(b * s)};
}

// Channel c of a host pixel in host order (0 alpha, 1 red, 2 green, 3 blue), nominal 0..1.
template <class P>
float Channel(const P& p, int c) {
  const decltype(p.alpha) values[4] = {p.alpha, p.red, p.green, p.blue};
  return static_cast<float>(values[c]) / Depth<P>::kMax;
}

// A style of its own: the shape's straight colour, lit 1.5 times, glowing in its own colour.
// The source is the image it shades into, so it keeps the colour before readying its planes.
void GlowingRenderer(const RenderSettings&, const StyleContext& context, FloatImage& out,
                     GlowPlanes& glow, ShapeOpacity& opacity, const RowRunner& runner) {
  const FloatImage source = *context.source;
  SizeStylePlanes(out, glow, opacity, context.width, context.height, runner);
  for (int32_t y = 0; y < context.height; ++y)
    for (int32_t x = 0; x < context.width; ++x) {
      const float* s = source.At(x, y);
      // The negated comparison skips a NaN alpha along with zero and negative ones. Dividing by
      // any of these below would put NaN, infinite or sign-flipped values into the colour and the
      // glow.
      if (!(s[3] > 0.0f)) continue;
      float* o = out.At(x, y);
      // Dividing by alpha undoes the premultiplication before the gain is applied: a premultiplied
      // 0.4 at alpha 0.5 is 0.8 straight and 1.2 lit. The shaded colour can therefore exceed 1.
      for (int c = 0; c < 3; ++c) o[c] = 1.5f * s[c] / s[3];
      glow.red.At(x, y) = o[0];
      glow.green.At(x, y) = o[1];
      glow.blue.At(x, y) = o[2];
    }
}

template <class P>
class FrameTest : public ::testing::Test {};
using PixelTypes = ::testing::Types<PF_Pixel8, PF_Pixel16, PF_PixelFloat>;
// GoogleTest runs every TYPED_TEST of this suite once per listed type, with the pixel type as
// TypeParam.
TYPED_TEST_SUITE(FrameTest, PixelTypes);

TYPED_TEST(FrameTest, ScanFindsBoxInsideAndTransitions) {
  using P = TypeParam;
  HostWorld<P> world(7, 5);
  world.Fill(P{});
  // A 2 x 2 inside block at (1..2, 1..2) and a faint covered pixel at (5, 3).
  for (int y = 1; y <= 2; ++y)
    for (int x = 1; x <= 2; ++x) world.Set(x, y, HostPixel<P>(1, 1, 1, 1));
  // At a quarter alpha this pixel widens the box to column 5 and row 3 but stays under the inside
  // threshold, so it adds nothing to the inside count or the transitions.
  world.Set(5, 3, HostPixel<P>(0.25f, 0, 0, 0));
  const AlphaScan scan = Depth<P>::Scan(&world.world);
  ASSERT_TRUE(scan.covered);
  EXPECT_EQ(scan.minCol, 1);
  EXPECT_EQ(scan.maxCol, 5);
  EXPECT_EQ(scan.minRow, 1);
  EXPECT_EQ(scan.maxRow, 3);
  EXPECT_EQ(scan.inside, 4.0);
  EXPECT_EQ(scan.transitions, 8.0);  // two edges per block row and two per block column
  // Inside pixels per unit of edge: 4 / (8 x 0.785) x 1.6.
  EXPECT_NEAR(StrokeEstimate(scan), 1.01911f, 1e-5f);
}

TYPED_TEST(FrameTest, UnusableWorldsAreNeverTouched) {
  using P = TypeParam;
  // Each case spoils one property of an otherwise usable world. The world has no row padding, so
  // taking 13 bytes off makes rows too short at every depth: 16 bytes become 3 at 8 bits, 64
  // become 51 at float.
  struct Case {
    const char* name;
    int32_t width, height, rowbytesCut;
    bool nullData;
  };
  const Case cases[] = {{"null data", 4, 3, 0, true},
                        {"zero width", 0, 3, 0, false},
                        {"negative height", 4, -2, 0, false},
                        {"rows shorter than the pixels", 4, 3, 13, false}};
  for (const Case& c : cases) {
    HostWorld<P> world(4, 3, 0);
    world.Fill(HostPixel<P>(1, 1, 1, 1));
    // The bytes are copied before the header is spoiled. The storage itself stays full size, so a
    // write made through the bad header appears as a changed byte.
    const std::vector<unsigned char> before = world.storage;
    world.world.width = c.width;
    world.world.height = c.height;
    world.world.rowbytes -= c.rowbytesCut;
    if (c.nullData) world.world.data = nullptr;
    EXPECT_FALSE(Depth<P>::Scan(&world.world).covered) << c.name;
    FloatImage dest(4, 3);
    Depth<P>::Import(&world.world, 0, 0, dest, 4, 3, 0, 0);
    for (float v : dest.pixels) ASSERT_EQ(v, 0.0f) << c.name;
    Depth<P>::Export(coretest::Disc(4, 2.0f), 4, 4, 0, 0, &world.world, 0, 0);
    Depth<P>::Clear(PF_LRect{0, 0, 0, 0}, &world.world);
    Depth<P>::Frame(nullptr, RenderSettings{}, &world.world, &world.world, 0, 0, nullptr);
    // One comparison covers the export, the clear and the frame above, and the frame was given the
    // same world as input and output.
    EXPECT_EQ(world.storage, before) << c.name;
  }
  // With null worlds there is no storage to compare, so apart from the scan's result these calls
  // pass by returning at all.
  EXPECT_FALSE(Depth<P>::Scan(nullptr).covered);
  FloatImage dest(2, 2);
  Depth<P>::Import(nullptr, 0, 0, dest, 2, 2, 0, 0);
  Depth<P>::Export(dest, 2, 2, 0, 0, nullptr, 0, 0);
  Depth<P>::Clear(PF_LRect{}, nullptr);
  Depth<P>::Frame(nullptr, RenderSettings{}, nullptr, nullptr, 0, 0, nullptr);
}

TYPED_TEST(FrameTest, ImportPlacesPixelsAndKeepsTheRest) {
  using P = TypeParam;
  HostWorld<P> world(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) world.Set(x, y, HostPixel<P>(1, (x + 1) * 0.25f, y * 0.5f, 0));
  FloatImage dest(4, 4);
  // An import of channels in 0..1 cannot produce -9, so a pixel that still holds it was not
  // written.
  for (float& v : dest.pixels) v = -9.0f;
  // Host pixel (i, j) goes to (10 + i - 9, 20 + j - 19) = (i + 1, j + 1): columns 1..3, rows 1..2.
  Depth<P>::Import(&world.world, 10, 20, dest, 4, 4, 9, 19);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // x needs no upper test because the three host columns end at column 3, the last one of the
      // destination.
      const bool lands = x >= 1 && y >= 1 && y <= 2;
      const float* p = dest.At(x, y);
      if (!lands) {
        EXPECT_EQ(p[3], -9.0f) << x << "," << y;
        continue;
      }
      EXPECT_NEAR(p[3], 1.0f, 1e-6f);
      EXPECT_NEAR(p[0], x * 0.25f, 4e-3f) << x << "," << y;  // within an 8-bit step
      EXPECT_NEAR(p[1], (y - 1) * 0.5f, 4e-3f) << x << "," << y;
    }
  // A shift that puts the whole world outside the destination imports nothing.
  FloatImage untouched(2, 2);
  Depth<P>::Import(&world.world, 0, 0, untouched, 2, 2, 1000, -1000);
  for (float v : untouched.pixels) EXPECT_EQ(v, 0.0f);
}

TYPED_TEST(FrameTest, ExportStraightensAndPlacesTheSource) {
  using P = TypeParam;
  FloatImage source(2, 1);
  float* half = source.At(0, 0);  // premultiplied by 0.5
  half[0] = 0.25f;
  half[1] = 0.5f;
  half[2] = 0.0f;
  half[3] = 0.5f;
  float* ghost = source.At(1, 0);  // transparent with stale colour
  // This pixel falls on output (2, 0), where the loop below expects zero in all channels. Colour
  // under zero alpha has to be dropped, not divided by that alpha.
  ghost[0] = ghost[1] = ghost[2] = 0.7f;
  ghost[3] = 0.0f;
  HostWorld<P> world(4, 2);
  // Opaque white makes a missed pixel visible: output pixels with no source behind them must be
  // cleared, not left as they were.
  world.Fill(HostPixel<P>(1, 1, 1, 1));
  // Source at layer (5, 7), world at (4, 7): source pixel (0, 0) is output pixel (1, 0).
  Depth<P>::Export(source, 2, 1, 5, 7, &world.world, 4, 7);
  const P p = world.Get(1, 0);
  EXPECT_NEAR(Channel(p, 0), 0.5f, 3e-3f);  // 8-bit steps of 1/255
  EXPECT_NEAR(Channel(p, 1), 0.5f, 3e-3f);
  EXPECT_NEAR(Channel(p, 2), 1.0f, 3e-3f);
  EXPECT_EQ(Channel(p, 3), 0.0f);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      if (x == 1 && y == 0) continue;
      for (int c = 0; c < 4; ++c) EXPECT_EQ(Channel(world.Get(x, y), c), 0.0f) << x << "," << y;
    }
}

TYPED_TEST(FrameTest, ClearWritesTransparentBlackAndLeavesPadding) {
  using P = TypeParam;
  HostWorld<P> world(5, 3, 8);
  world.Fill(HostPixel<P>(1, 1, 1, 1));
  Depth<P>::Clear(PF_LRect{0, 0, 0, 0}, &world.world);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(Channel(world.Get(x, y), c), 0.0f);
  // The pixels begin one byte into the storage, so at 8 bits the first row takes bytes 1 to 20 and
  // byte 21 is the first of its padding.
  const size_t rowEnd = 1 + 5 * sizeof(P);
  EXPECT_EQ(world.storage[rowEnd], 0xAB);  // the row padding is not the image's
}

// An opaque 5 x 4 white block in a 20 x 16 layer at (100, 50), rendered into a 30 x 24 output
// at (95, 45) without a style: the block comes back black and opaque where it was.
TYPED_TEST(FrameTest, FramePutsTheShapeWhereItWas) {
  using P = TypeParam;
  HostWorld<P> input(20, 16);
  input.Fill(P{});
  for (int y = 4; y <= 7; ++y)
    for (int x = 5; x <= 9; ++x) input.Set(x, y, HostPixel<P>(1, 1, 1, 1));
  RenderSettings settings;
  settings.Bloom = 0.0f;
  settings.BaseMargin = 10;
  settings.InputRect[0] = 100;
  settings.InputRect[1] = 50;
  HostWorld<P> output(30, 24);
  // Starts opaque white so that the black and transparent pixels expected below can only come from
  // the frame routine writing them.
  output.Fill(HostPixel<P>(1, 1, 1, 1));
  Depth<P>::Frame(nullptr, settings, &input.world, &output.world, 95, 45, nullptr);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 30; ++x) {
      // Block columns 5 to 9 lie at layer columns 105 to 109, which are 10 to 14 in an output
      // starting at 95. Rows 4 to 7 lie at 54 to 57, which are 9 to 12 from 45.
      const bool shape = x >= 10 && x <= 14 && y >= 9 && y <= 12;
      const P p = output.Get(x, y);
      ASSERT_EQ(Channel(p, 0), shape ? 1.0f : 0.0f) << x << "," << y;
      for (int c = 1; c < 4; ++c) ASSERT_EQ(Channel(p, c), 0.0f) << x << "," << y;
    }

  // A fully transparent input clears everything.
  input.Fill(P{});
  // The refill matters because the first frame left all but the block clear. Without it, a frame
  // that returned early without clearing would fail on the block alone.
  output.Fill(HostPixel<P>(1, 1, 1, 1));
  Depth<P>::Frame(nullptr, settings, &input.world, &output.world, 95, 45, nullptr);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 30; ++x)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(Channel(output.Get(x, y), c), 0.0f);
}

TYPED_TEST(FrameTest, FrameIsTheSameOnOneAndFifteenThreads) {
  using P = TypeParam;
  HostWorld<P> input(40, 30);
  input.Fill(P{});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      if (std::hypot(x - 20.0f, y - 15.0f) < 9.0f)
        input.Set(x, y, HostPixel<P>(1, 0.8f, 0.6f, 0.2f));
  RenderSettings settings;
  settings.Bloom = 1.0f;
  settings.BloomSize = 40.0f;
  settings.BaseMargin = 30;
  coretest::ExpectSameOnOneAndFifteenThreads(
      [&](const RowRunner& runner) {
        // Each run gets its own output world and returns its raw bytes, so the comparison is exact
        // and leaves no tolerance for results that depend on how rows are shared out among
        // threads.
        HostWorld<P> output(60, 50);
        Depth<P>::Frame(&GlowingRenderer, settings, &input.world, &output.world, -10, -10,
                        runner.suite);
        return output.storage;
      },
      "frame routine");
}

// Rows long enough to cross the conversions' strips of pixels, in worlds whose row bytes are
// odd, checked pixel by pixel against the one-pixel formulas below. Host channel values and
// premultiplied floats are drawn by a fixed hash from tables of edge values: zero, the
// inside threshold's neighbours, full, out of range and, for floats, -0, NaN and infinity.
uint32_t Pick(int32_t x, int32_t y, int32_t c, uint32_t count) {
  // Unsigned arithmetic wraps by definition, so the same coordinates give the same draw on every
  // run. Adding 1 to c keeps the channel's term nonzero for channel 0; without it, channel 0 of
  // pixel (0, 0) would hash to 0 and always take the first table entry.
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(c + 1) * 83492791u;
  // With a table of eight entries the remainder is just the low three bits, so the high bits have
  // to be folded down into them first.
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h % count;
}

template <class P>
struct OnePixel;
template <>
struct OnePixel<PF_Pixel8> {
  // Zero fills three of the eight entries so that transparent pixels turn up often among the drawn
  // ones. 127 and 128 are the two sides of the inside threshold.
  static constexpr A_u_char kValues[] = {0, 0, 0, 1, 127, 128, 200, 255};
  static bool Covered(const PF_Pixel8& p) { return p.alpha != 0; }
  static bool Inside(const PF_Pixel8& p) { return p.alpha >= 128; }
  // Multiplies by a constant instead of dividing by 255 because the import is compared bit for
  // bit, and the two ways can round differently in the last place.
  static float Unit(A_u_char v) { return static_cast<float>(v) * 0.003921569f; }
  static A_u_char Quantise(float v) {
    // NaN fails the first comparison and becomes 0, so the cast below stays within the channel's
    // range. Adding 0.5 before the cast rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<A_u_char>(c * 255.0f + 0.5f);
  }
};
template <>
struct OnePixel<PF_Pixel16> {
  static constexpr A_u_short kValues[] = {0, 0, 0, 1, 16383, 16384, 32768, 40000};
  static bool Covered(const PF_Pixel16& p) { return p.alpha != 0; }
  static bool Inside(const PF_Pixel16& p) { return p.alpha >= 16384; }
  // Unlike Quantise, this does not clamp. A host value of 40000 reads as about 1.2207, so an
  // imported alpha can exceed 1, and it is the export that brings it back to 32768.
  static float Unit(A_u_short v) { return static_cast<float>(v) * (1.0f / 32768.0f); }
  static A_u_short Quantise(float v) {
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<A_u_short>(c * 32768.0f + 0.5f);
  }
};
template <>
struct OnePixel<PF_PixelFloat> {
  static constexpr float kValues[] = {0.0f, 0.0f, -0.0f, 0.4999f, 0.5f, 1.0f, 1.5f, -0.25f,
                                      kNaN, std::numeric_limits<float>::infinity()};
  static bool Covered(const PF_PixelFloat& p) { return p.alpha > 0.0f; }
  static bool Inside(const PF_PixelFloat& p) { return p.alpha >= 0.5f; }
  // ImportedPixel applies this to alpha only and leaves float colour unclamped. Negative values,
  // -0 and NaN become +0, and infinity becomes 1.
  static float Unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
  // There is no upper limit, so colours above 1, infinity included, survive the export. Negative
  // values, -0 and NaN become +0.
  static float Quantise(float v) { return v > 0.0f ? v : 0.0f; }
};

template <class P>
P DrawnPixel(int32_t x, int32_t y) {
  constexpr auto& values = OnePixel<P>::kValues;
  constexpr uint32_t count = std::size(values);
  // The host struct starts with alpha, while the hash channels follow the float image's order of
  // red, green, blue, alpha. That is why channel 3 is drawn first.
  return P{values[Pick(x, y, 3, count)], values[Pick(x, y, 0, count)],
           values[Pick(x, y, 1, count)], values[Pick(x, y, 2, count)]};
}

// The premultiplied floats of one host pixel.
template <class P>
std::array<float, 4> ImportedPixel(const P& p) {
  const float a = OnePixel<P>::Unit(p.alpha);
  if constexpr (std::is_same_v<P, PF_PixelFloat>) {
    // Only the alpha has been clamped: red 2 under alpha 1.7 stays 2. Infinite colour under zero
    // alpha multiplies to NaN, and the bitwise comparison then expects NaN from the import as
    // well.
    return {a * p.red, a * p.green, a * p.blue, a};
  } else {
    return {OnePixel<P>::Unit(p.red) * a, OnePixel<P>::Unit(p.green) * a,
            OnePixel<P>::Unit(p.blue) * a, a};
  }
}

// The host pixel of one premultiplied pixel: alpha clamped to [0, 1] (-0 kept, NaN to 0),
// colour divided by a covered alpha; the float depth keeps its alpha as it is.
template <class P>
P ExportedPixel(const float* p) {
  const float a = p[3] >= 0.0f ? std::min(p[3], 1.0f) : 0.0f;
  float c[3] = {0.0f, 0.0f, 0.0f};
  // An alpha of -0 passed the test above but is not greater than zero, so its colour stays 0 and
  // is never divided by it.
  if (a > 0.0f) {
    for (int k = 0; k < 3; ++k) c[k] = p[k] / a;
  }
  using Q = OnePixel<P>;
  if constexpr (std::is_same_v<P, PF_PixelFloat>) {
    return P{a, Q::Quantise(c[0]), Q::Quantise(c[1]), Q::Quantise(c[2])};
  } else {
    return P{Q::Quantise(a), Q::Quantise(c[0]), Q::Quantise(c[1]), Q::Quantise(c[2])};
  }
}

TYPED_TEST(FrameTest, ScanOfLongRowsCountsEveryPixel) {
  using P = TypeParam;
  struct Case {
    const char* name;
    int32_t width, height, padBytes, clearBefore, clearFrom;
  };
  // clearBefore / clearFrom: columns left transparent, so the box's edges fall inside strips.
  const Case cases[] = {{"odd row bytes, box inside the row", 150, 7, 3, 70, 140},
                        {"exactly one strip", 64, 3, 1, 0, 64},
                        {"covered only in the last strip", 200, 4, 5, 190, 200},
                        {"one column", 1, 9, 2, 0, 1}};
  for (const Case& c : cases) {
    HostWorld<P> world(c.width, c.height, c.padBytes);
    world.Fill(P{});
    // Draws from clearBefore up to but not including clearFrom, which is columns 70 to 139 in the
    // first case. If a strip is 64 pixels, as the second case's name says, the whole first strip
    // there is transparent.
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = c.clearBefore; x < c.clearFrom; ++x) world.Set(x, y, DrawnPixel<P>(x, y));
    AlphaScan expected;
    // Starting the minimums one past the last column and row lets the first covered pixel replace
    // them. With no covered pixel they would stay out of range.
    expected.minCol = c.width;
    expected.minRow = c.height;
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) {
        const P p = world.Get(x, y);
        const bool in = OnePixel<P>::Inside(p);
        if (OnePixel<P>::Covered(p)) {
          expected.minCol = std::min(expected.minCol, x);
          expected.maxCol = std::max(expected.maxCol, x);
          expected.minRow = std::min(expected.minRow, y);
          expected.maxRow = std::max(expected.maxRow, y);
        }
        expected.inside += in ? 1.0 : 0.0;
        // Each pair of neighbours is counted once, from its right or lower pixel. The outer border
        // adds nothing, even where an inside pixel touches it, so a world one column wide has only
        // vertical pairs.
        if (x > 0 && in != OnePixel<P>::Inside(world.Get(x - 1, y))) expected.transitions += 1.0;
        if (y > 0 && in != OnePixel<P>::Inside(world.Get(x, y - 1))) expected.transitions += 1.0;
      }
    const AlphaScan scan = Depth<P>::Scan(&world.world);
    ASSERT_TRUE(scan.covered) << c.name;
    EXPECT_EQ(scan.minCol, expected.minCol) << c.name;
    EXPECT_EQ(scan.maxCol, expected.maxCol) << c.name;
    EXPECT_EQ(scan.minRow, expected.minRow) << c.name;
    EXPECT_EQ(scan.maxRow, expected.maxRow) << c.name;
    // Both counts are sums of ones, which a double holds exactly at this size, so they are
    // compared without a tolerance.
    EXPECT_EQ(scan.inside, expected.inside) << c.name;
    EXPECT_EQ(scan.transitions, expected.transitions) << c.name;
  }
}

TYPED_TEST(FrameTest, LongRowsConvertAsTheirPixelsOneByOne) {
  using P = TypeParam;
  struct Case {
    const char* name;
    int32_t width, height, padBytes, shiftX, shiftY;  // host pixel (i, j) at (i + shiftX, j + shiftY)
  };
  // The image is 170 x 6. The second case starts at column -37 and row -1, so it loses 37 columns
  // and one row; the third spans columns 30 to 228 and loses the 59 from 170 on.
  const Case cases[] = {{"inside the image", 150, 3, 3, 5, 2},
                        {"cut on the left and top", 150, 4, 1, -37, -1},
                        {"cut on the right", 199, 2, 7, 30, 0}};
  const int32_t destW = 170, destH = 6;
  for (const Case& c : cases) {
    HostWorld<P> world(c.width, c.height, c.padBytes);
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) world.Set(x, y, DrawnPixel<P>(x, y));
    FloatImage image(destW, destH);
    // The drawn channels never go below -0.25 and alpha is clamped or nonnegative, so no imported
    // value can be mistaken for this marker.
    for (float& v : image.pixels) v = -9.0f;
    Depth<P>::Import(&world.world, c.shiftX, c.shiftY, image, destW, destH, 0, 0);
    for (int32_t y = 0; y < destH; ++y)
      for (int32_t x = 0; x < destW; ++x) {
        const int32_t i = x - c.shiftX, j = y - c.shiftY;
        const bool lands = i >= 0 && i < c.width && j >= 0 && j < c.height;
        const std::array<float, 4> expected =
            lands ? ImportedPixel(world.Get(i, j)) : std::array<float, 4>{-9, -9, -9, -9};
        // Compares bits, not values: a NaN matches an identical NaN, which == would refuse, and -0
        // counts as different from 0.
        ASSERT_EQ(std::memcmp(image.At(x, y), expected.data(), sizeof(expected)), 0)
            << c.name << " import at " << x << "," << y;
      }

    // The same image back out, the premultiplied values also drawn from the edge values.
    for (int32_t y = 0; y < destH; ++y)
      for (int32_t x = 0; x < destW; ++x)
        for (int k = 0; k < 4; ++k) {
          constexpr auto& values = OnePixel<PF_PixelFloat>::kValues;
          // About one value in three is replaced. Whether to replace is hashed with channel k + 4
          // and the replacement with k, so the two choices use different draws. Markers of -9 left
          // in an alpha serve as negative alpha, which exports as transparent.
          if (Pick(x, y, k + 4, 3) == 0) image.At(x, y)[k] = values[Pick(x, y, k, std::size(values))];
        }
    Depth<P>::Export(image, destW, destH, 0, 0, &world.world, c.shiftX, c.shiftY);
    for (int32_t j = 0; j < c.height; ++j)
      for (int32_t i = 0; i < c.width; ++i) {
        const int32_t x = i + c.shiftX, y = j + c.shiftY;
        const bool reads = x >= 0 && x < destW && y >= 0 && y < destH;
        // A world pixel with no image pixel behind it must come out as all zeros. The world still
        // holds the values drawn for the import, so a pixel that was skipped would be noticed
        // unless it was drawn as zeros.
        const P expected = reads ? ExportedPixel<P>(image.At(x, y)) : P{};
        const P p = world.Get(i, j);
        ASSERT_EQ(std::memcmp(&p, &expected, sizeof(P)), 0)
            << c.name << " export at " << i << "," << j;
      }
  }
}

TEST(Scan, InsideThresholdsPerDepth) {
  struct Case {
    const char* name;
    // A double lets one struct carry the integer codes of two depths as well as float values and
    // NaN. It is cast to the channel type only when the pixel is set.
    double alpha;
    bool covered, inside;
  };
  // Inside means at least half of full scale: 128 of 255 is about 0.502 and 127 about 0.498. At 16
  // bits 16384 is exactly half and still counts as inside.
  const Case cases8[] = {{"128", 128, true, true},
                         {"127", 127, true, false},
                         {"1", 1, true, false},
                         {"0", 0, false, false}};
  for (const Case& c : cases8) {
    HostWorld<PF_Pixel8> w(1, 1);
    w.Set(0, 0, PF_Pixel8{static_cast<A_u_char>(c.alpha), 0, 0, 0});
    const AlphaScan s = ScanAlpha8(&w.world);
    EXPECT_EQ(s.covered, c.covered) << "8-bit " << c.name;
    EXPECT_EQ(s.inside, c.inside ? 1.0 : 0.0) << "8-bit " << c.name;
  }
  const Case cases16[] = {{"16384", 16384, true, true},
                          {"16383", 16383, true, false},
                          {"32768", 32768, true, true},
                          {"0", 0, false, false}};
  for (const Case& c : cases16) {
    HostWorld<PF_Pixel16> w(1, 1);
    w.Set(0, 0, PF_Pixel16{static_cast<A_u_short>(c.alpha), 0, 0, 0});
    const AlphaScan s = ScanAlpha16(&w.world);
    EXPECT_EQ(s.covered, c.covered) << "16-bit " << c.name;
    EXPECT_EQ(s.inside, c.inside ? 1.0 : 0.0) << "16-bit " << c.name;
  }
  // The tiny alpha shows that any positive value is coverage at the float depth, however small,
  // while a negative or NaN alpha is neither covered nor inside.
  const Case casesFloat[] = {{"0.5", 0.5, true, true},       {"0.4999", 0.4999, true, false},
                             {"tiny", 1e-6, true, false},    {"0", 0, false, false},
                             {"negative", -1, false, false}, {"NaN", kNaN, false, false}};
  for (const Case& c : casesFloat) {
    HostWorld<PF_PixelFloat> w(1, 1);
    w.Set(0, 0, PF_PixelFloat{static_cast<float>(c.alpha), 0, 0, 0});
    const AlphaScan s = ScanAlphaFloat(&w.world);
    EXPECT_EQ(s.covered, c.covered) << "float " << c.name;
    EXPECT_EQ(s.inside, c.inside ? 1.0 : 0.0) << "float " << c.name;
  }
}

TEST(Conversion, EightBitRoundTrip) {
  for (int a : {0, 1, 64, 128, 255}) {
    for (int c : {0, 3, 77, 200, 255}) {
      HostWorld<PF_Pixel8> in(1, 1), out(1, 1);
      in.Set(0, 0, PF_Pixel8{static_cast<A_u_char>(a), static_cast<A_u_char>(c), 0, 255});
      FloatImage image(1, 1);
      ImportPixels8(&in.world, 0, 0, image, 1, 1, 0, 0);
      ExportPixels8(image, 1, 1, 0, 0, &out.world, 0, 0);
      const PF_Pixel8 p = out.Get(0, 0);
      EXPECT_EQ(p.alpha, a);
      // The import multiplies colour by alpha, so at alpha 0 nothing of the colour is left for the
      // export to restore, and even the full blue comes back as 0.
      if (a == 0) {
        EXPECT_EQ(p.red, 0);
        EXPECT_EQ(p.blue, 0);
      } else {
        // Red is multiplied by alpha and divided by it again in float, so it is allowed to be one
        // step off. Alpha and full blue have to return exactly.
        EXPECT_NEAR(p.red, c, 1) << a << " " << c;
        EXPECT_EQ(p.blue, 255) << a;
      }
    }
  }
}

TEST(Conversion, EightBitClampsAndRoundsOnTheWayOut) {
  struct Case {
    const char* name;
    float premultiplied[4];  // R, G, B, A
    PF_Pixel8 expected;      // alpha, red, green, blue
  };
  // At alpha 0.5 the first case has straight colours 3, -0.4 and 0.5, stored as 255, 0 and 128. In
  // the second, alpha is cut to 1 before the division, so red stays 0.5 and becomes 128; divided
  // by 1.25 it would be 0.4 and become 102. In the last, 1/510 is half a step and rounds up to 1.
  const Case cases[] = {
      {"straight colour above 1 and below 0", {1.5f, -0.2f, 0.25f, 0.5f}, {128, 255, 0, 128}},
      {"alpha above 1 is 1", {0.5f, 2.0f, 0.0f, 1.25f}, {255, 128, 255, 0}},
      {"negative alpha is transparent", {0.5f, 0.5f, 0.5f, -1.0f}, {0, 0, 0, 0}},
      {"half a step rounds up", {1.0f / 510.0f, 0.0f, 0.0f, 1.0f}, {255, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    FloatImage image(1, 1);
    for (int k = 0; k < 4; ++k) image.At(0, 0)[k] = c.premultiplied[k];
    HostWorld<PF_Pixel8> out(1, 1);
    ExportPixels8(image, 1, 1, 0, 0, &out.world, 0, 0);
    const PF_Pixel8 p = out.Get(0, 0);
    EXPECT_EQ(p.alpha, c.expected.alpha) << c.name;
    EXPECT_EQ(p.red, c.expected.red) << c.name;
    EXPECT_EQ(p.green, c.expected.green) << c.name;
    EXPECT_EQ(p.blue, c.expected.blue) << c.name;
  }
}

TEST(Conversion, SixteenBitRoundTripAndRange) {
  HostWorld<PF_Pixel16> in(3, 1), out(3, 1);
  in.Set(0, 0, PF_Pixel16{32768, 32768, 16384, 0});
  // Half alpha and a power-of-two scale keep each step exact in float: green 1 is 2^-15,
  // premultiplied 2^-16, and divides back to 1. For the same reason 12345 is expected back without
  // a tolerance.
  in.Set(1, 0, PF_Pixel16{16384, 32768, 1, 12345});
  in.Set(2, 0, PF_Pixel16{0, 32768, 32768, 32768});
  FloatImage image(3, 1);
  ImportPixels16(&in.world, 0, 0, image, 3, 1, 0, 0);
  EXPECT_EQ(image.At(0, 0)[3], 1.0f);
  EXPECT_EQ(image.At(1, 0)[0], 0.5f);
  ExportPixels16(image, 3, 1, 0, 0, &out.world, 0, 0);
  const PF_Pixel16 full = out.Get(0, 0), halfPixel = out.Get(1, 0), clear = out.Get(2, 0);
  EXPECT_EQ(full.alpha, 32768);
  EXPECT_EQ(full.red, 32768);
  EXPECT_EQ(full.green, 16384);
  EXPECT_EQ(full.blue, 0);
  EXPECT_EQ(halfPixel.alpha, 16384);
  EXPECT_EQ(halfPixel.red, 32768);
  EXPECT_EQ(halfPixel.green, 1);
  EXPECT_EQ(halfPixel.blue, 12345);
  EXPECT_EQ(clear.alpha, 0);
  EXPECT_EQ(clear.red, 0);

  // Out of range on the way out: clamped to 0 .. 32768.
  FloatImage wild(1, 1);
  float* p = wild.At(0, 0);
  p[0] = 3.0f;   // straight colour 6
  p[1] = -1.0f;  // negative
  p[2] = kNaN;
  p[3] = 0.5f;
  // Dividing by alpha 0.5 makes these colours 6, -2 and NaN. They have to be brought into range
  // before the conversion to an integer, because C++ leaves the cast of an out-of-range or NaN
  // float undefined.
  ExportPixels16(wild, 1, 1, 0, 0, &out.world, 0, 0);
  const PF_Pixel16 w = out.Get(0, 0);
  EXPECT_EQ(w.alpha, 16384);
  EXPECT_EQ(w.red, 32768);
  EXPECT_EQ(w.green, 0);
  EXPECT_EQ(w.blue, 0);
}

TEST(Conversion, FloatKeepsHighlightsAndClampsAlpha) {
  HostWorld<PF_PixelFloat> in(4, 1), out(4, 1);
  // Alpha 1.7 is read as 1, so the colours of this pixel pass through unscaled and the red
  // highlight of 2 survives both directions.
  in.Set(0, 0, PF_PixelFloat{1.7f, 2.0f, 0.5f, -0.25f});
  in.Set(1, 0, PF_PixelFloat{kNaN, 1.0f, 1.0f, 1.0f});
  in.Set(2, 0, PF_PixelFloat{-0.5f, 1.0f, 1.0f, 1.0f});
  in.Set(3, 0, PF_PixelFloat{0.25f, 0.8f, 4.0f, 1.0f});
  FloatImage image(4, 1);
  ImportPixelsFloat(&in.world, 0, 0, image, 4, 1, 0, 0);
  EXPECT_EQ(image.At(0, 0)[3], 1.0f);
  EXPECT_EQ(image.At(0, 0)[0], 2.0f);
  EXPECT_EQ(image.At(1, 0)[3], 0.0f);
  EXPECT_EQ(image.At(1, 0)[0], 0.0f);
  EXPECT_EQ(image.At(2, 0)[3], 0.0f);
  // Green 4 at alpha 0.25 is 1 when premultiplied, and the export divides by 0.25 to get 4 back.
  EXPECT_EQ(image.At(3, 0)[1], 1.0f);
  ExportPixelsFloat(image, 4, 1, 0, 0, &out.world, 0, 0);
  const PF_PixelFloat bright = out.Get(0, 0);
  EXPECT_EQ(bright.alpha, 1.0f);
  EXPECT_EQ(bright.red, 2.0f);  // above 1 is kept
  EXPECT_EQ(bright.green, 0.5f);
  EXPECT_EQ(bright.blue, 0.0f);  // negative is clamped
  const PF_PixelFloat none = out.Get(1, 0);
  EXPECT_EQ(none.alpha, 0.0f);
  EXPECT_EQ(none.red, 0.0f);
  const PF_PixelFloat quarter = out.Get(3, 0);
  EXPECT_FLOAT_EQ(quarter.alpha, 0.25f);
  EXPECT_FLOAT_EQ(quarter.green, 4.0f);

  // Premultiplied alpha above 1 is clamped before the colour is straightened.
  FloatImage heavy(1, 1);
  float* p = heavy.At(0, 0);
  p[0] = 3.0f;
  p[3] = 1.5f;
  // Alpha 1.5 becomes 1 first, so red is 3 / 1 = 3. Dividing by the unclamped alpha would give 2.
  ExportPixelsFloat(heavy, 1, 1, 0, 0, &out.world, 0, 0);
  EXPECT_EQ(out.Get(0, 0).alpha, 1.0f);
  EXPECT_EQ(out.Get(0, 0).red, 3.0f);
}

// Where the frame routine's working image (its result, without margins) lies in the layer.
struct ResultRect {
  int32_t left, top, width, height;
};

template <class P>
ResultRect ResultRectOf(const RenderSettings& settings, const HostWorld<P>& input) {
  // The input must have at least one covered pixel, because an empty scan gives no box to grow.
  const AlphaScan scan = Depth<P>::Scan(&input.world);
  // The margin has to be the one the frame routine uses for the same input. With a different one
  // the two results would start at different corners, and the cases built on this rectangle would
  // no longer meet the edges they name.
  const int32_t m = WorkingMargin(settings, StrokeEstimate(scan));
  // The box's ends are inclusive, hence the + 1: covered columns 10 to 289 give a width of 280 +
  // 2m. Adding the input's corner turns world columns and rows into layer ones.
  return ResultRect{settings.InputRect[0] + scan.minCol - m, settings.InputRect[1] + scan.minRow - m,
                    scan.maxCol - scan.minCol + 1 + 2 * m, scan.maxRow - scan.minRow + 1 + 2 * m};
}

// The frame as a whole image first: the working image cut and imported, the pipeline's result
// made in full, then converted into the output world.
template <class P>
void FrameThroughTheWholeResult(const RenderSettings& settings, const HostWorld<P>& input,
                                HostWorld<P>& output, int32_t outputLeft, int32_t outputTop) {
  const ResultRect r = ResultRectOf(settings, input);
  FloatImage working(r.width, r.height);
  // Both corners are in layer coordinates, and their difference places the input. The margin
  // around the box can reach beyond the input world, where there is nothing to import.
  Depth<P>::Import(&input.world, settings.InputRect[0], settings.InputRect[1], working, r.width,
                   r.height, r.left, r.top);
  const FrameGeometry geometry = MakeFrameGeometry(settings, static_cast<float>(r.left),
                                                   static_cast<float>(r.top));
  FloatImage result;
  RenderPipelineWith(&GlowingRenderer, settings, geometry, std::move(working), r.width, r.height,
                     result, coretest::SerialRunner(), OutputMargins{});
  Depth<P>::Export(result, r.width, r.height, r.left, r.top, &output.world, outputLeft, outputTop);
}

// The composite hands each row to the output world in runs as it makes them. Output worlds
// placed every way around the result, which is wider than one run, get the bytes the whole
// result converted afterwards gives them: the rows and columns beside the result cleared,
// worlds that cut the result (inside a run, on a run's end) written only where they reach it,
// the row padding untouched.
TYPED_TEST(FrameTest, RowsHandedStraightToTheWorldMatchTheWholeResultConverted) {
  using P = TypeParam;
  HostWorld<P> input(300, 14);
  input.Fill(P{});
  // Row 3 lacks every seventh column, which gives a broken upper edge, while rows 4 to 10 are
  // complete. The box is still columns 10 to 289 and rows 3 to 10. Red changes along x and blue
  // along y, so pixels written to the wrong place tend to change bytes.
  for (int32_t y = 3; y <= 10; ++y)
    for (int32_t x = 10; x <= 289; ++x)
      if (y > 3 || x % 7 != 0) input.Set(x, y, HostPixel<P>(1, x / 300.0f, 0.5f, (y - 3) / 8.0f));
  RenderSettings settings;
  settings.Bloom = 1.0f;
  settings.BloomSize = 40.0f;
  settings.BaseMargin = 6;
  settings.InputRect[0] = 100;
  settings.InputRect[1] = 50;
  const ResultRect r = ResultRectOf(settings, input);
  ASSERT_GT(r.width, kCompositeRun + 16);  // a row in two runs, the second one long
  struct Case {
    const char* name;
    int32_t left, top, width, height;  // the output world, from the result's corner
  };
  // The larger world overhangs the result by 5 columns on the left, 6 on the right, 3 rows above
  // and 4 below. The last two worlds do not meet the result at all and must come out fully
  // cleared.
  const Case cases[] = {
      {"the result itself", 0, 0, r.width, r.height},
      {"larger on every side", -5, -3, r.width + 11, r.height + 7},
      {"cut on the left and top inside the first run", 37, 2, r.width - 37, r.height - 2},
      {"ending on the first run's end", 0, 0, kCompositeRun, r.height - 4},
      {"starting on the second run", kCompositeRun, 0, r.width - kCompositeRun + 9, r.height},
      {"narrower and shorter, inside the second run", kCompositeRun + 4, 5, 20, 3},
      {"the result's last column", r.width - 1, 0, 1, r.height},
      {"beside the result", r.width + 3, 0, 10, r.height},
      {"above the result", 0, -20, r.width, 10},
  };
  for (const Case& c : cases) {
    HostWorld<P> expected(c.width, c.height, 5);
    HostWorld<P> output(c.width, c.height, 5);
    // Both worlds start from the same fill, so a pixel or padding byte that one route writes and
    // the other leaves alone shows up when the whole storage is compared.
    expected.Fill(HostPixel<P>(1, 1, 1, 1));
    output.Fill(HostPixel<P>(1, 1, 1, 1));
    FrameThroughTheWholeResult(settings, input, expected, r.left + c.left, r.top + c.top);
    Depth<P>::Frame(&GlowingRenderer, settings, &input.world, &output.world, r.left + c.left,
                    r.top + c.top, nullptr);
    // Both worlds have the same dimensions and padding, so the second range is as long as the
    // first, which this form of std::mismatch needs. The reported position is a byte index into
    // the storage, padding included.
    const auto differs =
        std::mismatch(output.storage.begin(), output.storage.end(), expected.storage.begin());
    EXPECT_TRUE(differs.first == output.storage.end())
        << c.name << ": byte " << (differs.first - output.storage.begin()) << " differs";
  }
}

TEST(WorkingMargin, BloomReachCappedByTheBaseMargin) {
  RenderSettings settings;
  settings.Bloom = 0.0f;
  settings.BaseMargin = 50;
  EXPECT_EQ(WorkingMargin(settings, 7.0f), 6);  // no bloom: reach 4, plus 2
  settings.BaseMargin = 1;
  // The reach of 4 is now cut to the base margin of 1, but the 2 extra pixels are still added in
  // full.
  EXPECT_EQ(WorkingMargin(settings, 7.0f), 3);
  settings.Bloom = 1.0f;
  settings.BloomSize = 40.0f;
  // A base margin this large lifts the cap, so the bloom's own reach decides the result and the
  // margin can grow with the stroke estimate.
  settings.BaseMargin = 1000;
  EXPECT_EQ(WorkingMargin(settings, 10.0f), BloomMargin(settings, 10.0f) + 2);
  EXPECT_GT(WorkingMargin(settings, 10.0f), WorkingMargin(settings, 2.0f));
}

TEST(Frame, SinglePixelLandsAtTheMarginInItsWorkingImage) {
  HostWorld<PF_Pixel8> input(9, 9);
  input.Fill(PF_Pixel8{});
  input.Set(6, 2, PF_Pixel8{255, 255, 255, 255});
  RenderSettings settings;
  settings.Bloom = 0.0f;
  settings.BaseMargin = 3;
  const AlphaScan scan = ScanAlpha8(&input.world);
  ASSERT_TRUE(scan.covered);
  const int32_t m = WorkingMargin(settings, StrokeEstimate(scan));
  // Without bloom the reach of 4 is cut to the base margin of 3, and 2 is added.
  EXPECT_EQ(m, 5);
  // The working image of (1 + 2m)^2 pixels holds the pixel at (m, m).
  const int32_t size = 1 + 2 * m;
  FloatImage working(size, size);
  // The working image starts at (6 - 5, 2 - 5) = (1, -3), so its first three rows lie above the
  // input and stay empty. The pixel lands at (6 - 1, 2 + 3) = (5, 5).
  ImportPixels8(&input.world, 0, 0, working, size, size, scan.minCol - m, scan.minRow - m);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) EXPECT_EQ(working.At(x, y)[3] > 0.0f, x == m && y == m);
}

TEST(Frame, GeometryFollowsTheWorkingOrigin) {
  RenderSettings settings;
  settings.TimeSeconds = 1.25;
  settings.Downsample = 0.5f;
  settings.VanishingPointCentred = false;
  settings.VanishingPoint[0] = 40.0f;
  settings.VanishingPoint[1] = 30.0f;
  FrameGeometry g = MakeFrameGeometry(settings, 10.0f, -5.0f);
  EXPECT_EQ(g.time, 1.25);
  EXPECT_EQ(g.resolutionScale, 0.5f);
  EXPECT_EQ(g.originX, 10.0f);
  EXPECT_EQ(g.originY, -5.0f);
  EXPECT_EQ(g.vanishingPointCentred, 1);  // 3D off: the point plays no part
  EXPECT_EQ(g.vanishingPointX, 0.0f);
  settings.ThreeD = true;
  g = MakeFrameGeometry(settings, 10.0f, -5.0f);
  EXPECT_EQ(g.vanishingPointCentred, 0);
  // The point is set in layer coordinates and comes back relative to the working origin: 40 - 10 =
  // 30 across and 30 - (-5) = 35 down.
  EXPECT_EQ(g.vanishingPointX, 30.0f);
  EXPECT_EQ(g.vanishingPointY, 35.0f);
}

}  // namespace
}  // namespace lustrovia
