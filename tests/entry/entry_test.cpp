// The entry point: About, global and parameter set-up, routing, the control reactions and the
// mapping of failures, driven through the minimal host.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "catalogue_check.h"
#include "entry/registration.h"
#include "params/effect_fixture.h"
#include "params/param_catalogue.h"
#include "render/settings/render_settings.h"
#include "support/plugin_data_check.h"

namespace lustrovia {
namespace {

using testing::EffectFixture;

// Compares every byte of the record, padding included, so a handler that changes any field is
// noticed without listing the fields.
bool SameOutData(const PF_OutData& a, const PF_OutData& b) {
  return std::memcmp(&a, &b, sizeof(PF_OutData)) == 0;
}

TEST(Entry, AboutTextIsExact) {
  EffectFixture f;
  const host::CommandReport report = f.host.About();
  EXPECT_EQ(report.err, PF_Err_NONE);
  // The match is exact, including the \r that parts the version line from the description; a
  // version change has to be made here too.
  EXPECT_STREQ(report.outAfter.return_msg,
               "Lustrovia v1.0.0 (effect 1.15.3)\rAnimated lustrovia chrome for any layer with "
               "alpha. Panel: Window > Extensions > Lustrovia.");
}

TEST(Entry, GlobalSetupReportsVersionFlagsAndRegisters) {
  EffectFixture f;  // runs global set-up with the host's default identifier 17
  const host::CommandReport report = f.host.GlobalSetup();
  EXPECT_EQ(report.err, PF_Err_NONE);
  EXPECT_EQ(report.outAfter.my_version, 1021953u);
  EXPECT_EQ(report.outAfter.out_flags, 0x6000204);
  EXPECT_EQ(report.outAfter.out_flags2, 0x8001488);
  EXPECT_TRUE(report.Balanced());
  EXPECT_EQ(PluginId, 17);
  // The fixture has already run set-up once, so the list may hold an earlier entry; the last one
  // belongs to the call made here.
  const auto registrations = f.host.Registrations();
  ASSERT_FALSE(registrations.empty());
  EXPECT_EQ(registrations.back().name, "Lustrovia");
  EXPECT_EQ(registrations.back().refcon, nullptr);
}

// A host with this application code gets the same version and flags as any other, but set-up
// acquires no suite at all, so nothing is registered and PluginId stays 0.
TEST(Entry, PremiereSkipsRegistration) {
  host::HostOptions premiere;
  premiere.applId = FourCharCode("PrMr");
  EffectFixture f(premiere);
  const host::CommandReport report = f.host.GlobalSetup();
  EXPECT_EQ(report.err, PF_Err_NONE);
  EXPECT_EQ(report.outAfter.my_version, 1021953u);
  EXPECT_EQ(report.outAfter.out_flags, 0x6000204);
  EXPECT_EQ(report.outAfter.out_flags2, 0x8001488);
  EXPECT_EQ(report.suites.acquired, 0);
  EXPECT_TRUE(f.host.Registrations().empty());
  EXPECT_EQ(PluginId, 0);
}

// Built on a bare host, not on EffectFixture, because the fixture runs set-up itself and the suite
// has to be withheld before the first set-up.
TEST(Entry, AMissingUtilitySuiteOnlySkipsRegistration) {
  host::MinimalHost host;
  host.UseEntryPoint(&EffectMain);
  host.suites().Withhold(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion6);
  // PluginId is a global that an earlier test may have left at 17; without this reset the check
  // for 0 below would depend on the order of the tests.
  PluginId = 0;
  const host::CommandReport report = host.GlobalSetup();
  EXPECT_EQ(report.err, PF_Err_NONE);
  EXPECT_EQ(report.outAfter.my_version, 1021953u);
  EXPECT_TRUE(host.Registrations().empty());
  EXPECT_EQ(PluginId, 0);
  EXPECT_TRUE(report.Balanced());
}

TEST(Entry, RegistrationQueryPassesTheEffectsIdentity) {
  EffectFixture f;
  testsupport::ExpectPluginData(f.host.QueryPluginData(), {.calls = 1,
                                                           .result = PF_Err_NONE,
                                                           .name = "Lustrovia",
                                                           .matchName = "VELD Quorvantel",
                                                           .category = "Prism",
                                                           .entryPoint = "EffectMain",
                                                           .supportUrl = SupportUrl(),
                                                           .type = 0x65464B54,
                                                           .aeVersion = 13,
                                                           .aeSubVersion = 29,
                                                           .reservedInfo = 8});
  // With every pointer null there is no callback to hand the identity to, and the query answers
  // with an error instead of calling through it.
  EXPECT_EQ(PluginDataEntryFunction2(nullptr, nullptr, nullptr, nullptr, nullptr),
            PF_Err_BAD_CALLBACK_PARAM);
}

// A command with no handler still succeeds: the result is PF_Err_NONE, the out record is byte for
// byte what it was, and no suite is acquired. Adding a handler for one of these commands means
// taking it out of this list.
TEST(Entry, CommandsOutsideTheRoutingTableDoNothing) {
  EffectFixture f;
  const PF_Cmd commands[] = {PF_Cmd_RENDER,
                             PF_Cmd_GLOBAL_SETDOWN,
                             PF_Cmd_SEQUENCE_SETUP,
                             PF_Cmd_SEQUENCE_SETDOWN,
                             PF_Cmd_FRAME_SETUP,
                             PF_Cmd_EVENT,
                             999};
  for (const PF_Cmd cmd : commands) {
    const host::CommandReport report = f.instance->Send(cmd, nullptr, true);
    EXPECT_EQ(report.err, PF_Err_NONE) << cmd;
    EXPECT_TRUE(SameOutData(report.outBefore, report.outAfter)) << cmd;
    EXPECT_EQ(report.suites.acquired, 0) << cmd;
  }
}

TEST(Entry, ParamsSetupAddsTheCatalogueInOrder) {
  EffectFixture f;
  host::EffectInstance& instance = f.host.NewInstance(32, 32);
  const host::CommandReport report = instance.ParamsSetup();
  EXPECT_EQ(report.err, PF_Err_NONE);
  // The count includes the input layer at index 0, so the effect itself adds 145 definitions, at
  // indices 1 to 145.
  EXPECT_EQ(report.outAfter.num_params, 146);
  ASSERT_EQ(instance.params().Count(), 146);
  testing::ExpectCatalogueDefinitions(instance.params());
  // These two indices sit on either side of a boundary: the catalogue check passes i < 74 to
  // BuildParamDef, so 73 is the last definition built hidden and 74 the first built visible.
  EXPECT_TRUE(instance.params().Definition(74).ui_flags == 0);
  EXPECT_TRUE(instance.params().Definition(73).ui_flags & PF_PUI_INVISIBLE);
}

TEST(Entry, ARefusedParameterEndsSetupWithItsError) {
  EffectFixture f;
  host::EffectInstance& instance = f.host.NewInstance(32, 32);
  // The fortieth add call fails. The 39 before it filled indices 1 to 39, which with the input
  // layer makes 40 entries; a larger count would mean that set-up carried on after the refusal.
  f.host.faults().Fail(host::HostCall::kAddParam, 40, PF_Err_OUT_OF_MEMORY);
  const host::CommandReport report = instance.ParamsSetup();
  EXPECT_EQ(report.err, PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(report.outAfter.num_params, 146) << "the count is reported also after a failure";
  EXPECT_EQ(instance.params().Count(), 40) << "the input layer and parameters 1 to 39";
}

// Feeds single parameter changes to the effect and checks which of them ask the host to refresh
// the panel. Each case gets its own fixture, so no change carries over into the next.
TEST(Entry, ChangedParameterReactions) {
  struct Case {
    const char* name;
    PF_ParamIndex index;
    bool withParams;
    bool refresh;
  };
  // The refresh follows from the index alone, so Style asks for it even without a parameter array.
  // Valid indices run from 0 to 145; 146 and -1 lie just outside at either end and have to be
  // ignored without an error.
  const Case cases[] = {
      {"Style", 74, true, true},
      {"Style without params", 74, false, true},
      {"Light Color Mode (Chrome)", 118, true, true},
      {"Light Color Mode (Metal)", 88, true, true},
      {"3D Effect", 76, true, true},
      {"Follows", 83, true, false},
      {"Follows without params", 83, false, false},
      {"an ordinary slider", 92, true, false},
      {"index 146", 146, true, false},
      {"negative index", -1, true, false},
      {"the input layer", 0, true, false},
  };
  for (const Case& c : cases) {
    EffectFixture f;
    const host::CommandReport report = f.instance->UserChangedParam(c.index, c.withParams);
    EXPECT_EQ(report.err, PF_Err_NONE) << c.name;
    EXPECT_EQ((report.outAfter.out_flags & PF_OutFlag_REFRESH_UI) != 0, c.refresh) << c.name;
    // Masking out the refresh bit on both sides proves that the handler adds its bit to the flags
    // and does not replace the others.
    EXPECT_EQ(report.outAfter.out_flags & ~PF_OutFlag_REFRESH_UI,
              report.outBefore.out_flags & ~PF_OutFlag_REFRESH_UI)
        << c.name;
    EXPECT_TRUE(report.Balanced()) << c.name;
    // A change with no reaction must leave the whole record alone. Follows is excepted here, and
    // for it only the flags are compared.
    if (!c.refresh && c.index != 83) {
      EXPECT_TRUE(SameOutData(report.outBefore, report.outAfter)) << c.name;
    }
  }
  // A null extra record names no parameter, so the command succeeds and changes nothing.
  EffectFixture f;
  const host::CommandReport report = f.instance->UserChangedParamRaw(nullptr);
  EXPECT_EQ(report.err, PF_Err_NONE);
  EXPECT_TRUE(SameOutData(report.outBefore, report.outAfter));
}

// Follows changed while the host's array has no entry for it: the expression is left alone.
TEST(Entry, AFollowsChangeWithoutItsEntryTouchesNoExpression) {
  for (const bool gap : {false, true}) {
    EffectFixture f;
    f.Set(kParam3DFollows, 2);  // "Comp centre"
    // Removes just the entry of Follows; the run without the gap is the control that shows the
    // same change does write an expression when the entry is there.
    if (gap) f.instance->ShapeParamArray(-1, {IndexOfParam(kParam3DFollows)});
    // Has to come after the fixture and the set calls and right before the change, so that the
    // calls counted below stem from the change alone.
    f.project.ClearCalls();
    const host::CommandReport report = f.instance->UserChangedParam(83);
    EXPECT_EQ(report.err, PF_Err_NONE);
    EXPECT_EQ(report.outAfter.out_flags & PF_OutFlag_REFRESH_UI, 0);
    EXPECT_TRUE(report.Balanced());
    // With its entry the change writes the expression; without it the project is not asked.
    EXPECT_EQ(f.project.CountCalls(host::ProjectCall::kSetExpression), gap ? 0 : 1);
    EXPECT_EQ(f.project.Calls().empty(), gap);
    f.ExpectProjectHandlesReleased();
  }
}

// A host that reports fewer than the 146 parameters: the controls past its count are absent
// for every command, whatever its array holds there.
TEST(Entry, AHostReportingFewerParametersIsReadUpToItsCount) {
  constexpr int32_t kReported = 90;  // up to the Prism Metal colours; the Chrome group is past it
  {
    // UI update: everything up to the count is brought in line, nothing past it. With the whole
    // array the Chrome group would open, the Metal group close and the Chrome Light Color be
    // enabled under "Custom".
    EffectFixture f;
    f.Set(kParamStyle, 3);
    f.Set(kParam3DEnable, 1);
    f.Set(kParamChromeLightColorMode, 2);
    f.instance->ShapeParamArray(kReported);
    const host::CommandReport report = f.instance->UpdateParamsUi();
    EXPECT_EQ(report.err, PF_Err_NONE);
    EXPECT_TRUE(report.Balanced());
    EXPECT_FALSE(report.uiUpdates.empty());
    // No update may name an index at or past the reported count, even though the array behind it
    // still has entries there.
    for (const auto& update : report.uiUpdates) EXPECT_LT(update.index, kReported);
    // Depth was enabled by the 3D switch at index 76, below 90. The Chrome colour stays disabled
    // and both groups stay as they were, because switching them needs controls past the count.
    EXPECT_FALSE(f.Disabled(kParam3DDepth)) << "the 3D controls lie within the count";
    EXPECT_TRUE(f.Disabled(kParamChromeLightColor));
    EXPECT_FALSE(f.Collapsed(kParamMetalGroup));
    EXPECT_TRUE(f.Collapsed(kParamChromeGroup));
  }
  {
    // Parameter changes: the Style still asks for a refresh, but no group past the count is
    // touched; a Follows past the count is not acted on.
    EffectFixture f;
    f.Set(kParamStyle, 3);
    f.instance->ShapeParamArray(kReported);
    // Style is index 74, below the count of 90, so the change itself is still recognised.
    host::CommandReport report = f.instance->UserChangedParam(74);
    EXPECT_EQ(report.err, PF_Err_NONE);
    EXPECT_NE(report.outAfter.out_flags & PF_OutFlag_REFRESH_UI, 0);
    EXPECT_TRUE(report.uiUpdates.empty());
    EXPECT_TRUE(report.Balanced());

    f.Set(kParam3DFollows, 2);
    // The count is set to the index of Follows itself. Valid indices then end one before it, which
    // makes Follows the first control that is absent.
    f.instance->ShapeParamArray(IndexOfParam(kParam3DFollows));
    f.project.ClearCalls();
    report = f.instance->UserChangedParam(83);
    EXPECT_EQ(report.err, PF_Err_NONE);
    EXPECT_TRUE(f.project.Calls().empty());
  }
  {
    // Smart pre-render: the first control past the count is refused by the host, and that
    // error ends the pre-render with nothing handed over.
    EffectFixture f;
    f.instance->ShapeParamArray(kReported);
    const host::World input(8, 8, host::PixelDepth::k8);
    host::FrameRequest request;
    request.input = &input;
    request.currentTime = 45;
    const host::FrameResult frame = f.instance->RenderFrame(request);
    EXPECT_EQ(frame.err, PF_Err_INVALID_INDEX);
    // No data was handed over, so there is also nothing for the host to release, which the next
    // check confirms.
    EXPECT_EQ(frame.preRenderOutput.pre_render_data, nullptr);
    EXPECT_FALSE(frame.preRenderDataReleased);
    EXPECT_EQ(frame.render.cmd, 0) << "no smart render";
    EXPECT_TRUE(frame.preRender.Balanced());
    ASSERT_FALSE(frame.preRender.checkouts.empty());
    // The failed checkout has to be the last one recorded: pre-render stops at the first error and
    // does not go on to later controls.
    const host::ParamCheckoutRecord& last = frame.preRender.checkouts.back();
    EXPECT_EQ(last.index, IndexOfParam(kParamMetalFrost)) << "the first read past the count";
    EXPECT_EQ(last.result, PF_Err_INVALID_INDEX);
  }
}

// A parameter-utility suite whose update call fails the way a broken host or an exhausted
// process would, to see the exception guard map it.
bool gThrowBadAlloc = true;
// The suite takes a plain function pointer with nowhere to keep test state, so the global above
// selects which exception is thrown.
PF_Err ThrowingUpdate(PF_ProgPtr, PF_ParamIndex, const PF_ParamDef*) {
  if (gThrowBadAlloc) throw std::bad_alloc();
  throw std::runtime_error("damaged");
}

TEST(Entry, ExceptionsBecomeHostErrors) {
  struct Case {
    bool badAlloc;
    PF_Err expected;
  };
  // An allocation failure maps to the out-of-memory error, while the runtime_error stands for
  // other exceptions and maps to the damaged-structure error.
  for (const Case c :
       {Case{true, PF_Err_OUT_OF_MEMORY}, Case{false, PF_Err_INTERNAL_STRUCT_DAMAGED}}) {
    EffectFixture f;
    // Value-initialised, so every entry but the update call set next is null.
    PF_ParamUtilsSuite3 utils{};
    utils.PF_UpdateParamUI = &ThrowingUpdate;
    // Registered after the fixture is built, so the fixture's own set-up does not run against the
    // throwing suite.
    f.host.suites().Register(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, &utils);
    gThrowBadAlloc = c.badAlloc;
    f.Set(kParam3DEnable, 1);  // the next update has controls to enable
    const host::CommandReport report = f.instance->UpdateParamsUi();
    EXPECT_EQ(report.err, c.expected);
    EXPECT_FALSE(report.threw) << "nothing escapes the entry point";
    EXPECT_TRUE(report.Balanced()) << "the suite is released while the exception unwinds";
    // Locals are destroyed in reverse order, so utils goes before the fixture. Unregistering here
    // means the host no longer offers the suite by then.
    f.host.suites().Unregister(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
  }
}

// Calls the entry point directly, as the host wrapper would fill in the records. The commands that
// have to fill a record report a bad parameter when it is null; the two panel commands have
// nothing to act on and succeed.
TEST(Entry, NullRecordsAreRefusedWithoutATouch) {
  EXPECT_EQ(EffectMain(PF_Cmd_ABOUT, nullptr, nullptr, nullptr, nullptr, nullptr),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(EffectMain(PF_Cmd_GLOBAL_SETUP, nullptr, nullptr, nullptr, nullptr, nullptr),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(EffectMain(PF_Cmd_PARAMS_SETUP, nullptr, nullptr, nullptr, nullptr, nullptr),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(EffectMain(PF_Cmd_UPDATE_PARAMS_UI, nullptr, nullptr, nullptr, nullptr, nullptr),
            PF_Err_NONE);
  // Index 74 is Style, which normally sets the refresh flag, so this reaches the reaction with no
  // out record to write the flag to.
  PF_UserChangedParamExtra style{74};
  EXPECT_EQ(EffectMain(PF_Cmd_USER_CHANGED_PARAM, nullptr, nullptr, nullptr, nullptr, &style),
            PF_Err_NONE);
}

}  // namespace
}  // namespace lustrovia
