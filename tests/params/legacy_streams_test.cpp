// Legacy stream hiding through the project model: older instances are brought into line once,
// later updates only check.
#include <gtest/gtest.h>

#include "params/effect_fixture.h"

namespace lustrovia {
namespace {

using host::ProjectCall;
using testing::EffectFixture;

// The marker is the last legacy stream and doubles as the record of a finished pass. While it is
// visible the next update walks the streams; once it is hidden an update settles for four lookups.
constexpr PF_ParamIndex kMarkerIndex = 73;
// The first visible control, parameter id 53. Indices 1 to 73, marker included, must end up
// hidden, and 74 upwards must end up shown.
constexpr PF_ParamIndex kBoundary = 74;

// An instance as an older version of the effect left it: every stream visible.
void MakeOlderInstance(EffectFixture& f) {
  // Index 0 is the effect's input layer, so the walk starts at 1. The marker at 73 becomes visible
  // too, and that is what makes the next update run the full pass.
  for (PF_ParamIndex i = 1; i < kParamCount; ++i) f.project.SetStreamHidden(*f.instance, i, false);
}

// Checks both directions: a visible control left hidden fails just as a legacy stream left shown
// does.
void ExpectInLine(EffectFixture& f) {
  for (PF_ParamIndex i = 1; i < kParamCount; ++i) {
    EXPECT_EQ(f.project.StreamHidden(*f.instance, i), i < kBoundary) << "index " << i;
  }
}

TEST(LegacyStreams, AnOlderInstanceIsBroughtIntoLineByOneUpdate) {
  EffectFixture f;
  MakeOlderInstance(f);
  // Index 100 lies above the boundary, so the pass has to show it as well as hide the legacy
  // streams.
  f.project.SetStreamHidden(*f.instance, 100, true);  // a visible control hidden at stream level
  f.project.ClearCalls();
  const host::CommandReport report = f.instance->UpdateParamsUi();
  EXPECT_EQ(report.err, PF_Err_NONE);
  EXPECT_TRUE(report.Balanced());
  ExpectInLine(f);
  f.ExpectProjectHandlesReleased();

  // Only streams that differ are changed, never undoably, with the plug-in's identifier, and
  // the marker is hidden last.
  std::vector<host::ProjectCallRecord> sets;
  // Flag changes are collected in call order, because the order is checked below as well as the
  // count.
  for (const auto& call : f.project.Calls()) {
    if (call.call == ProjectCall::kSetDynamicStreamFlag) sets.push_back(call);
    if (call.call == ProjectCall::kGetNewEffectStreamByIndex ||
        call.call == ProjectCall::kGetNewEffectForEffect) {
      EXPECT_EQ(call.pluginId, 17);
    }
  }
  // Indices 1 to 72 make 72 calls, index 100 adds one and the marker at 73 adds the last. Streams
  // already in the right state add none.
  ASSERT_EQ(sets.size(), 74u) << "72 legacy streams hidden, one shown, then the marker";
  for (const auto& set : sets) {
    EXPECT_EQ(set.flag, AEGP_DynStreamFlag_HIDDEN);
    EXPECT_FALSE(set.undoable);
    EXPECT_EQ(set.value, set.index < kBoundary) << set.index;
  }
  // Counting from zero, entries 0 to 71 are the legacy streams, entry 72 is the control shown
  // again and entry 73 is the marker.
  EXPECT_EQ(sets[72].index, 100);
  EXPECT_EQ(sets.back().index, kMarkerIndex);
}

TEST(LegacyStreams, ACompletedPassLeavesOnlyTheFourChecks) {
  EffectFixture f;  // created with this catalogue: the legacy streams start hidden
  // The second round shows that a quick check leaves the instance as it found it, so later updates
  // stay equally cheap.
  for (int update = 0; update < 2; ++update) {
    f.project.ClearCalls();
    f.instance->UpdateParamsUi();
    EXPECT_EQ(f.project.CountCalls(ProjectCall::kGetNewEffectStreamByIndex), 4);
    EXPECT_EQ(f.project.CountCalls(ProjectCall::kSetDynamicStreamFlag), 0);
    EXPECT_EQ(f.project.CountCalls(ProjectCall::kDisposeEffect), 1);
    f.ExpectProjectHandlesReleased();
  }
  // The calls were cleared at the start of each round, so this list holds the lookups of the
  // second update alone.
  std::vector<PF_ParamIndex> checked;
  for (const auto& call : f.project.Calls()) {
    if (call.call == ProjectCall::kGetNewEffectStreamByIndex) checked.push_back(call.index);
  }
  // The marker is looked up first, then the three visible angles, which must not be hidden.
  EXPECT_EQ(checked, (std::vector<PF_ParamIndex>{kMarkerIndex, IndexOfParam(5), IndexOfParam(6),
                                                 IndexOfParam(42)}));
}

TEST(LegacyStreams, AHiddenVisibleAngleTriggersTheFullPass) {
  for (const ParamId angle : {5, 6, 42}) {
    EffectFixture f;
    f.instance->UpdateParamsUi();
    f.project.SetStreamHidden(*f.instance, IndexOfParam(angle), true);
    f.project.ClearCalls();
    f.instance->UpdateParamsUi();
    // The quick check makes 4 lookups and the streams run from 1 to 145, so more than 100 can only
    // mean a full pass.
    EXPECT_GT(f.project.CountCalls(ProjectCall::kGetNewEffectStreamByIndex), 100) << angle;
    ExpectInLine(f);
  }
}

TEST(LegacyStreams, AnInterruptedPassRunsAgain) {
  EffectFixture f;
  MakeOlderInstance(f);
  // The marker cannot be hidden this time: the pass is not recorded as complete.
  f.project.Fail(ProjectCall::kSetDynamicStreamFlag, kMarkerIndex, PF_Err_OUT_OF_MEMORY);
  // A failed flag change is not passed on as an error of the command.
  EXPECT_EQ(f.instance->UpdateParamsUi().err, PF_Err_NONE);
  EXPECT_FALSE(f.project.StreamHidden(*f.instance, kMarkerIndex));
  // Work done before the failure stays done; the marker alone decides whether the pass runs again.
  EXPECT_TRUE(f.project.StreamHidden(*f.instance, 1));
  f.project.ClearFailures();
  f.project.ClearCalls();
  f.instance->UpdateParamsUi();
  EXPECT_GT(f.project.CountCalls(ProjectCall::kGetNewEffectStreamByIndex), 100);
  ExpectInLine(f);
  f.project.ClearCalls();
  f.instance->UpdateParamsUi();
  EXPECT_EQ(f.project.CountCalls(ProjectCall::kGetNewEffectStreamByIndex), 4);
}

// A failure on one stream costs that stream only, while failing to get the effect handle ends the
// pass before any stream is opened.
TEST(LegacyStreams, HostFailuresSkipTheirStreamOrThePass) {
  EffectFixture f;
  MakeOlderInstance(f);
  f.project.Fail(ProjectCall::kGetNewEffectStreamByIndex, 10, PF_Err_INVALID_INDEX);
  // Stream 20 is already open when reading its flags fails, so its handle still has to be disposed
  // of; the release check below covers that.
  f.project.Fail(ProjectCall::kGetDynamicStreamFlags, 20, PF_Err_INVALID_INDEX);
  EXPECT_EQ(f.instance->UpdateParamsUi().err, PF_Err_NONE);
  EXPECT_FALSE(f.project.StreamHidden(*f.instance, 10));
  EXPECT_FALSE(f.project.StreamHidden(*f.instance, 20));
  EXPECT_TRUE(f.project.StreamHidden(*f.instance, 11));
  f.ExpectProjectHandlesReleased();

  EffectFixture g;
  MakeOlderInstance(g);
  g.project.Fail(ProjectCall::kGetNewEffectForEffect, -1, PF_Err_OUT_OF_MEMORY);
  g.project.ClearCalls();
  EXPECT_EQ(g.instance->UpdateParamsUi().err, PF_Err_NONE);
  // The one recorded call is the failed request for the effect handle.
  EXPECT_EQ(g.project.Calls().size(), 1u);
  EXPECT_FALSE(g.project.StreamHidden(*g.instance, 1));
}

TEST(LegacyStreams, AMissingSuiteOrPluginIdDoesNothing) {
  const std::pair<const char*, int32_t> suites[] = {
      {kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1},
      {kAEGPStreamSuite, kAEGPStreamSuiteVersion6},
      {kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion4},
      {kAEGPEffectSuite, kAEGPEffectSuiteVersion5}};
  // Empty call records show that all four suites are needed before the first project call. The
  // balance check covers the suites that were acquired before the missing one.
  for (const auto& [name, version] : suites) {
    EffectFixture f;
    MakeOlderInstance(f);
    f.host.suites().Withhold(name, version);
    f.project.ClearCalls();
    const host::CommandReport report = f.instance->UpdateParamsUi();
    EXPECT_EQ(report.err, PF_Err_NONE) << name;
    EXPECT_TRUE(report.Balanced()) << name;
    EXPECT_TRUE(f.project.Calls().empty()) << name;
  }
  // Premiere Pro, or no registration: PluginId 0.
  EffectFixture f;
  MakeOlderInstance(f);
  PluginId = 0;
  f.project.ClearCalls();
  f.instance->UpdateParamsUi();
  EXPECT_TRUE(f.project.Calls().empty());
}

TEST(LegacyStreams, SavedFlagsSurviveReopening) {
  EffectFixture f;
  MakeOlderInstance(f);
  f.instance->UpdateParamsUi();
  const host::SavedInstance saved = f.project.Save(*f.instance);
  host::EffectInstance& reopened = f.project.Reopen(saved);
  EXPECT_EQ(f.project.SaveProject(reopened), saved.project);
  f.project.ClearCalls();
  reopened.UpdateParamsUi();
  // Four lookups mean the hidden marker came back from the saved project, so reopening does not
  // start another full pass.
  EXPECT_EQ(f.project.CountCalls(ProjectCall::kGetNewEffectStreamByIndex), 4);
}

}  // namespace
}  // namespace lustrovia
