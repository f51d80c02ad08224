// A host that refuses a suite at any one of the points where the effect asks for one: global
// set-up skips only the registration, a UI update skips only the work that suite serves, the
// parameter reactions skip their project edit, smart render fails without the world suite and
// renders the same image without the iterate suite. Every acquired suite is released and every
// project handle disposed of, whatever was refused.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "host/project_model.h"
#include "host_interface/ae_project_suites.h"
#include "reliability_fixture.h"

namespace lustrovia::reliability {
namespace {

// ----- Which suites the effect asks for, in order ----------------------------------------------

std::mutex gLogMutex;
std::vector<std::string> gAcquisitions;  // "name version", one per AcquireSuite call
std::atomic<SPBasicSuite*> gHostBasicSuite{nullptr};

SPErr LoggedAcquire(const char* name, int32_t version, const void** suite) {
  {
    std::lock_guard lock(gLogMutex);
    gAcquisitions.push_back(std::string(name ? name : "") + " " + std::to_string(version));
  }
  return gHostBasicSuite.load()->AcquireSuite(name, version, suite);
}

// EffectMain behind a basic suite that notes every acquisition and passes it on to the host's.
PF_Err LoggingEffectMain(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                         PF_LayerDef* output, void* extra) {
  if (!in || !in->pica_basicP) return EffectMain(cmd, in, out, params, output, extra);
  SPBasicSuite* hostSuite = in->pica_basicP;
  gHostBasicSuite = hostSuite;
  SPBasicSuite logging = *hostSuite;
  logging.AcquireSuite = &LoggedAcquire;
  in->pica_basicP = &logging;
  const PF_Err err = EffectMain(cmd, in, out, params, output, extra);
  in->pica_basicP = hostSuite;
  return err;
}

std::vector<std::string> TakeAcquisitions() {
  std::lock_guard lock(gLogMutex);
  std::vector<std::string> taken;
  taken.swap(gAcquisitions);
  return taken;
}

bool IsSuite(const std::string& entry, const char* name, int32_t version) {
  return entry == std::string(name) + " " + std::to_string(version);
}

// ----- A project with an instance of the effect on a text layer ------------------------------

struct Project {
  host::MinimalHost host;
  host::ProjectModel model{host};
  host::EffectInstance* instance = nullptr;

  explicit Project(bool globalSetup = true) {
    PluginId = 0;
    host.UseEntryPoint(&LoggingEffectMain, &PluginDataEntryFunction2);
    if (globalSetup) {
      EXPECT_EQ(host.GlobalSetup().err, PF_Err_NONE);
    }
    instance = &host.NewInstance(20, 14);
    EXPECT_EQ(instance->ParamsSetup().err, PF_Err_NONE);
    model.SetLayer(*instance, true, AEGP_ObjectType_TEXT);
    TakeAcquisitions();
  }
  ~Project() { PluginId = 0; }

  void Set(ParamId id, double v) {
    EXPECT_TRUE(instance->params().SetValueById(id, ParamValue::Number(v))) << id;
  }
  void SetCollapsed(ParamId id, bool collapsed) {
    PF_ParamDef def = instance->params().Definition(IndexOfParam(id));
    def.flags = collapsed ? (def.flags | PF_ParamFlag_START_COLLAPSED)
                          : (def.flags & ~PF_ParamFlag_START_COLLAPSED);
    instance->params().ApplyUiUpdate(IndexOfParam(id), def);
  }
  void ExpectHandlesDisposed(const std::string& at) const {
    EXPECT_EQ(model.OpenEffects(), 0) << at;
    EXPECT_EQ(model.OpenStreams(), 0) << at;
    EXPECT_EQ(model.OpenMemHandles(), 0) << at;
  }
};

// Every suite acquired during the command released, and exactly the one acquisition refused.
void ExpectSuitesBalanced(const host::CommandReport& r, const std::string& at) {
  EXPECT_EQ(r.suites.acquired, r.suites.released) << at;
  EXPECT_TRUE(r.outstandingSuites.empty()) << at;
  EXPECT_EQ(r.suites.unmatchedReleases, 0) << at;
  EXPECT_EQ(r.suites.refused, 1) << at;
}

// Runs a command once as is, then once for every acquisition it makes with that acquisition
// refused; check(point, suite, report) judges each refused run, run(project) makes the command
// on a freshly prepared project.
void SweepRefusals(
    const char* command, const std::function<void(Project&)>& prepare,
    const std::function<host::CommandReport(Project&)>& run,
    const std::function<void(Project&, const std::string&, const host::CommandReport&)>& check) {
  std::vector<std::string> clean;
  {
    Project p;
    prepare(p);
    TakeAcquisitions();
    run(p);
    clean = TakeAcquisitions();
  }
  for (size_t n = 1; n <= clean.size(); ++n) {
    Project p;
    prepare(p);
    TakeAcquisitions();
    p.host.suites().RefuseAcquisition(static_cast<int64_t>(n));
    const host::CommandReport report = run(p);
    p.host.suites().RefuseAcquisition(0);
    const std::vector<std::string> made = TakeAcquisitions();
    const std::string at = std::string(command) + ", " + clean[n - 1] + " refused (acquisition " +
                           std::to_string(n) + ")";
    ASSERT_GE(made.size(), n) << at;
    ASSERT_EQ(made[n - 1], clean[n - 1]) << at << ": the acquisitions before it changed";
    ExpectSuitesBalanced(report, at);
    p.ExpectHandlesDisposed(at);
    check(p, made[n - 1], report);
  }
  std::cout << "[ figures  ] " << command << ": " << clean.size() << " acquisition points\n";
}

// ----- UI update: what each part of the work changed ------------------------------------------

struct UiOutcome {
  std::vector<std::string> controls;  // disabling and collapsing of controls
  std::vector<std::string> groups;    // opening and closing of the two style groups
  std::vector<std::string> streams;   // stream visibility set in the project
};

UiOutcome OutcomeOf(Project& p, const host::CommandReport& r) {
  UiOutcome o;
  const PF_ParamIndex metal = IndexOfParam(kParamMetalGroup);
  const PF_ParamIndex chrome = IndexOfParam(kParamChromeGroup);
  for (const host::UiUpdateRecord& u : r.uiUpdates) {
    const std::string entry = std::to_string(u.index) + ":" + std::to_string(u.def.ui_flags) + ":" +
                              std::to_string(u.def.flags);
    (u.index == metal || u.index == chrome ? o.groups : o.controls).push_back(entry);
  }
  for (const host::ProjectCallRecord& c : p.model.Calls()) {
    if (c.call == host::ProjectCall::kSetDynamicStreamFlag) {
      o.streams.push_back(std::to_string(c.index) + (c.value ? ":hidden" : ":shown"));
    }
  }
  return o;
}

// An older project whose streams are out of line, the Style's group closed and the other one
// open, a custom light colour and the 3D look on: every part of the UI update has work to do.
void PrepareUiUpdate(Project& p) {
  p.Set(kParamStyle, 1);
  p.Set(kParamMetalLightColorMode, 2);
  p.Set(kParam3DEnable, 1);
  p.SetCollapsed(kParamMetalGroup, true);
  p.SetCollapsed(kParamChromeGroup, false);
  p.model.SetStreamHidden(*p.instance, 10, false);
  p.model.SetStreamHidden(*p.instance, IndexOfParam(82), false);
  p.model.SetStreamHidden(*p.instance, IndexOfParam(kParamStyle), true);
  p.model.ClearCalls();
}

bool IsProjectSuite(const std::string& s) {
  return IsSuite(s, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1) ||
         IsSuite(s, kAEGPStreamSuite, kAEGPStreamSuiteVersion6) ||
         IsSuite(s, kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion4) ||
         IsSuite(s, kAEGPEffectSuite, kAEGPEffectSuiteVersion5);
}

TEST(MissingSuites, UpdateParamsUiSkipsOnlyTheWorkOfTheMissingSuite) {
  UiOutcome clean;
  {
    Project p;
    PrepareUiUpdate(p);
    clean = OutcomeOf(p, p.instance->UpdateParamsUi());
    ASSERT_FALSE(clean.controls.empty());
    ASSERT_FALSE(clean.groups.empty());
    ASSERT_FALSE(clean.streams.empty());
  }
  bool controlsSkipped = false, groupsSkipped = false;
  SweepRefusals(
      "UI update", &PrepareUiUpdate, [](Project& p) { return p.instance->UpdateParamsUi(); },
      [&](Project& p, const std::string& at, const host::CommandReport& r) {
        EXPECT_EQ(r.err, PF_Err_NONE) << at;
        const UiOutcome o = OutcomeOf(p, r);
        if (IsSuite(at, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3)) {
          // Without the param utils suite the greying out, the collapsing or the group focus
          // (whichever asked for it) is skipped as a whole; the project is still brought into
          // line.
          EXPECT_TRUE(o.controls.empty() || o.controls == clean.controls) << at;
          EXPECT_TRUE(o.groups.empty() || o.groups == clean.groups) << at;
          EXPECT_TRUE(o.controls.empty() || o.groups.empty()) << at << ": nothing was skipped";
          controlsSkipped |= o.controls.empty();
          groupsSkipped |= o.groups.empty();
          EXPECT_EQ(o.streams, clean.streams) << at;
        } else if (IsProjectSuite(at)) {
          // Without any of the project suites no stream is touched, and the marker stays
          // visible so that the next update tries again.
          EXPECT_TRUE(o.streams.empty()) << at;
          EXPECT_FALSE(p.model.StreamHidden(*p.instance, IndexOfParam(82))) << at;
          EXPECT_EQ(o.controls, clean.controls) << at;
          EXPECT_EQ(o.groups, clean.groups) << at;
        } else {
          ADD_FAILURE() << at << ": a suite the UI update has no use for";
        }
      });
  EXPECT_TRUE(controlsSkipped && groupsSkipped)
      << "the greying out and the group focus each depend on the param utils suite";
}

TEST(MissingSuites, AStyleChangeStillAsksForARefresh) {
  const auto prepare = [](Project& p) {
    p.Set(kParamStyle, 3);
    p.SetCollapsed(kParamChromeGroup, true);
    p.SetCollapsed(kParamMetalGroup, false);
  };
  SweepRefusals(
      "Style change", prepare,
      [](Project& p) { return p.instance->UserChangedParam(IndexOfParam(kParamStyle)); },
      [](Project&, const std::string& at, const host::CommandReport& r) {
        EXPECT_EQ(r.err, PF_Err_NONE) << at;
        EXPECT_TRUE(IsSuite(at, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3)) << at;
        EXPECT_TRUE(r.uiUpdates.empty()) << at << ": the groups changed without the suite";
        EXPECT_NE(r.outAfter.out_flags & PF_OutFlag_REFRESH_UI, 0) << at;
      });
}

// The expression written or removed when Follows changes, as the project saw it.
std::vector<std::u16string> ExpressionsWritten(Project& p) {
  std::vector<std::u16string> texts;
  for (const host::ProjectCallRecord& c : p.model.Calls())
    if (c.call == host::ProjectCall::kSetExpression) texts.push_back(c.text);
  return texts;
}

TEST(MissingSuites, FollowsChangesSkipTheirEditOrFallBackToTheOlderLayerSuite) {
  for (const bool toComp : {true, false}) {
    const auto prepare = [toComp](Project& p) {
      if (!toComp) {
        // An expression the effect wrote earlier, to be removed.
        p.Set(kParam3DFollows, 2);
        p.instance->UserChangedParam(IndexOfParam(kParam3DFollows));
      }
      p.Set(kParam3DFollows, toComp ? 2 : 1);
      p.model.ClearCalls();
    };
    const auto run = [](Project& p) {
      return p.instance->UserChangedParam(IndexOfParam(kParam3DFollows));
    };
    std::vector<std::u16string> clean;
    {
      Project p;
      prepare(p);
      run(p);
      clean = ExpressionsWritten(p);
      ASSERT_EQ(clean.size(), 1u);
    }
    SweepRefusals(toComp ? "Follows to Comp centre" : "Follows to Layer", prepare, run,
                  [&](Project& p, const std::string& at, const host::CommandReport& r) {
                    EXPECT_EQ(r.err, PF_Err_NONE) << at;
                    EXPECT_EQ(r.outAfter.out_flags & PF_OutFlag_REFRESH_UI, 0) << at;
                    const bool layerSuite = IsSuite(at, kAEGPLayerSuite, kAEGPLayerSuiteVersion9) ||
                                            IsSuite(at, kAEGPLayerSuite, kAEGPLayerSuiteVersion8);
                    if (layerSuite) {
                      // The other version of the layer suite answers the layer type.
                      EXPECT_EQ(ExpressionsWritten(p), clean) << at;
                    } else {
                      EXPECT_TRUE(ExpressionsWritten(p).empty()) << at;
                    }
                  });
  }
}

TEST(MissingSuites, GlobalSetupSkipsOnlyTheRegistration) {
  std::vector<std::string> clean;
  PF_OutData cleanOut{};
  {
    Project p(false);
    const host::CommandReport r = p.host.GlobalSetup();
    cleanOut = r.outAfter;
    clean = TakeAcquisitions();
    ASSERT_EQ(p.host.Registrations().size(), 1u);
    ASSERT_NE(PluginId, 0u);
  }
  ASSERT_EQ(clean.size(), 1u);
  Project p(false);
  p.host.suites().RefuseAcquisition(1);
  const host::CommandReport r = p.host.GlobalSetup();
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(r.suites.refused, 1);
  EXPECT_EQ(r.suites.acquired, r.suites.released);
  EXPECT_TRUE(p.host.Registrations().empty());
  EXPECT_EQ(PluginId, 0u);
  EXPECT_EQ(r.outAfter.my_version, cleanOut.my_version);
  EXPECT_EQ(r.outAfter.out_flags, cleanOut.out_flags);
  EXPECT_EQ(r.outAfter.out_flags2, cleanOut.out_flags2);
  std::cout << "[ figures  ] global set-up: 1 acquisition point\n";
}

TEST(MissingSuites, SmartRenderNeedsTheWorldSuiteButNotTheIterateSuite) {
  for (const Look& look : kLooks) {
    Project p;
    p.Set(kParamStyle, look.metal ? 1 : 3);
    p.Set(kParam3DEnable, look.threeD ? 1 : 0);
    const World input = RingLayer(PixelDepth::k16);
    const FrameResult reference = p.instance->RenderFrame(FrameAt(&input));
    ASSERT_EQ(reference.err, PF_Err_NONE);
    EXPECT_EQ(reference.preRender.suites.acquired, 0) << "pre-render asks for no suite";
    const std::vector<std::string> clean = TakeAcquisitions();
    ASSERT_EQ(clean.size(), 2u) << look.name;
    for (size_t n = 1; n <= clean.size(); ++n) {
      const std::string at = std::string(look.name) + ", " + clean[n - 1] + " refused";
      host::FrameSession session(*p.instance, FrameAt(&input));
      ASSERT_EQ(session.PreRender().err, PF_Err_NONE);
      TakeAcquisitions();
      p.host.suites().RefuseAcquisition(static_cast<int64_t>(n));
      const host::CommandReport r = session.Render();
      p.host.suites().RefuseAcquisition(0);
      ExpectSuitesBalanced(r, at);
      EXPECT_EQ(r.pixelsStillOut, 0) << at;
      if (IsSuite(clean[n - 1], kPFWorldSuite, kPFWorldSuiteVersion2)) {
        EXPECT_EQ(r.err, PF_Err_BAD_CALLBACK_PARAM) << at;
        EXPECT_TRUE(session.output()->AllZero()) << at << ": drawn without a pixel format";
      } else {
        ASSERT_TRUE(IsSuite(clean[n - 1], kPFIterate8Suite, kPFIterate8SuiteVersion1)) << at;
        EXPECT_EQ(r.err, PF_Err_NONE) << at;
        EXPECT_EQ(r.iterateCalls, 0) << at;
        EXPECT_TRUE(SamePixels(*session.output(), reference.output)) << at;
      }
    }
  }
  std::cout << "[ figures  ] smart render: 2 acquisition points per look\n";
}

}  // namespace
}  // namespace lustrovia::reliability
