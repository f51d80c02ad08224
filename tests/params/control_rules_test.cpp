// Enabling of controls and focus of the style groups, through the host's parameter-UI updates.
#include <gtest/gtest.h>

#include <string>

#include "params/effect_fixture.h"

namespace lustrovia {
namespace {

using testing::EffectFixture;

TEST(ControlRules, AFreshInstanceNeedsNoUiChanges) {
  EffectFixture f;
  // No update is expected because the state left by ParamsSetup must already agree with the
  // enabling and group rules. A default that disagreed with its rule would show up here as an
  // extra update.
  const host::CommandReport report = f.instance->UpdateParamsUi();
  EXPECT_EQ(report.err, PF_Err_NONE);
  EXPECT_TRUE(report.uiUpdates.empty());
  EXPECT_TRUE(report.Balanced());
}

TEST(ControlRules, LightColorIsUsableOnlyUnderCustomPerStyle) {
  EffectFixture f;
  struct Step {
    const char* name;
    double metalMode, chromeMode;
    bool metalColorDisabled, chromeColorDisabled;
  };
  // The steps share one instance, so each starts from the flags left by the one before. Going back
  // to both automatic at the end checks that a control can be disabled again after it was enabled.
  const Step steps[] = {
      {"both automatic", 1, 1, true, true},       {"Metal custom", 2, 1, false, true},
      {"both custom", 2, 2, false, false},        {"Chrome custom only", 1, 2, true, false},
      {"both automatic again", 1, 1, true, true},
  };
  for (const Step& s : steps) {
    f.Set(kParamMetalLightColorMode, s.metalMode);
    f.Set(kParamChromeLightColorMode, s.chromeMode);
    const host::CommandReport report = f.instance->UpdateParamsUi();
    EXPECT_EQ(report.err, PF_Err_NONE) << s.name;
    EXPECT_TRUE(report.Balanced()) << s.name;
    EXPECT_EQ(f.Disabled(kParamMetalLightColor), s.metalColorDisabled) << s.name;
    EXPECT_EQ(f.Disabled(kParamChromeLightColor), s.chromeColorDisabled) << s.name;
  }
}

TEST(ControlRules, TheSevenThreeDControlsFollowTheCheckbox) {
  EffectFixture f;
  const ParamId controls[] = {121, 122, 124, 5, 125, 123, 127};
  // The order of values matters. The seven controls start out disabled, so beginning with 1.0
  // makes each pass flip all of them. Beginning with 0.0 would produce no updates and fail the
  // count below.
  for (const double on : {1.0, 0.0, 1.0}) {
    f.Set(kParam3DEnable, on);
    const host::CommandReport report = f.instance->UpdateParamsUi();
    // The count is asserted, not just expected, because the loop and the later check index entries
    // 0 to 6 directly.
    ASSERT_EQ(report.uiUpdates.size(), 7u) << "one update per control that changes";
    for (size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(report.uiUpdates[i].index, IndexOfParam(controls[i])) << "in the fixed order";
      EXPECT_EQ(f.Disabled(controls[i]), on == 0.0) << controls[i];
    }
    // The copy handed to the host is the whole definition with only the disabled flag changed.
    const PF_ParamDef& sent = report.uiUpdates[6].def;
    // Entry 6 belongs to control 127, the last in the list. The disabled bit lives in ui_flags, so
    // type, name and flags must arrive as they were defined.
    EXPECT_EQ(sent.param_type, PF_Param_POPUP);
    EXPECT_STREQ(sent.name, "Follows");
    EXPECT_EQ(sent.flags, PF_ParamFlag_SUPERVISE);
  }
  // Nothing changes when the state is already right: no host calls.
  EXPECT_TRUE(f.instance->UpdateParamsUi().uiUpdates.empty());
}

TEST(ControlRules, StyleGroupFocus) {
  struct Case {
    const char* name;
    double style;
    bool metalClosed, chromeClosed;
    bool styleChanged;  // a Style change forces the focus; a UI update does not
    bool metalClosedAfter, chromeClosedAfter;
  };
  // On a UI update, only one combination is corrected: the chosen group closed while the other is
  // open. With Metal chosen, closed/open becomes open/closed, while closed/closed and open/open
  // stay as the user left them. A Style change sets both groups whatever their state.
  const Case cases[] = {
      {"Metal chosen, both wrong", 1, true, false, false, false, true},
      {"Metal chosen, both closed by the user", 1, true, true, false, true, true},
      {"Metal chosen, both open by the user", 1, false, false, false, false, false},
      {"Chrome chosen, both wrong", 3, false, true, false, true, false},
      {"the separator counts as Chrome", 2, false, true, false, true, false},
      {"Style change forces Metal", 1, true, true, true, false, true},
      {"Style change forces Chrome", 3, false, false, true, true, false},
      {"Style change with the groups right", 3, true, false, true, true, false},
  };
  for (const Case& c : cases) {
    EffectFixture f;
    // Set stores the value without notifying the effect, so the forced path runs only when
    // UserChangedParam is called below.
    f.Set(kParamStyle, c.style);
    f.SetCollapsed(kParamMetalGroup, c.metalClosed);
    f.SetCollapsed(kParamChromeGroup, c.chromeClosed);
    const host::CommandReport report = c.styleChanged
                                           ? f.instance->UserChangedParam(IndexOfParam(53))
                                           : f.instance->UpdateParamsUi();
    EXPECT_EQ(report.err, PF_Err_NONE) << c.name;
    EXPECT_TRUE(report.Balanced()) << c.name;
    EXPECT_EQ(f.Collapsed(kParamMetalGroup), c.metalClosedAfter) << c.name;
    EXPECT_EQ(f.Collapsed(kParamChromeGroup), c.chromeClosedAfter) << c.name;
  }
}

// Without one of the two group starts in the array the focus does nothing, forced or not, even
// with both groups in the wrong state.
TEST(ControlRules, StyleGroupFocusNeedsBothGroupStarts) {
  // Each group is left out in turn, and each time both paths run, giving four combinations.
  for (const ParamId missing : {kParamMetalGroup, kParamChromeGroup}) {
    for (const bool styleChanged : {false, true}) {
      EffectFixture f;
      // Style 1 with Metal closed and Chrome open is the state that both paths would normally
      // correct. If it survives, the missing group start is the reason.
      f.Set(kParamStyle, 1);
      f.SetCollapsed(kParamMetalGroup, true);
      f.SetCollapsed(kParamChromeGroup, false);
      f.instance->ShapeParamArray(-1, {IndexOfParam(missing)});
      const host::CommandReport report = styleChanged
                                             ? f.instance->UserChangedParam(IndexOfParam(53))
                                             : f.instance->UpdateParamsUi();
      const std::string name = "without " + std::to_string(missing) +
                               (styleChanged ? ", Style changed" : ", UI update");
      EXPECT_EQ(report.err, PF_Err_NONE) << name;
      EXPECT_TRUE(report.Balanced()) << name;
      // Updates for other controls are not ruled out here. Only the two groups must stay
      // untouched, including the one that is still present.
      for (const auto& update : report.uiUpdates) {
        EXPECT_NE(update.index, IndexOfParam(kParamMetalGroup)) << name;
        EXPECT_NE(update.index, IndexOfParam(kParamChromeGroup)) << name;
      }
      EXPECT_TRUE(f.Collapsed(kParamMetalGroup)) << name;
      EXPECT_FALSE(f.Collapsed(kParamChromeGroup)) << name;
    }
  }
}

TEST(ControlRules, LegacyGroupsAndAnglesAreCollapsedAgain) {
  EffectFixture f;
  // SetCollapsed writes the flag straight into the stored definition without calling the effect,
  // so all three changes are still pending when UpdateParamsUi runs.
  f.SetCollapsed(2, false);   // legacy group start "Animation"
  f.SetCollapsed(82, false);  // legacy angle "Light Angle"
  f.SetCollapsed(33, false);  // legacy checkbox: not a group or angle, left alone
  const host::CommandReport report = f.instance->UpdateParamsUi();
  ASSERT_EQ(report.uiUpdates.size(), 2u);
  EXPECT_EQ(report.uiUpdates[0].index, IndexOfParam(2));
  EXPECT_EQ(report.uiUpdates[1].index, IndexOfParam(82));
  EXPECT_TRUE(f.Collapsed(2));
  EXPECT_TRUE(f.Collapsed(82));
  EXPECT_FALSE(f.Collapsed(33));
  // An update replaces the stored definition. Sending one built from scratch, not from a copy,
  // would lose this flag and make the hidden control appear.
  EXPECT_TRUE(f.Def(82).ui_flags & PF_PUI_INVISIBLE) << "the rest of the definition is kept";
}

TEST(ControlRules, WithoutParamsOrTheSuiteNothingChanges) {
  EffectFixture f;
  // Switching the checkbox on makes seven updates due. Without this line the empty lists below
  // would prove nothing, since a fresh instance needs none.
  f.Set(kParam3DEnable, 1);
  host::CommandReport report = f.instance->UpdateParamsUi(/*withParams=*/false);
  EXPECT_EQ(report.err, PF_Err_NONE);
  EXPECT_TRUE(report.uiUpdates.empty());

  // The call without params changed nothing, so the same seven updates are still due and only the
  // missing suite can hold them back.
  f.host.suites().Withhold(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
  report = f.instance->UpdateParamsUi();
  EXPECT_EQ(report.err, PF_Err_NONE);
  EXPECT_TRUE(report.uiUpdates.empty());
  EXPECT_TRUE(report.Balanced());
  // The checkbox is on, yet Depth keeps its old disabled flag because no update could be sent.
  EXPECT_TRUE(f.Disabled(kParam3DDepth));
}

TEST(ControlRules, AHostRefusingAnUpdateIsNotReported) {
  EffectFixture f;
  f.Set(kParam3DEnable, 1);
  // The controls are updated independently, so a refusal must neither end the loop nor turn into
  // an error of the command. The refused calls still appear in uiUpdates, which is why seven
  // entries are expected.
  f.host.faults().Fail(host::HostCall::kUpdateParamUI, -1, PF_Err_OUT_OF_MEMORY);
  const host::CommandReport report = f.instance->UpdateParamsUi();
  EXPECT_EQ(report.err, PF_Err_NONE);
  EXPECT_EQ(report.uiUpdates.size(), 7u) << "every control is still tried";
}

}  // namespace
}  // namespace lustrovia
