// Worlds, the world suite, and the smart pre-render / smart render sequence with the
// pre-render data's release.
#include <gtest/gtest.h>

#include <cstring>

#include "host/minimal_host.h"

namespace lustrovia::host {
namespace {

TEST(World, RowsMayBeLongerThanTheirPixels) {
  struct Case {
    PixelDepth depth;
    int32_t pixelBytes;
    PF_PixelFormat format;
  };
  for (const Case& c : {Case{PixelDepth::k8, 4, PF_PixelFormat_ARGB32},
                        Case{PixelDepth::k16, 8, PF_PixelFormat_ARGB64},
                        Case{PixelDepth::k32, 16, PF_PixelFormat_ARGB128}}) {
    World world(5, 3, c.depth, 12);
    ASSERT_TRUE(world.valid());
    // The 12 bytes are added to every row whatever the depth: 5 * 4 + 12 = 32 at 8 bits, 5 * 8 +
    // 12 = 52 at 16 and 5 * 16 + 12 = 92 at 32.
    EXPECT_EQ(world.rowbytes(), 5 * c.pixelBytes + 12);
    EXPECT_EQ(world.format(), c.format);
    EXPECT_TRUE(world.AllZero());
    world.Set(4, 2, {1.0f, 0.5f, 0.25f, 2.0f});
    const PF_PixelFloat p = world.Get(4, 2);
    EXPECT_FLOAT_EQ(p.alpha, 1.0f);
    // Storing 0.5 in 8 bits can be off by half a step, 0.5 / 255, so the tolerance sits just above
    // that.
    EXPECT_NEAR(p.red, 0.5f, 0.51f / 255);
    EXPECT_NEAR(p.green, 0.25f, 0.51f / 255);
    EXPECT_FLOAT_EQ(p.blue, c.depth == PixelDepth::k32 ? 2.0f : 1.0f);  // 8 and 16 bits clamp
    EXPECT_FALSE(world.AllZero());
    // The last pixel of the last row sits before the padding.
    const auto* last =
        reinterpret_cast<const uint8_t*>(&world.At<PF_Pixel8>(0, 2)) + 4 * c.pixelBytes;
    // At 8 bits row 2 starts at byte 64 and its fifth pixel ends at byte 84, which has to lie
    // inside the storage. The row start is taken at column 0 and the column is added in bytes,
    // because At<PF_Pixel8> would step four bytes at any depth.
    EXPECT_LE(last + c.pixelBytes,
              static_cast<const uint8_t*>(world.def()->data) + world.storageBytes());
    World copy = world.Clone();
    EXPECT_EQ(copy.Get(4, 2).alpha, p.alpha);
    // A clone owns separate pixels; equal values at the same address would mean both worlds share
    // one buffer.
    EXPECT_NE(copy.def()->data, world.def()->data);
  }
  EXPECT_EQ(World(2, 2, PixelDepth::k8).At<PF_Pixel8>(1, 1).alpha, 0);
  EXPECT_FALSE(World(-1, 2, PixelDepth::k8).valid());
  // 2^30 rows of 2^30 pixels at 16 bytes make 2^64 bytes, which wraps to 0 in 64-bit arithmetic.
  // The size check has to catch this before anything is allocated from the product.
  EXPECT_FALSE(World(1 << 30, 1 << 30, PixelDepth::k32).valid());
  World moved = World(3, 3, PixelDepth::k16);
  // The address is taken before the move, since afterwards the test has no reason to look at the
  // source. Moving must hand over the same buffer, as pointers into the pixels would otherwise go
  // stale.
  const void* data = moved.def()->data;
  World target = std::move(moved);
  EXPECT_EQ(target.def()->data, data);
  EXPECT_EQ(target.def()->reserved0 != nullptr, true);
}

// ----- A stand-in smart-render effect ---------------------------------------------------------

struct SmartPlan {
  // Up to releaseTemporaryWorld the fields are orders from the test to the effect; the rest are
  // observations the effect writes back.
  PF_Err preRenderResult = PF_Err_NONE;
  bool secondCheckout = false;  // check the input out again with its maximum rectangle
  bool useWorldSuite = true;
  bool makeTemporaryWorld = false;
  bool releaseTemporaryWorld = true;
  // Seen by the effect. The first checkout is made into `firstBytes`, filled with 0xCD before
  // the call and larger than the record, so that a test sees which bytes the host wrote.
  union {
    PF_CheckoutResult record;
    uint8_t bytes[96];
  } firstBytes{};
  PF_CheckoutResult first{}, second{};
  PF_RenderRequest requestSeen{};
  A_short preRenderDepth = 0;
  PF_EffectWorld inputSeen{};
  PF_EffectWorld outputSeen{};
  PF_PixelFormat format = 0;
  // Starts at -1, which differs from PF_Err_NONE, so a format query that was skipped can't pass
  // for one that succeeded.
  PF_Err formatResult = -1;
  int releases = 0;
  PF_Pixel8 inputPixel{};
};
// The effect is called through a plain function pointer and has no object of its own, so the plan
// has to be a global.
SmartPlan gSmart;

// Carries the checkout id from pre-render to render. Render must ask for pixels under the same id
// that pre-render used.
struct FrameData {
  A_long checkoutId;
};

// Counts the call before freeing, so that tests can tell a single release from none or two. The
// cast has to name the type that SmartEffect allocates with new.
void ReleaseFrameData(void* data) {
  ++gSmart.releases;
  delete static_cast<FrameData*>(data);
}

// Pre-render checks the input out once or twice, passes the last rectangles on as its result and
// allocates the FrameData. Render fetches pixels by the stored id, records both worlds, marks the
// output and checks the input in. Other commands succeed without doing anything.
PF_Err SmartEffect(PF_Cmd cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*,
                   void* extra) {
  if (cmd == PF_Cmd_SMART_PRE_RENDER) {
    auto* pre = static_cast<PF_PreRenderExtra*>(extra);
    gSmart.requestSeen = pre->input->output_request;
    gSmart.preRenderDepth = pre->input->bitdepth;
    // The staged failure returns before FrameData exists, so the host has nothing to release. The
    // request has already been recorded by then.
    if (gSmart.preRenderResult != PF_Err_NONE) return gSmart.preRenderResult;
    PF_RenderRequest request = pre->input->output_request;
    // The effect asks for its whole layer, whatever rectangle the host requested. The host's own
    // request stays readable in requestSeen.
    request.rect = {0, 0, in->width, in->height};
    A_long id = 0;
    std::memset(gSmart.firstBytes.bytes, 0xCD, sizeof gSmart.firstBytes.bytes);
    PF_Err err = pre->cb->checkout_layer(in->effect_ref, 0, 0, &request, in->current_time,
                                         in->time_step, in->time_scale, &gSmart.firstBytes.record);
    gSmart.first = gSmart.firstBytes.record;
    if (err) return err;
    if (gSmart.secondCheckout) {
      // A second checkout of the same layer needs an id of its own. From here id is 1000, and that
      // value goes into FrameData, so render fetches the pixels of the second checkout and not the
      // first.
      id = 1000;
      // The maximum rectangle may reach past the layer. For a 6 x 4 layer with two extra pixels on
      // each side it is (-2, -2, 8, 6).
      request.rect = gSmart.first.max_result_rect;
      err = pre->cb->checkout_layer(in->effect_ref, 0, id, &request, in->current_time,
                                    in->time_step, in->time_scale, &gSmart.second);
      if (err) return err;
    }
    const PF_CheckoutResult& got = gSmart.secondCheckout ? gSmart.second : gSmart.first;
    pre->output->result_rect = got.result_rect;
    pre->output->max_result_rect = got.max_result_rect;
    // Allocated after the last early return; a failed checkout therefore leaves no record behind
    // that the host was never told about.
    pre->output->pre_render_data = new FrameData{id};
    pre->output->delete_pre_render_data_func = &ReleaseFrameData;
    return PF_Err_NONE;
  }
  if (cmd == PF_Cmd_SMART_RENDER) {
    auto* smart = static_cast<PF_SmartRenderExtra*>(extra);
    const auto* data = static_cast<FrameData*>(smart->input->pre_render_data);
    // Returns before the first checkout, so no check-in is owed on this path.
    if (!data) return PF_Err_BAD_CALLBACK_PARAM;
    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    PF_Err err = smart->cb->checkout_layer_pixels(in->effect_ref, data->checkoutId, &input);
    if (!err) err = smart->cb->checkout_output(in->effect_ref, &output);
    // Tests the pointer and not err: when the output checkout fails, the input is already out and
    // still has to be recorded here and checked in below.
    if (input) {
      gSmart.inputSeen = *input;
      // An empty result gives a world without pixels, so the size is tested before data is read.
      // The pixel is read as 8-bit, which makes inputPixel meaningful for 8-bit inputs.
      if (input->width > 0 && input->height > 0)
        gSmart.inputPixel = *static_cast<PF_Pixel8*>(input->data);
    }
    if (output) gSmart.outputSeen = *output;
    if (!err && gSmart.useWorldSuite) {
      ScopedSuite<PF_WorldSuite2> worlds(in->pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
      if (!worlds) return PF_Err_BAD_CALLBACK_PARAM;
      // The result is stored and not returned, so a staged failure of this call leaves the render
      // successful.
      gSmart.formatResult = worlds->PF_GetPixelFormat(output, &gSmart.format);
      if (gSmart.makeTemporaryWorld) {
        PF_EffectWorld temporary{};
        worlds->PF_NewWorld(in->effect_ref, 4, 4, 1, PF_PixelFormat_ARGB128, &temporary);
        // Skipping the disposal leaves the new world alive at the end of the command, which the
        // host's report must show as unbalanced.
        if (gSmart.releaseTemporaryWorld) worlds->PF_DisposeWorld(in->effect_ref, &temporary);
      }
      // Mark the output so the test sees it was the world the host handed over.
      if (output && output->width > 0 && output->height > 0)
        static_cast<uint8_t*>(output->data)[0] = 0xAB;
    }
    if (input) {
      // The check-in also runs after an earlier error, and that earlier error wins. With
      // checkout_output failing for lack of memory, the render still makes one check-in and
      // returns PF_Err_OUT_OF_MEMORY.
      const PF_Err checkin = smart->cb->checkin_layer_pixels(in->effect_ref, data->checkoutId);
      if (!err) err = checkin;
    }
    return err;
  }
  return PF_Err_NONE;
}

struct FrameFixture : ::testing::Test {
  MinimalHost host;
  // Initialised from host, so host must stay declared above it. The fixture holds just a
  // reference.
  EffectInstance& instance = host.NewInstance(6, 4);
  World input{6, 4, PixelDepth::k8, 8};
  void SetUp() override {
    host.UseEntryPoint(&SmartEffect);
    // The global keeps the previous test's plan and counts, so each test in the fixture starts
    // from a fresh one.
    gSmart = SmartPlan{};
    input.At<PF_Pixel8>(1, 1) = {255, 10, 20, 30};
  }
};

// With no input rectangle given, the input covers the layer from (0, 0) to (6, 4), so the result,
// the output size and the offset follow from the layer itself.
TEST_F(FrameFixture, RenderFrameHandsOutTheInputAndAnOutputOfTheResultRectangle) {
  FrameRequest request;
  request.input = &input;
  request.currentTime = 45;
  request.timeScale = 30;
  const FrameResult result = instance.RenderFrame(request);
  EXPECT_EQ(result.err, PF_Err_NONE);
  EXPECT_TRUE(result.preRender.Balanced());
  EXPECT_TRUE(result.render.Balanced());
  EXPECT_TRUE(result.preRenderDataReleased);
  EXPECT_EQ(gSmart.releases, 1);
  EXPECT_EQ(gSmart.preRenderDepth, 8);
  // The effect passes its current time on to the checkout, so the 45 set in the request has to
  // come back in the record. The size is asserted first because the next line indexes the list.
  ASSERT_EQ(result.preRender.layerCheckouts.size(), 1u);
  EXPECT_EQ(result.preRender.layerCheckouts[0].what_time, 45);
  EXPECT_EQ(gSmart.first.result_rect.right, 6);
  EXPECT_EQ(gSmart.first.max_result_rect.bottom, 4);
  EXPECT_EQ(gSmart.inputSeen.width, 6);
  EXPECT_EQ(gSmart.inputSeen.rowbytes, 6 * 4 + 8);  // the parent's padded rows
  EXPECT_EQ(gSmart.format, PF_PixelFormat_ARGB32);
  EXPECT_EQ(gSmart.formatResult, PF_Err_NONE);
  ASSERT_TRUE(result.output.valid());
  EXPECT_EQ(result.output.width(), 6);
  EXPECT_EQ(result.output.height(), 4);
  EXPECT_EQ(static_cast<const uint8_t*>(result.output.def()->data)[0], 0xAB);
  EXPECT_EQ(result.offset.h, 0);
}

// The checkout record as the host fills it: the layer's own size at bytes 44 and 48 after the
// one-byte solid flag, and nothing written past the record's 76 bytes.
TEST_F(FrameFixture, TheCheckoutResultIsWrittenAtTheHostsOffsets) {
  FrameRequest request;
  request.input = &input;
  ASSERT_EQ(instance.RenderFrame(request).err, PF_Err_NONE);
  const uint8_t* bytes = gSmart.firstBytes.bytes;
  int32_t refWidth = 0, refHeight = 0;
  // Read by byte offset and not through the record's fields: fields declared at wrong places would
  // agree with themselves and hide a difference in layout.
  std::memcpy(&refWidth, bytes + 44, 4);
  std::memcpy(&refHeight, bytes + 48, 4);
  EXPECT_EQ(refWidth, 6);
  EXPECT_EQ(refHeight, 4);
  // The fill was 0xCD, so a zero here means that the host wrote the flag.
  EXPECT_EQ(bytes[40], 0) << "solid";
  for (size_t i = 76; i < sizeof gSmart.firstBytes.bytes; ++i)
    EXPECT_EQ(bytes[i], 0xCD) << "byte " << i << " lies past the record";
}

TEST_F(FrameFixture, AGrownInputIsCheckedOutAgainWithItsMaximumRectangle) {
  World grown(10, 8, PixelDepth::k16);
  grown.At<PF_Pixel16>(0, 0) = {32768, 1, 2, 3};
  FrameRequest request;
  request.input = &grown;
  request.bitDepth = 16;
  // Ten by eight pixels placed around the 6 x 4 layer, with two extra on each side.
  request.inputRect = PF_LRect{-2, -2, 8, 6};
  gSmart.secondCheckout = true;
  // The first checkout is cut to (0, 0, 6, 4) but reports the maximum (-2, -2, 8, 6). The second
  // asks for that maximum, and its result sets the output's size, 10 wide, and its offset of -2.
  const FrameResult result = instance.RenderFrame(request);
  EXPECT_EQ(result.err, PF_Err_NONE);
  // The first checkout asked for the layer and got the part of the grown input inside it.
  EXPECT_EQ(gSmart.first.result_rect.left, 0);
  EXPECT_EQ(gSmart.first.result_rect.right, 6);
  EXPECT_EQ(gSmart.first.max_result_rect.left, -2);
  EXPECT_EQ(gSmart.second.result_rect.left, -2);
  EXPECT_EQ(gSmart.second.result_rect.bottom, 6);
  EXPECT_EQ(gSmart.inputSeen.width, 10);
  EXPECT_EQ(gSmart.inputSeen.height, 8);
  EXPECT_EQ(gSmart.inputSeen.data, grown.def()->data);  // pixel (0, 0) is layer (-2, -2)
  // The format is queried on the output, so this shows that the host made the output 16 bits deep
  // as well.
  EXPECT_EQ(gSmart.format, PF_PixelFormat_ARGB64);
  EXPECT_EQ(result.output.width(), 10);
  EXPECT_EQ(result.offset.h, -2);
  EXPECT_EQ(result.offset.v, -2);
}

TEST_F(FrameFixture, APartialCheckoutIsAViewIntoTheInput) {
  FrameRequest request;
  request.input = &input;
  request.inputRect = PF_LRect{-1, -1, 5, 3};  // the input's pixel (2, 2) is layer (1, 1)
  input.At<PF_Pixel8>(1, 1) = {255, 200, 0, 0};
  const FrameResult result = instance.RenderFrame(request);
  EXPECT_EQ(result.err, PF_Err_NONE);
  // The layer (0, 0, 6, 4) and the input (-1, -1, 5, 3) overlap in (0, 0, 5, 3), hence a view five
  // wide and three high.
  EXPECT_EQ(gSmart.first.result_rect.left, 0);
  EXPECT_EQ(gSmart.first.result_rect.right, 5);
  EXPECT_EQ(gSmart.inputSeen.width, 5);
  EXPECT_EQ(gSmart.inputSeen.height, 3);
  EXPECT_EQ(gSmart.inputPixel.red, 200);  // layer (0, 0) is the input's pixel (1, 1)
}

TEST_F(FrameFixture, AnEmptyInputResultAndNoInputAtAll) {
  FrameRequest request;
  request.input = &input;
  request.inputResultEmpty = true;
  FrameResult result = instance.RenderFrame(request);
  EXPECT_EQ(result.err, PF_Err_NONE);
  EXPECT_EQ(gSmart.first.result_rect.right, 0);
  EXPECT_EQ(gSmart.inputSeen.width, 0);
  EXPECT_EQ(result.output.width(), 0);

  // A second run in the same test gets no SetUp, so the plan is reset by hand; otherwise inputSeen
  // could still hold the first run's world.
  gSmart = SmartPlan{};
  request = FrameRequest{};  // no input pixels
  result = instance.RenderFrame(request);
  EXPECT_EQ(result.err, PF_Err_NONE);
  // Holds whether the host hands over no world or one without pixels, because inputSeen was zeroed
  // by the reset.
  EXPECT_EQ(gSmart.inputSeen.data, nullptr);
  EXPECT_TRUE(result.render.Balanced());
}

TEST_F(FrameFixture, ReleaseFunctionRunsAfterRenderAlwaysAndNeverAfterAFailedPreRender) {
  FrameRequest request;
  request.input = &input;
  // Render fails: the data is still released.
  host.faults().Fail(HostCall::kCheckoutOutput, -1, PF_Err_OUT_OF_MEMORY);
  FrameResult result = instance.RenderFrame(request);
  EXPECT_EQ(result.err, PF_Err_OUT_OF_MEMORY);
  // The effect had the input out when the output checkout failed, and gave it back before
  // returning.
  EXPECT_EQ(result.render.pixelCheckins, 1);
  EXPECT_TRUE(result.preRenderDataReleased);
  EXPECT_EQ(gSmart.releases, 1);
  host.faults().Clear();

  // Pre-render fails: nothing is held, nothing released, no render.
  gSmart = SmartPlan{};
  gSmart.preRenderResult = PF_Err_INTERNAL_STRUCT_DAMAGED;
  result = instance.RenderFrame(request);
  EXPECT_EQ(result.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_FALSE(result.preRenderDataReleased);
  EXPECT_EQ(gSmart.releases, 0);
  // The report's command stays 0, which shows that no render was sent after the failed pre-render.
  EXPECT_EQ(result.render.cmd, 0);

  // A session that never renders releases its data when it ends.
  gSmart = SmartPlan{};
  {
    // The session lives in a scope of its own because its end is what releases the data. The count
    // is read after the closing brace for that reason.
    FrameSession session(instance, request);
    EXPECT_EQ(session.PreRender().err, PF_Err_NONE);
  }
  EXPECT_EQ(gSmart.releases, 1);
}

TEST_F(FrameFixture, StagedLayerFailuresReachTheEffect) {
  FrameRequest request;
  request.input = &input;
  struct Case {
    HostCall call;
    // For the layer calls this is the checkout id, 0 or 1000, and not a parameter index; -1 leaves
    // the fault open to any.
    int32_t index;
    bool second;
    PF_Err expected;
  };
  const Case cases[] = {
      {HostCall::kCheckoutLayer, 0, false, PF_Err_OUT_OF_MEMORY},
      {HostCall::kCheckoutLayer, 1000, true, PF_Err_OUT_OF_MEMORY},
      {HostCall::kCheckoutLayer, 1000, false, PF_Err_NONE},  // id 1000 never asked for
      {HostCall::kCheckoutLayerPixels, 0, false, PF_Err_OUT_OF_MEMORY},
      {HostCall::kCheckinLayerPixels, 0, false, PF_Err_OUT_OF_MEMORY},
      {HostCall::kGetPixelFormat, -1, false, PF_Err_NONE},  // the effect ignores its result
  };
  for (const Case& c : cases) {
    // Staged faults last until cleared, so one row would otherwise fail the next.
    host.faults().Clear();
    host.faults().Fail(c.call, c.index, PF_Err_OUT_OF_MEMORY);
    gSmart = SmartPlan{};
    // Has to follow the reset, which sets secondCheckout back to false.
    gSmart.secondCheckout = c.second;
    const FrameResult result = instance.RenderFrame(request);
    EXPECT_EQ(result.err, c.expected) << static_cast<int>(c.call) << " " << c.index;
    // Holds for the failed check-in too: the host counts the pixels as returned even when it
    // reports an error for the call.
    EXPECT_EQ(result.render.pixelsStillOut, 0);
  }
  // Reads what the last row left in gSmart, so the kGetPixelFormat row must stay at the end of the
  // table.
  EXPECT_EQ(gSmart.formatResult, PF_Err_OUT_OF_MEMORY);
}

TEST_F(FrameFixture, WorldsTheEffectMakesAreCounted) {
  FrameRequest request;
  request.input = &input;
  gSmart.makeTemporaryWorld = true;
  FrameResult result = instance.RenderFrame(request);
  EXPECT_EQ(result.render.worldsCreated, 1);
  EXPECT_TRUE(result.render.Balanced());
  // The reset also turns the disposal back on, so both flags are set again for the leaking run.
  gSmart = SmartPlan{};
  gSmart.makeTemporaryWorld = true;
  gSmart.releaseTemporaryWorld = false;
  result = instance.RenderFrame(request);
  EXPECT_FALSE(result.render.Balanced());
}

TEST_F(FrameFixture, TheRequestAndTheOutputWorldCanBeChosen) {
  World mine(3, 2, PixelDepth::k32, 16);
  FrameRequest request;
  request.input = &input;
  request.requestRect = PF_LRect{1, 1, 4, 3};
  request.output = &mine;
  const FrameResult result = instance.RenderFrame(request);
  EXPECT_EQ(result.err, PF_Err_NONE);
  // The host's rectangle reaches the effect unchanged, even though the effect then asks for the
  // whole layer.
  EXPECT_EQ(gSmart.requestSeen.rect.left, 1);
  EXPECT_EQ(gSmart.requestSeen.rect.bottom, 3);
  EXPECT_EQ(gSmart.outputSeen.data, mine.def()->data);
  // The format follows the caller's 32-bit world, not the 8-bit input.
  EXPECT_EQ(gSmart.format, PF_PixelFormat_ARGB128);
  // The caller owns the world it supplied, so the result carries none of its own.
  EXPECT_FALSE(result.output.valid());
}

TEST_F(FrameFixture, SmartRenderWithoutData) {
  FrameRequest request;
  request.input = &input;
  FrameSession session(instance, request);
  ASSERT_EQ(session.PreRender().err, PF_Err_NONE);
  // Replaces what render is given with null. The release must still run once afterwards, as
  // pre-render did allocate a record.
  session.OverridePreRenderData(nullptr);
  EXPECT_EQ(session.Render().err, PF_Err_BAD_CALLBACK_PARAM);
  session.ReleasePreRenderData();
  EXPECT_TRUE(session.preRenderDataReleased());
  EXPECT_EQ(gSmart.releases, 1);
}

TEST(WorldSuite, PixelFormatOnlyForTheHostsWorlds) {
  // A zeroed world that the host didn't create; the host must refuse to name a format for it.
  PF_EffectWorld stranger{};
  PF_PixelFormat format = PF_PixelFormat_INVALID;
  // The entry point can't capture the test's locals, so the world and the place for the answer
  // travel as a pair through extra. Main ignores the command, and PF_Cmd_SMART_RENDER merely
  // carries the call.
  struct Probe {
    static PF_Err Main(PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*,
                       void* extra) {
      ScopedSuite<PF_WorldSuite2> worlds(in->pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
      auto* probe = static_cast<std::pair<PF_EffectWorld*, PF_PixelFormat*>*>(extra);
      return worlds->PF_GetPixelFormat(probe->first, probe->second);
    }
  };
  MinimalHost host;
  host.UseEntryPoint(&Probe::Main);
  std::pair<PF_EffectWorld*, PF_PixelFormat*> probe{&stranger, &format};
  EXPECT_EQ(host.SendGlobal(PF_Cmd_SMART_RENDER, &probe).err, PF_Err_BAD_CALLBACK_PARAM);
  probe.first = nullptr;
  EXPECT_EQ(host.SendGlobal(PF_Cmd_SMART_RENDER, &probe).err, PF_Err_BAD_CALLBACK_PARAM);
  World mine(1, 1, PixelDepth::k16);
  probe.first = mine.def();
  EXPECT_EQ(host.SendGlobal(PF_Cmd_SMART_RENDER, &probe).err, PF_Err_NONE);
  EXPECT_EQ(format, PF_PixelFormat_ARGB64);
}

}  // namespace
}  // namespace lustrovia::host
