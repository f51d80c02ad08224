// Smart pre-render: margins, the input checkouts and the rectangles reported to the host.
#include <gtest/gtest.h>

#include <limits>

#include "setup_fixture.h"

namespace lustrovia::setup_test {
namespace {

// Both margins round the reach up and add 4 pixels. At full size the bloom reach fits a quarter of
// the short side times 2.390256: 270 x 2.390256 = 645.4, so 646 + 4 = 650. At 2 pixels that
// quarter would be 0.5, so 8 x ds takes its place: 8 x 2.390256 = 19.1, so 20 + 4 = 24. The bloom
// reach is capped at 1200 x ds, which gives 1204 and 604.
TEST(Margins, BloomAndExtrusionReach) {
  struct Case {
    const char* name;
    float bloom;
    bool threeD;
    float depth;
    float ds, minSide, h;
    int32_t base, threeDMargin;
  };
  // The extrusion margin is 0 with 3D off, otherwise depth x 0.03 x height rounded up, plus 4.
  // Depth 8 at 1080 rows gives 259.2, so 260 + 4 = 264; depth 60 gives 1944 + 4 = 1948. Depth 0 or
  // below leaves just the 4.
  const Case cases[] = {
      {"full resolution 1920 x 1080", 1.02f, false, 8.0f, 1.0f, 1080.0f, 1080.0f, 650, 0},
      {"half resolution", 1.02f, false, 8.0f, 0.5f, 540.0f, 540.0f, 327, 0},
      {"no bloom", 0.0f, true, 8.0f, 1.0f, 1080.0f, 1080.0f, 4, 264},
      {"bloom at 408 % is capped", 4.08f, true, 60.0f, 1.0f, 1080.0f, 1080.0f, 1204, 1948},
      {"the cap follows the resolution", 4.08f, false, 8.0f, 0.5f, 540.0f, 540.0f, 604, 0},
      {"tiny layer: spread at least 8 x ds", 1.02f, true, 0.0f, 1.0f, 2.0f, 2.0f, 24, 4},
      {"negative depth counts as none", 1.02f, true, -5.0f, 1.0f, 1080.0f, 1080.0f, 650, 4},
  };
  for (const Case& c : cases) {
    // Each case starts from fresh defaults, so no setting carries over from the one before.
    RenderSettings s = MetalDefaults();
    s.Bloom = c.bloom;
    s.ThreeD = c.threeD;
    s.Depth = c.depth;
    EXPECT_EQ(BaseMarginFor(s, c.ds, c.minSide), c.base) << c.name;
    EXPECT_EQ(ThreeDMarginFor(s, c.h), c.threeDMargin) << c.name;
  }
}

// An estimate of 10 reaches 23.9 pixels, so 24 + 4 = 28. Estimates below 1 count as 1, which is
// why 0.2 and 1.0 both give 3 + 4 = 7. Bloom at zero or below has no reach and leaves the 4
// pixels.
TEST(Margins, BloomMarginOfAStrokeEstimate) {
  struct Case {
    float bloom, estimate;
    int32_t margin;
  };
  // (1.02 x 40 x 0.01782 + 40 x 0.04158) = 2.390256 pixels of reach per unit of estimate.
  for (const Case& c : {Case{0.0f, 10.0f, 4}, Case{-1.0f, 10.0f, 4}, Case{1.02f, 10.0f, 28},
                        Case{1.02f, 0.2f, 7}, Case{1.02f, 1.0f, 7}, Case{1.02f, 100.0f, 244}}) {
    RenderSettings s = MetalDefaults();
    s.Bloom = c.bloom;
    EXPECT_EQ(BloomMargin(s, c.estimate), c.margin) << c.bloom << " " << c.estimate;
  }
}

// Converting a float beyond the range of int32_t is undefined in C++, so huge values have to be
// limited before they become a margin. Base margins hit the usual cap of 1204; for the other two
// the test asks for a positive result, since a wrapped conversion would typically show up as a
// negative one.
TEST(Margins, DamagedSettingsNeverOverflow) {
  RenderSettings s = MetalDefaults();
  s.Bloom = 1e30f;
  EXPECT_EQ(BaseMarginFor(s, 1.0f, 1080.0f), 1204);
  EXPECT_GT(BloomMargin(s, 1e30f), 0);
  s.ThreeD = true;
  s.Depth = 1e30f;
  EXPECT_GT(ThreeDMarginFor(s, 1e30f), 0);
  // Comparisons with NaN are false, so a plain range check can let it through. Here it must count
  // as no depth, which leaves the 4 pixels.
  s.Depth = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(ThreeDMarginFor(s, 1080.0f), 4);
}

// The input is far smaller than the layer, so a rectangle grown from the input (16 + margin)
// cannot be mistaken for one grown from the layer. The fixture owns the input because a request
// holds just a pointer to it.
struct PreRenderFixture : ::testing::Test {
  SetupHost h{1920, 1080};
  World input{16, 16, PixelDepth::k8};
};

// Runs the margins through the real controls. Bloom is set in percent, so 102 here matches 1.02 in
// the record. Margin is the larger of the bloom and extrusion margins: at depth 8 the extrusion
// needs 264 and 650 stands, at depth 60 it needs 1948 and wins, while BaseMargin stays 650.
TEST_F(PreRenderFixture, ResultRectanglesGrowByTheMargin) {
  struct Case {
    const char* name;
    double bloom;
    PF_RationalScale ds;
    bool threeD;
    double depth;
    int32_t baseMargin, margin;
    float downsample;
    double layerWidth;
  };
  const Case cases[] = {
      {"full resolution", 102, {1, 1}, false, 8, 650, 650, 1.0f, 1920},
      {"half resolution", 102, {1, 2}, false, 8, 327, 327, 0.5f, 960},
      {"no bloom", 0, {1, 1}, false, 8, 4, 4, 1.0f, 1920},
      {"bloom 408 %", 408, {1, 1}, false, 8, 1204, 1204, 1.0f, 1920},
      {"3D at depth 8 stays with the bloom", 102, {1, 1}, true, 8, 650, 650, 1.0f, 1920},
      {"3D at depth 60 takes over", 102, {1, 1}, true, 60, 650, 1948, 1.0f, 1920},
  };
  for (const Case& c : cases) {
    // The cases share one host, so all three controls are set every time; a value left out would
    // keep the setting of the previous case.
    h.Set(kParamMetalBloom, c.bloom);
    h.Set(kParam3DEnable, c.threeD ? 1 : 0);
    h.Set(kParam3DDepth, c.depth);
    FrameRequest request = RequestAt(45, 30, &input);
    request.downsampleX = request.downsampleY = c.ds;
    const PreRendered frame(h.instance, request);
    // This has to stop the test on failure, because settings() is null then and the next line
    // dereferences it.
    ASSERT_EQ(frame.err(), PF_Err_NONE) << c.name;
    const RenderSettings& s = *frame.settings();
    EXPECT_EQ(s.BaseMargin, c.baseMargin) << c.name;
    EXPECT_EQ(s.Margin, c.margin) << c.name;
    EXPECT_EQ(s.Downsample, c.downsample) << c.name;
    EXPECT_EQ(s.LayerWidth, c.layerWidth) << c.name;
    // Time 45 at 30 units per second is 1.5 seconds.
    EXPECT_DOUBLE_EQ(s.TimeSeconds, 1.5) << c.name;
    EXPECT_EQ(s.InputCheckoutId, 0) << c.name;
    const int32_t m = c.margin;
    const PF_PreRenderOutput& out = frame.output();
    EXPECT_EQ(out.result_rect.left, -m) << c.name;
    EXPECT_EQ(out.result_rect.top, -m) << c.name;
    EXPECT_EQ(out.result_rect.right, 16 + m) << c.name;
    EXPECT_EQ(out.result_rect.bottom, 16 + m) << c.name;
    EXPECT_EQ(out.max_result_rect.right, 16 + m) << c.name;
    EXPECT_EQ(out.solid, 0);
    // The host frees the record through this function, so it has to be handed over together with
    // the data.
    EXPECT_EQ(out.delete_pre_render_data_func, &ReleaseRenderSettings);
    // The record's rectangles are stored as left, top, right, bottom, so index 3 is the bottom
    // edge. They have to agree with what the host was told.
    EXPECT_EQ(s.OutputRect[0], -m);
    EXPECT_EQ(s.OutputRect[3], 16 + m);
    EXPECT_EQ(s.InputRect[2], 16);
    EXPECT_TRUE(frame.report.Balanced()) << c.name;
  }
}

// The first checkout asks for the whole layer scaled to render resolution, although the input
// holds just 16 x 16 pixels. Each axis uses its own factor for the size, while Downsample takes
// the smaller of the two, here 1/3.
TEST_F(PreRenderFixture, TheInputRequestCoversTheLayerAtRenderResolution) {
  FrameRequest request = RequestAt(7, 30, &input);
  request.downsampleX = {1, 3};
  request.downsampleY = {1, 2};
  const PreRendered frame(h.instance, request);
  ASSERT_EQ(frame.err(), PF_Err_NONE);
  ASSERT_EQ(frame.report.layerCheckouts.size(), 1u);
  const auto& checkout = frame.report.layerCheckouts[0];
  EXPECT_EQ(checkout.index, 0);
  EXPECT_EQ(checkout.checkout_id, 0);
  EXPECT_EQ(checkout.what_time, 7);
  EXPECT_EQ(checkout.request.rect.left, 0);
  EXPECT_EQ(checkout.request.rect.right, 640);   // ceil(1920 / 3)
  EXPECT_EQ(checkout.request.rect.bottom, 540);  // ceil(1080 / 2)
  EXPECT_EQ(checkout.request.preserve_rgb_of_zero_alpha, 0);
  EXPECT_EQ(checkout.request.channel_mask, 0x0F);  // the rest copied from the host's request
  EXPECT_FLOAT_EQ(frame.settings()->Downsample, 1.0f / 3.0f);
}

// A downsample factor whose denominator is 0 counts as 1, whatever its numerator.
TEST_F(PreRenderFixture, AZeroDownsampleDenominatorIsFactorOne) {
  struct Case {
    const char* name;
    PF_RationalScale x, y;
    float downsample;
    double layerWidth, layerHeight;
    int32_t margin;
  };
  // A zero denominator is replaced per axis, so the other axis keeps its factor. With 1/0 across
  // and 1/2 down the layer is 1920 x 540, Downsample is the smaller factor 0.5, and the short side
  // of 540 gives the half-resolution margin of 327.
  const Case cases[] = {
      {"both 1/0", {1, 0}, {1, 0}, 1.0f, 1920, 1080, 650},
      {"3/0 across, full resolution down", {3, 0}, {1, 1}, 1.0f, 1920, 1080, 650},
      {"1/0 across, half down", {1, 0}, {1, 2}, 0.5f, 1920, 540, 327},
      {"0/0 both", {0, 0}, {0, 0}, 1.0f, 1920, 1080, 650},
  };
  for (const Case& c : cases) {
    FrameRequest request = RequestAt(45, 30, &input);
    request.downsampleX = c.x;
    request.downsampleY = c.y;
    const PreRendered frame(h.instance, request);
    ASSERT_EQ(frame.err(), PF_Err_NONE) << c.name;
    const RenderSettings& s = *frame.settings();
    EXPECT_EQ(s.Downsample, c.downsample) << c.name;
    EXPECT_EQ(s.LayerWidth, c.layerWidth) << c.name;
    EXPECT_EQ(s.LayerHeight, c.layerHeight) << c.name;
    EXPECT_EQ(s.Margin, c.margin) << c.name;
    ASSERT_EQ(frame.report.layerCheckouts.size(), 1u) << c.name;
    const PF_LRect& asked = frame.report.layerCheckouts[0].request.rect;
    EXPECT_EQ(asked.right, static_cast<int32_t>(c.layerWidth)) << c.name;
    EXPECT_EQ(asked.bottom, static_cast<int32_t>(c.layerHeight)) << c.name;
  }
}

// The input here spans -50 to 114 across and -30 to 62 down, beyond the 64 x 32 layer. The first
// checkout asks for the layer alone, so a second one must ask for the full extent. The record
// keeps the id of the second, 1000, to tell which checkout holds the whole input.
TEST(PreRender, AGrownInputIsCheckedOutAgainUnderId1000) {
  SetupHost h(64, 32);
  World grown(64 + 100, 32 + 60, PixelDepth::k8);
  FrameRequest request = RequestAt(0, 30, &grown);
  request.inputRect = PF_LRect{-50, -30, 64 + 50, 32 + 30};
  h.Set(kParam3DEnable, 1);
  h.Set(kParam3DDepth, 60);
  const PreRendered frame(h.instance, request);
  ASSERT_EQ(frame.err(), PF_Err_NONE);
  ASSERT_EQ(frame.report.layerCheckouts.size(), 2u);
  EXPECT_EQ(frame.report.layerCheckouts[0].checkout_id, 0);
  EXPECT_EQ(frame.report.layerCheckouts[0].request.rect.right, 64);
  const auto& second = frame.report.layerCheckouts[1];
  EXPECT_EQ(second.checkout_id, 1000);
  EXPECT_EQ(second.request.rect.left, -50);
  EXPECT_EQ(second.request.rect.bottom, 62);
  EXPECT_EQ(second.request.preserve_rgb_of_zero_alpha, 0);
  const RenderSettings& s = *frame.settings();
  EXPECT_EQ(s.InputCheckoutId, 1000);
  EXPECT_EQ(s.InputRect[0], -50);
  EXPECT_EQ(s.InputRect[3], 62);
  // The extrusion margin follows the taller input (92 rows), not the 32-row layer:
  // ceil(60 x 0.03 x 92) + 4.
  EXPECT_EQ(s.Margin, 170);
  // The bloom margin still follows the layer's short side, not the grown input: 32 / 4 = 8, 8 x
  // 2.390256 = 19.1, so 20 + 4 = 24.
  EXPECT_EQ(s.BaseMargin, 24);
  EXPECT_EQ(frame.output().max_result_rect.left, -50 - 170);
  EXPECT_EQ(frame.output().result_rect.bottom, 62 + 170);
}

// An input that lies within the layer needs no second checkout, even when it does not start at the
// origin. The result grows from the input's own position, so its left edge is 100 - 650.
TEST_F(PreRenderFixture, AnInputInsideTheLayerIsCheckedOutOnce) {
  FrameRequest request = RequestAt(0, 30, &input);
  request.inputRect = PF_LRect{100, 200, 116, 216};
  const PreRendered frame(h.instance, request);
  ASSERT_EQ(frame.err(), PF_Err_NONE);
  EXPECT_EQ(frame.report.layerCheckouts.size(), 1u);
  EXPECT_EQ(frame.settings()->InputRect[0], 100);
  EXPECT_EQ(frame.output().result_rect.left, 100 - 650);
}

// The result is the overlap of the request with the grown input, which spans -650 to 666 on both
// axes. When they do not meet, as with left 1000 and right 666, the right edge is pulled back to
// the left one, giving zero size instead of a negative width. An empty input is not grown, so even
// a huge request yields 0, 0, 0, 0 rather than a rectangle 650 pixels out.
TEST_F(PreRenderFixture, TheHostsRequestClipsTheResult) {
  struct Case {
    const char* name;
    bool emptyInput;
    PF_LRect request;
    PF_LRect expected;
  };
  const Case cases[] = {
      {"inside the grown input", false, {-10, 5, 20, 30}, {-10, 5, 20, 30}},
      {"reaching beyond it", false, {-2000, -2000, 0, 2000}, {-650, -650, 0, 666}},
      {"disjoint from it", false, {1000, 1000, 1200, 1100}, {1000, 1000, 1000, 1000}},
      {"empty input: zero size at the clipped position", true, {10, 10, 20, 20}, {10, 10, 10, 10}},
      {"empty input, far request", true, {-1 << 24, -1 << 24, 1 << 24, 1 << 24}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    FrameRequest request = RequestAt(0, 30, &input);
    request.inputResultEmpty = c.emptyInput;
    request.requestRect = c.request;
    const PreRendered frame(h.instance, request);
    ASSERT_EQ(frame.err(), PF_Err_NONE) << c.name;
    const PF_LRect& r = frame.output().result_rect;
    EXPECT_EQ(r.left, c.expected.left) << c.name;
    EXPECT_EQ(r.top, c.expected.top) << c.name;
    EXPECT_EQ(r.right, c.expected.right) << c.name;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
    if (c.emptyInput) {
      // Nothing to grow: the maximum rectangle is the (empty) result too.
      EXPECT_LE(frame.output().max_result_rect.right, frame.output().max_result_rect.left);
    }
  }
}

// The centre of the layer is (32, 16), or (16, 8) in render pixels at half resolution. A point
// near either counts as centred, and is stored in the units it came in. At half resolution an
// offset of 0.3 on both axes is still accepted and 0.4 on one axis is not. The source origin is
// subtracted first: 37 - 5 = 32.
TEST(VanishingPoint, CentredInRenderOrLayerPixels) {
  SetupHost h(64, 32);
  World input(8, 8, PixelDepth::k8);
  h.Set(kParam3DEnable, 1);
  struct Case {
    const char* name;
    PF_RationalScale ds;
    double x, y;
    A_long originX;
    bool centred;
    float vx;
  };
  const Case cases[] = {
      {"half resolution, given in render pixels", {1, 2}, 16.0, 8.0, 0, true, 16.0f},
      {"half resolution, given in layer pixels", {1, 2}, 32.0, 16.0, 0, true, 32.0f},
      {"within three quarters of a render pixel", {1, 2}, 16.3, 8.3, 0, true, 16.3f},
      {"just beyond it", {1, 2}, 16.4, 8.0, 0, false, 16.4f},
      {"full resolution, off centre", {1, 1}, 40.0, 16.0, 0, false, 40.0f},
      {"the source origin moves the point", {1, 1}, 37.0, 16.0, 5, true, 32.0f},
  };
  for (const Case& c : cases) {
    h.Set(kParam3DVanishingPoint, ParamValue::Point(c.x, c.y));
    FrameRequest request = RequestAt(0, 30, &input);
    request.downsampleX = request.downsampleY = c.ds;
    request.preEffectSourceOriginX = c.originX;
    const PreRendered frame(h.instance, request);
    ASSERT_EQ(frame.err(), PF_Err_NONE) << c.name;
    EXPECT_EQ(frame.settings()->VanishingPointCentred, c.centred) << c.name;
    EXPECT_NEAR(frame.settings()->VanishingPoint[0], c.vx, 1e-4f) << c.name;
  }

  // With the 3D look off the point is not read at all.
  h.Set(kParam3DEnable, 0);
  // This point is far from the centre, so reading it would turn VanishingPointCentred false and
  // store 1 instead of 0.
  h.Set(kParam3DVanishingPoint, ParamValue::Point(1.0, 1.0));
  const PreRendered off(h.instance, RequestAt(0, 30, &input));
  EXPECT_TRUE(off.settings()->VanishingPointCentred);
  EXPECT_EQ(off.settings()->VanishingPoint[0], 0.0f);
  for (ParamId id : off.CheckedOutIds()) EXPECT_NE(id, kParam3DVanishingPoint);
}

// 3D is on so that the vanishing point gets checked out, and the input reaches past the layer so
// that the second checkout happens; otherwise those faults would never fire. A failed check-in
// does not fail the pre-render, as the value has been read by then.
TEST(PreRenderFailures, EveryFailureIsReturnedAndLeavesTheHostNothing) {
  SetupHost h(64, 32);
  World grown(80, 40, PixelDepth::k8);
  h.Set(kParam3DEnable, 1);
  struct Case {
    const char* name;
    host::HostCall call;
    int32_t index;
    PF_Err expected;
  };
  const Case cases[] = {
      {"first input checkout", host::HostCall::kCheckoutLayer, 0, PF_Err_OUT_OF_MEMORY},
      {"second input checkout", host::HostCall::kCheckoutLayer, 1000, PF_Err_OUT_OF_MEMORY},
      {"Vanishing Point check-out", host::HostCall::kCheckoutParam,
       IndexOfParam(kParam3DVanishingPoint), PF_Err_OUT_OF_MEMORY},
      {"Vanishing Point check-in is ignored", host::HostCall::kCheckinParam,
       IndexOfParam(kParam3DVanishingPoint), PF_Err_NONE},
  };
  for (const Case& c : cases) {
    // Removes the fault of the previous case, which would otherwise strike first and hide the one
    // under test.
    h.host.faults().Clear();
    h.host.faults().Fail(c.call, c.index, PF_Err_OUT_OF_MEMORY);
    FrameRequest request = RequestAt(0, 30, &grown);
    request.inputRect = PF_LRect{-8, -4, 72, 36};
    const PreRendered frame(h.instance, request);
    EXPECT_EQ(frame.err(), c.expected) << c.name;
    // settings() is null after any error, so what this adds is that a successful pre-render did
    // hand over a record.
    EXPECT_EQ(frame.settings() != nullptr, c.expected == PF_Err_NONE) << c.name;
    // Whatever was checked out before the failure must have been returned, also when the error
    // comes from a later call.
    EXPECT_TRUE(frame.report.Balanced()) << c.name;
  }
}

// Missing records must give an error code before anything is read through them. The
// zero-initialised callbacks hold null function pointers, so they count as missing as well.
TEST(PreRenderFailures, NullRecordsAreRefused) {
  PF_InData in{};
  PF_PreRenderInput input{};
  PF_PreRenderOutput output{};
  PF_PreRenderCallbacks callbacks{};
  PF_PreRenderExtra extra{&input, &output, &callbacks};
  EXPECT_EQ(SmartPreRender(nullptr, nullptr, &extra), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(SmartPreRender(&in, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(SmartPreRender(&in, nullptr, &extra), PF_Err_BAD_CALLBACK_PARAM);  // no callbacks
  PF_PreRenderExtra partial{&input, nullptr, &callbacks};
  EXPECT_EQ(SmartPreRender(&in, nullptr, &partial), PF_Err_BAD_CALLBACK_PARAM);
  // A refused call must not leave a record behind, because the caller would have no reason to
  // release it.
  EXPECT_EQ(output.pre_render_data, nullptr);
  // Releasing null must simply return; a crash here would end the test run.
  ReleaseRenderSettings(nullptr);
}

}  // namespace
}  // namespace lustrovia::setup_test
