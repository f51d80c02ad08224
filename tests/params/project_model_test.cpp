// The minimal host's project model on its own: handles, failure staging, records and saving.
#include <gtest/gtest.h>

#include <cstring>

#include "host_interface/ae_suites.h"
#include "params/effect_fixture.h"

namespace lustrovia {
namespace {

using host::ProjectCall;
using testing::EffectFixture;

// Calls the project suites the way an effect would, from inside a command of the instance.
struct SuiteProbe {
  // The results start as success and the flags as zero, which differ from what the test expects,
  // so a probe that did not run would fail the test.
  A_Err doubleDispose = PF_Err_NONE;
  A_Err unknownStream = PF_Err_NONE;
  A_Err outOfRange = PF_Err_NONE;
  AEGP_DynStreamFlags flags = 0;
  // The handle's size is read into 8 bytes of 0xEE: the host writes only the 4 of its 32-bit size.
  union {
    // The two members share storage: the host writes through size, and bytes shows which of the 8
    // bytes changed.
    AEGP_MemSize size;
    uint8_t bytes[8];
  } size{};
};
SuiteProbe gProbe;

PF_Err ProbeEffect(PF_Cmd cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*, void*) {
  // Other commands succeed without touching the project, so the probe runs only when the test asks
  // for a UI update.
  if (cmd != PF_Cmd_UPDATE_PARAMS_UI) return PF_Err_NONE;
  // The version passed to the host is not always the number in the type's name: StreamSuite6 is
  // requested as 11 and DynamicStreamSuite4 as 5. Each suite is released when its holder goes out
  // of scope.
  ScopedSuite<AEGP_PFInterfaceSuite1> pf(in->pica_basicP, kAEGPPFInterfaceSuite, 1);
  ScopedSuite<AEGP_StreamSuite6> streams(in->pica_basicP, kAEGPStreamSuite, 11);
  ScopedSuite<AEGP_DynamicStreamSuite4> dynamic(in->pica_basicP, kAEGPDynamicStreamSuite, 5);
  ScopedSuite<AEGP_EffectSuite5> effects(in->pica_basicP, kAEGPEffectSuite, 5);
  ScopedSuite<AEGP_MemorySuite1> memory(in->pica_basicP, kAEGPMemorySuite, 1);
  AEGP_EffectRefH effect = nullptr;
  pf->AEGP_GetNewEffectForEffect(5, in->effect_ref, &effect);
  AEGP_StreamRefH stream = nullptr;
  streams->AEGP_GetNewEffectStreamByIndex(5, effect, 1, &stream);
  dynamic->AEGP_GetDynamicStreamFlags(stream, &gProbe.flags);
  AEGP_StreamRefH none = nullptr;
  // Index 146 is far beyond this small instance. The refused call yields no stream, so there is
  // nothing to dispose of.
  gProbe.outOfRange = streams->AEGP_GetNewEffectStreamByIndex(5, effect, 146, &none);
  streams->AEGP_DisposeStream(stream);
  // The second disposal of the same handle is deliberate: the model has to refuse it rather than
  // count it again.
  gProbe.unknownStream = streams->AEGP_DisposeStream(stream);
  AEGP_MemHandle handle = nullptr;
  memory->AEGP_NewMemHandle(5, "probe", 12, AEGP_MemFlag_CLEAR, &handle);
  // Filled just before the call, so a byte that is still 0xEE afterwards was not written.
  std::memset(gProbe.size.bytes, 0xEE, sizeof gProbe.size.bytes);
  memory->AEGP_GetMemHandleSize(handle, &gProbe.size.size);
  memory->AEGP_FreeMemHandle(handle);
  effects->AEGP_DisposeEffect(effect);
  gProbe.doubleDispose = effects->AEGP_DisposeEffect(effect);
  return PF_Err_NONE;
}

TEST(ProjectModel, HandlesAreCheckedAndAccounted) {
  host::MinimalHost host;
  host::ProjectModel project(host);
  host.UseEntryPoint(&ProbeEffect);
  host::EffectInstance& instance = host.NewInstance(8, 8);
  // The only added parameter, so it sits at index 1, the stream the probe opens.
  PF_ParamDef hidden{};
  hidden.param_type = PF_Param_FLOAT_SLIDER;
  hidden.uu.id = 7;
  hidden.ui_flags = PF_PUI_INVISIBLE;
  instance.params().Add(hidden);
  // The probe is global, so results of an earlier run are cleared first.
  gProbe = SuiteProbe{};
  EXPECT_TRUE(instance.UpdateParamsUi().Balanced());
  EXPECT_EQ(gProbe.flags, AEGP_DynStreamFlag_HIDDEN) << "invisible at creation: hidden stream";
  EXPECT_EQ(gProbe.outOfRange, PF_Err_INVALID_INDEX);
  EXPECT_EQ(gProbe.unknownStream, PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(gProbe.doubleDispose, PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(gProbe.size.size, 12u);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(gProbe.size.bytes[i], 0xEE) << "byte " << i;
  // Zero open handles after the refused second disposals also shows that these did not push a
  // count below zero.
  EXPECT_EQ(project.OpenEffects(), 0);
  EXPECT_EQ(project.OpenStreams(), 0);
  EXPECT_EQ(project.OpenMemHandles(), 0);
  const auto calls = project.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().call, ProjectCall::kGetNewEffectForEffect);
  EXPECT_EQ(calls.front().pluginId, 5);
}

TEST(ProjectModel, FailuresHitTheNthMatchingCall) {
  EffectFixture f;
  // Index -1 matches a lookup of any stream, and the final 2 picks the second match.
  f.project.Fail(ProjectCall::kGetNewEffectStreamByIndex, -1, PF_Err_OUT_OF_MEMORY, 2);
  f.instance->UpdateParamsUi();
  int failed = 0, seen = 0;
  for (const auto& call : f.project.Calls()) {
    if (call.call != ProjectCall::kGetNewEffectStreamByIndex) continue;
    ++seen;
    if (call.result != PF_Err_NONE) {
      ++failed;
      EXPECT_EQ(seen, 2);
    }
  }
  // The failure strikes once: lookups before and after the second one succeed.
  EXPECT_EQ(failed, 1);
}

TEST(ProjectModel, SavingKeepsFlagsExpressionsAndTheLayer) {
  EffectFixture f;
  const PF_ParamIndex point = IndexOfParam(kParam3DVanishingPoint);
  f.project.SetExpression(*f.instance, point, u"value", true);
  // Index 100 is a visible control, so this flag is one that creating an instance would not set by
  // itself.
  f.project.SetStreamHidden(*f.instance, 100, true);
  f.project.SetLayer(*f.instance, true, AEGP_ObjectType_TEXT);
  f.Set(kParamMetalFrost, 33);
  const host::SavedInstance saved = f.project.Save(*f.instance);
  host::EffectInstance& reopened = f.project.Reopen(saved);
  // Saving the reopened instance has to give the same project data again; the checks below then
  // read single properties back.
  EXPECT_EQ(f.project.SaveProject(reopened), saved.project);
  EXPECT_EQ(f.project.Stream(reopened, point).expression, u"value");
  EXPECT_TRUE(f.project.Stream(reopened, point).expressionEnabled);
  EXPECT_TRUE(f.project.StreamHidden(reopened, 100));
  EXPECT_EQ(reopened.params().ValueAt(IndexOfParam(kParamMetalFrost), 0).number, 33);
}

}  // namespace
}  // namespace lustrovia
