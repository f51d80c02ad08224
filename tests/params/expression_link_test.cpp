// The Vanishing Point expression link: written for Follows "Comp centre", removed for "Layer"
// only when it is the effect's own or blank.
#include "params/expression_link.h"

#include <gtest/gtest.h>

#include <string>

#include "params/effect_fixture.h"

namespace lustrovia {
namespace {

using host::ProjectCall;
using testing::EffectFixture;

// The point lies at half the comp's width and 55% of its height. In a 1920 by 1080 comp that is
// [960, 594], which fromComp converts to layer space. If evaluation throws, the catch yields the
// stream's own value. The text is compared in full, so any change to the effect's wording, even a
// space, must be repeated here.
const std::u16string kSolidExpression =
    u"try { fromComp([thisComp.width / 2, thisComp.height * 0.55]) + [0, 0]; } catch (e) { "
    u"value; }";
// Same point, but half the comp size is added after the conversion: [960, 540] in a 1920 by 1080
// comp.
const std::u16string kTextExpression =
    u"try { fromComp([thisComp.width / 2, thisComp.height * 0.55]) + [thisComp.width / 2, "
    u"thisComp.height / 2]; } catch (e) { value; }";

PF_ParamIndex VanishingPoint() { return IndexOfParam(kParam3DVanishingPoint); }

// Sets Follows and sends its change, as the host does after the user picks a choice.
host::CommandReport ChooseFollows(EffectFixture& f, int value) {
  // The value has to be stored before the change is sent, because the effect is told only which
  // parameter changed and has to look up the new choice.
  f.Set(kParam3DFollows, value);
  return f.instance->UserChangedParam(IndexOfParam(kParam3DFollows));
}

TEST(ExpressionLink, CompCentreWritesTheExpressionForTheLayerType) {
  struct Case {
    const char* name;
    AEGP_ObjectType type;
    const std::u16string* expected;
  };
  // The camera row covers a type with no form of its own: it gets the same expression as a solid.
  const Case cases[] = {{"solid", AEGP_ObjectType_AV, &kSolidExpression},
                        {"text", AEGP_ObjectType_TEXT, &kTextExpression},
                        {"shape", AEGP_ObjectType_VECTOR, &kTextExpression},
                        {"camera", AEGP_ObjectType_CAMERA, &kSolidExpression}};
  for (const Case& c : cases) {
    EffectFixture f;
    f.project.SetLayer(*f.instance, true, c.type);
    const host::CommandReport report = ChooseFollows(f, 2);
    EXPECT_EQ(report.err, PF_Err_NONE) << c.name;
    EXPECT_TRUE(report.Balanced()) << c.name;
    EXPECT_EQ(report.outAfter.out_flags & PF_OutFlag_REFRESH_UI, 0) << c.name;
    const host::StreamState s = f.project.Stream(*f.instance, VanishingPoint());
    EXPECT_EQ(s.expression, *c.expected) << c.name;
    EXPECT_TRUE(s.expressionEnabled) << c.name;
    f.ExpectProjectHandlesReleased();
  }
}

TEST(ExpressionLink, LayerRemovesOnlyOwnOrBlankExpressions) {
  struct Case {
    const char* name;
    std::u16string before;
    bool removed;
  };
  // Text is narrowed before it is examined, with each non-ASCII character becoming a question
  // mark. The accented comment therefore doesn't hide the marker behind it, and a lone accented
  // letter counts as neither blank nor the effect's own.
  const Case cases[] = {
      {"the effect's own", kSolidExpression, true},
      {"blanks only", u" \t\r\n  ", true},
      {"empty", u"", true},
      {"the user's own", u"wiggle(2, 30)", false},
      {"the marker after a non-ASCII character", u"// \u00e9t\u00e9\nthisComp.height * 0.55", true},
      {"a non-ASCII character alone", u"\u00e9", false},
  };
  for (const Case& c : cases) {
    EffectFixture f;
    f.project.SetExpression(*f.instance, VanishingPoint(), c.before, true);
    EXPECT_EQ(ChooseFollows(f, 1).err, PF_Err_NONE);
    const host::StreamState s = f.project.Stream(*f.instance, VanishingPoint());
    if (c.removed) {
      EXPECT_EQ(s.expression, u"") << c.name;
      EXPECT_FALSE(s.expressionEnabled) << c.name;
    } else {
      EXPECT_EQ(s.expression, c.before) << c.name;
      EXPECT_TRUE(s.expressionEnabled) << c.name;
      // Comparing the text alone would miss an expression that was rewritten with identical
      // content, so the number of write calls is checked too.
      EXPECT_EQ(f.project.CountCalls(ProjectCall::kSetExpression), 0) << c.name;
    }
    f.ExpectProjectHandlesReleased();
    EXPECT_EQ(f.project.LockedMemHandles(), 0);
  }
}

TEST(ExpressionLink, CompCentreReplacesTheUsersExpression) {
  EffectFixture f;
  // The user's expression starts out disabled, so the check below shows that the effect also
  // switches the expression on after writing it.
  f.project.SetExpression(*f.instance, VanishingPoint(), u"wiggle(2, 30)", false);
  ChooseFollows(f, 2);
  const host::StreamState s = f.project.Stream(*f.instance, VanishingPoint());
  EXPECT_EQ(s.expression, kSolidExpression);
  EXPECT_TRUE(s.expressionEnabled);
  // And back: the written expression is recognised as the effect's own.
  ChooseFollows(f, 1);
  EXPECT_EQ(f.project.Stream(*f.instance, VanishingPoint()).expression, u"");
}

TEST(ExpressionLink, TheLayerTypeComesFromSuite15Else14) {
  struct Case {
    const char* name;
    bool withhold15, withhold14, hasLayer;
    int32_t versionAsked;  // 0: no layer-type call
    const std::u16string* expected;
  };
  // Each row uses a text layer. The solid expression therefore appears only when the layer type
  // could not be obtained, which makes it the fallback.
  const Case cases[] = {{"15 present", false, false, true, 15, &kTextExpression},
                        {"only 14", true, false, true, 14, &kTextExpression},
                        {"neither", true, true, true, 0, &kSolidExpression},
                        {"no layer", false, false, false, 0, &kSolidExpression}};
  for (const Case& c : cases) {
    EffectFixture f;
    f.project.SetLayer(*f.instance, c.hasLayer, AEGP_ObjectType_TEXT);
    if (c.withhold15) f.host.suites().Withhold(kAEGPLayerSuite, kAEGPLayerSuiteVersion9);
    if (c.withhold14) f.host.suites().Withhold(kAEGPLayerSuite, kAEGPLayerSuiteVersion8);
    const host::CommandReport report = ChooseFollows(f, 2);
    EXPECT_TRUE(report.Balanced()) << c.name;
    // Stays 0 when no layer-type call was recorded, matching the 0 in the table.
    int32_t asked = 0;
    for (const auto& call : f.project.Calls()) {
      if (call.call == ProjectCall::kGetLayerObjectType) asked = call.suiteVersion;
    }
    EXPECT_EQ(asked, c.versionAsked) << c.name;
    EXPECT_EQ(f.project.Stream(*f.instance, VanishingPoint()).expression, *c.expected) << c.name;
  }
}

TEST(ExpressionLink, HostFailuresSkipTheirStep) {
  {
    // A refused expression is not enabled.
    EffectFixture f;
    f.project.Fail(ProjectCall::kSetExpression, -1, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(ChooseFollows(f, 2).err, PF_Err_NONE);
    // Enabling after a refused write would switch on whatever expression the stream held before,
    // so the state call has to be skipped.
    EXPECT_EQ(f.project.CountCalls(ProjectCall::kSetExpressionState), 0);
    f.ExpectProjectHandlesReleased();
  }
  {
    // An unreadable expression counts as none: "Layer" clears the stream.
    EffectFixture f;
    // When it can be read, this text is kept, as the removal test shows. It is cleared here only
    // because the failed read makes it look empty.
    f.project.SetExpression(*f.instance, VanishingPoint(), u"wiggle(2, 30)", true);
    f.project.Fail(ProjectCall::kGetExpression, -1, PF_Err_OUT_OF_MEMORY);
    ChooseFollows(f, 1);
    EXPECT_EQ(f.project.Stream(*f.instance, VanishingPoint()).expression, u"");
  }
  {
    // No stream: the effect handle is still disposed of.
    EffectFixture f;
    // By the time the stream is requested, the effect handle has already been obtained. The early
    // exit still has to dispose of it, exactly once.
    f.project.Fail(ProjectCall::kGetNewEffectStreamByIndex, -1, PF_Err_INVALID_INDEX);
    ChooseFollows(f, 2);
    EXPECT_EQ(f.project.CountCalls(ProjectCall::kDisposeEffect), 1);
    f.ExpectProjectHandlesReleased();
  }
  {
    // A locked handle that cannot be read is still unlocked and freed.
    EffectFixture f;
    f.project.Fail(ProjectCall::kLockMemHandle, -1, PF_Err_OUT_OF_MEMORY);
    ChooseFollows(f, 2);
    // Choosing 2 also fetches the current expression, which is why a memory handle has to be freed
    // even on the path that writes.
    EXPECT_EQ(f.project.CountCalls(ProjectCall::kFreeMemHandle), 1);
    f.ExpectProjectHandlesReleased();
  }
}

TEST(ExpressionLink, NothingHappensWithoutRegistrationUnderPremiereOrWithoutASuite) {
  {
    EffectFixture f;
    // The fixture's constructor has already run the global setup, so the identifier is cleared
    // afterwards to imitate a missing registration. Calls made during setup are then dropped so
    // that only those caused by the choice are counted.
    PluginId = 0;
    f.project.ClearCalls();
    ChooseFollows(f, 2);
    EXPECT_TRUE(f.project.Calls().empty());
  }
  {
    host::HostOptions premiere;
    // This must be set before the fixture is built, because its constructor runs the global setup,
    // where the host's identity decides whether the effect registers.
    premiere.applId = FourCharCode("PrMr");
    EffectFixture f(premiere);
    EXPECT_EQ(PluginId, 0);
    PluginId = 17;  // even with an identifier, Premiere Pro gets no project edits
    f.project.ClearCalls();
    ChooseFollows(f, 2);
    EXPECT_TRUE(f.project.Calls().empty());
  }
  // Each suite is withheld alone, and one missing suite is enough to prevent every project call.
  // The layer suite is absent from the list because losing it only changes which expression is
  // written.
  const std::pair<const char*, int32_t> suites[] = {
      {kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1},
      {kAEGPStreamSuite, kAEGPStreamSuiteVersion6},
      {kAEGPEffectSuite, kAEGPEffectSuiteVersion5},
      {kAEGPMemorySuite, kAEGPMemorySuiteVersion1}};
  for (const auto& [name, version] : suites) {
    EffectFixture f;
    f.host.suites().Withhold(name, version);
    f.project.ClearCalls();
    const host::CommandReport report = ChooseFollows(f, 2);
    EXPECT_TRUE(report.Balanced()) << name;
    EXPECT_TRUE(f.project.Calls().empty()) << name;
  }
}

TEST(ExpressionLink, TextHelpers) {
  const char16_t mixed[] = u"a\u00e9b\u4e2dc";
  EXPECT_EQ(NarrowExpression(mixed, 4096), "a?b?c");
  // The limit counts characters of the input: three of them give a, the replaced accent and b.
  EXPECT_EQ(NarrowExpression(mixed, 3), "a?b");
  EXPECT_EQ(NarrowExpression(nullptr, 10), "");
  EXPECT_TRUE(ExpressionIsBlank(" \t\r\n"));
  EXPECT_FALSE(ExpressionIsBlank(" x "));
  EXPECT_TRUE(ExpressionIsOurs("thisComp.height * 0.55"));
  // The marker has to match completely. This text is only its beginning, so it belongs to the
  // user.
  EXPECT_FALSE(ExpressionIsOurs("thisComp.height * 0.5"));
}

TEST(ExpressionLink, ALongExpressionIsReadUpToTheLimit) {
  // The marker beyond the first 4096 characters is not seen: the expression is the user's.
  EffectFixture f;
  // The 4096 spaces use up the whole limit, so the marker starts just past the last character
  // read.
  const std::u16string longText = std::u16string(4096, u' ') + u"thisComp.height * 0.55";
  f.project.SetExpression(*f.instance, VanishingPoint(), longText, true);
  ChooseFollows(f, 1);
  EXPECT_EQ(f.project.Stream(*f.instance, VanishingPoint()).expression, u"")
      << "blank within the limit counts as no expression";
  // One x and 4095 spaces again make 4096 characters. The part that is read is now neither blank
  // nor marked, so the expression must survive.
  const std::u16string userText = u"x" + std::u16string(4095, u' ') + u"thisComp.height * 0.55";
  f.project.SetExpression(*f.instance, VanishingPoint(), userText, true);
  ChooseFollows(f, 1);
  EXPECT_EQ(f.project.Stream(*f.instance, VanishingPoint()).expression, userText);
}

}  // namespace
}  // namespace lustrovia
