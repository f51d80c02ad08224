// Global commands, registration with the utility suite, parameter-UI updates, loading a
// module, and the accounting behind allocation-failure tests.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "host/minimal_host.h"
#include "support/plugin_data_check.h"

namespace lustrovia::host {
namespace {

// Exercises the host outside rendering: global set-up, module loading and registration data,
// parameter-UI updates, and the counting of allocations made by effect code. Small entry points
// stand in for a real effect, and what they see goes into one global record per theme, which the
// test reads once the command has returned. Commands also yield a report of the host's view, so a
// test can compare both sides. Allocation faults are armed through free functions and not through
// a host, so a test that arms them has to disarm them before it ends.
struct GlobalPlan {
  A_long applIdSeen = 0;
  A_long pluginId = 0;
  // Starts at -1, so a suite that couldn't be acquired shows up differently from a registration
  // that succeeded.
  A_Err registerResult = -1;
  PF_SpecVersion versionSeen{};
};
GlobalPlan gGlobal;

// Records the host's identity and registers as "Probe" during global set-up. It returns
// PF_Err_NONE even if registration is refused, so the refusal can be seen in registerResult alone.
PF_Err RegisteringEffect(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef**, PF_LayerDef*,
                         void*) {
  if (cmd != PF_Cmd_GLOBAL_SETUP) return PF_Err_NONE;
  gGlobal.applIdSeen = in->appl_id;
  gGlobal.versionSeen = in->version;
  // A recognisable value that the test looks for in the report's copy of the out data.
  out->my_version = 77;
  ScopedSuite<AEGP_UtilitySuite6> utility(in->pica_basicP, kAEGPUtilitySuite,
                                          kAEGPUtilitySuiteVersion6);
  if (utility)
    gGlobal.registerResult = utility->AEGP_RegisterWithAEGP(nullptr, "Probe", &gGlobal.pluginId);
  return PF_Err_NONE;
}

TEST(MinimalHost, GlobalSetupRegistersThroughTheUtilitySuite) {
  HostOptions options;
  // The same number has to appear twice: in the id handed to the effect and in the host's own list
  // of registrations.
  options.pluginId = 42;
  MinimalHost host(options);
  host.UseEntryPoint(&RegisteringEffect);
  gGlobal = GlobalPlan{};
  const CommandReport report = host.GlobalSetup();
  EXPECT_EQ(report.err, PF_Err_NONE);
  EXPECT_EQ(report.outAfter.my_version, 77u);
  EXPECT_TRUE(report.Balanced());
  EXPECT_EQ(gGlobal.applIdSeen, FourCharCode("FXTC"));
  EXPECT_EQ(gGlobal.versionSeen.major, 13);
  EXPECT_EQ(gGlobal.registerResult, PF_Err_NONE);
  EXPECT_EQ(gGlobal.pluginId, 42);
  const auto registrations = host.Registrations();
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].name, "Probe");
  EXPECT_EQ(registrations[0].refcon, nullptr);
  EXPECT_EQ(registrations[0].givenId, 42);

  // The host can refuse the registration.
  host.faults().Fail(HostCall::kRegisterWithAEGP, -1, PF_Err_OUT_OF_MEMORY);
  // Without this reset the id 42 from the first set-up would remain, and the check that a refusal
  // leaves the id at 0 would fail.
  gGlobal = GlobalPlan{};
  host.GlobalSetup();
  EXPECT_EQ(gGlobal.registerResult, PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(gGlobal.pluginId, 0);
}

TEST(MinimalHost, AppearsAsPremiereWhenAsked) {
  HostOptions options;
  options.applId = FourCharCode("PrMr");
  MinimalHost host(options);
  host.UseEntryPoint(&RegisteringEffect);
  host.GlobalSetup();
  // The first character lands in the highest byte: P, r, M, r are 0x50, 0x72, 0x4D, 0x72.
  EXPECT_EQ(gGlobal.applIdSeen, 0x50724D72);
}

PF_Err ThrowingEffect(PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef**, PF_LayerDef*, void*) {
  throw std::runtime_error("escaped");
}

TEST(MinimalHost, AnEscapingExceptionIsCaughtAndShown) {
  MinimalHost host;
  host.UseEntryPoint(&ThrowingEffect);
  // The exception must stop at the host and turn into an error with threw set; otherwise it would
  // end the test here.
  const CommandReport report = host.About();
  EXPECT_TRUE(report.threw);
  EXPECT_EQ(report.err, PF_Err_INTERNAL_STRUCT_DAMAGED);

  // A host without an entry point answers both kinds of call with an error and doesn't call
  // through a null pointer.
  MinimalHost empty;
  EXPECT_EQ(empty.About().err, PF_Err_INVALID_CALLBACK);
  EXPECT_EQ(empty.QueryPluginData().result, PF_Err_INVALID_CALLBACK);
}

TEST(MinimalHost, LoadModuleReportsAMissingLibrary) {
  MinimalHost host;
  std::string error;
  EXPECT_FALSE(host.LoadModule("/nonexistent/liblustrovia.so", &error));
  EXPECT_FALSE(error.empty());
  // A failed load leaves the entry point null, and the same host can then load a real module
  // below.
  EXPECT_EQ(host.effectMain(), nullptr);
#ifdef LUSTROVIA_MODULE_PATH
  ASSERT_TRUE(host.LoadModule(LUSTROVIA_MODULE_PATH, &error)) << error;
  EXPECT_NE(host.effectMain(), nullptr);
#endif
}

// Plays the module's registration function. It returns whatever the callback answers, so the
// host's verdict ends up in the query's result.
PF_Err Registration(void* context, PF_PluginDataCB2 callback, const SPBasicSuite*, const char*,
                    const char*) {
  // The callback takes unsigned characters, which string literals don't convert to by themselves.
  const auto s = [](const char* t) { return reinterpret_cast<const A_u_char*>(t); };
  return callback(context, s("Name"), s("Match"), s("Cat"), s("Main"), 0x65464B54, 13, 29, 8,
                  s("https://x"));
}

TEST(MinimalHost, QueryPluginDataRecordsTheCallback) {
  MinimalHost host;
  // ThrowingEffect fills the command slot. Since the expected result is PF_Err_NONE, the query has
  // to go to Registration and leave that slot alone.
  host.UseEntryPoint(&ThrowingEffect, &Registration);
  // The strings and numbers differ from one another, so two swapped arguments would show.
  testsupport::ExpectPluginData(host.QueryPluginData(), {.calls = 1,
                                                         .result = PF_Err_NONE,
                                                         .name = "Name",
                                                         .matchName = "Match",
                                                         .category = "Cat",
                                                         .entryPoint = "Main",
                                                         .supportUrl = "https://x",
                                                         .type = 0x65464B54,
                                                         .aeVersion = 13,
                                                         .aeSubVersion = 29,
                                                         .reservedInfo = 8});
}

// Greys out parameter 1 through the param utils suite, from the parameter array.
PF_Err UiEffect(PF_Cmd cmd, PF_InData* in, PF_OutData*, PF_ParamDef** params, PF_LayerDef*,
                void* extra) {
  // Fails if extra, the array or the entry at the changed index is missing. The order of the tests
  // matters, as the index is read from extra.
  if (cmd == PF_Cmd_USER_CHANGED_PARAM) {
    auto* changed = static_cast<PF_UserChangedParamExtra*>(extra);
    return changed && params && params[changed->param_index] ? PF_Err_NONE
                                                             : PF_Err_BAD_CALLBACK_PARAM;
  }
  if (cmd != PF_Cmd_UPDATE_PARAMS_UI || !params) return PF_Err_NONE;
  ScopedSuite<PF_ParamUtilsSuite3> utils(in->pica_basicP, kPFParamUtilsSuite,
                                         kPFParamUtilsSuiteVersion3);
  // The change is made to a copy, so it can reach the stored definition through the suite call and
  // not by writing into the host's array.
  PF_ParamDef copy = *params[1];
  copy.ui_flags |= PF_PUI_DISABLED;
  return utils->PF_UpdateParamUI(in->effect_ref, 1, &copy);
}

TEST(MinimalHost, UiUpdatesChangeTheStoredDefinition) {
  MinimalHost host;
  host.UseEntryPoint(&UiEffect);
  EffectInstance& instance = host.NewInstance(8, 8);
  PF_ParamDef def{};
  def.param_type = PF_Param_CHECKBOX;
  def.uu.id = 5;
  def.u.bd.value = 1;
  // Becomes index 1, the one UiEffect updates, because index 0 belongs to the input layer.
  instance.params().Add(def);
  CommandReport report = instance.UpdateParamsUi();
  EXPECT_EQ(report.err, PF_Err_NONE);
  ASSERT_EQ(report.uiUpdates.size(), 1u);
  EXPECT_EQ(report.uiUpdates[0].index, 1);
  // The definition started zeroed, so the flags must equal the single bit that the effect added.
  EXPECT_EQ(instance.params().Definition(1).ui_flags, PF_PUI_DISABLED);
  EXPECT_TRUE(report.Balanced());

  // The first call gives UiEffect all it tests for. The two after it must be refused, since each
  // lacks something it needs.
  EXPECT_EQ(instance.UserChangedParam(1).err, PF_Err_NONE);
  EXPECT_EQ(instance.UserChangedParam(1, false).err, PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(instance.UserChangedParamRaw(nullptr).err, PF_Err_BAD_CALLBACK_PARAM);

  // The fault names index 1, and UiEffect returns the suite's error unchanged, so it becomes the
  // command's result.
  host.faults().Fail(HostCall::kUpdateParamUI, 1, PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(instance.UpdateParamsUi().err, PF_Err_OUT_OF_MEMORY);
}

// What an effect sees of a host that reports fewer parameters or leaves gaps in the array.
struct ShapeSeen {
  A_long numParams = 0;
  bool entry1 = false, entry2 = false, entry3 = false;
  // These start at -1, so a call that was never made can't be mistaken for success.
  PF_Err checkout1 = -1, checkout2 = -1, update2 = -1;
};
ShapeSeen gShape;

// Looks at entries 1 to 3 whatever count the host reports, so the array behind params must really
// have four entries. It then tries a checkout at index 1 and both a checkout and an update at
// index 2.
PF_Err ShapeEffect(PF_Cmd cmd, PF_InData* in, PF_OutData*, PF_ParamDef** params, PF_LayerDef*,
                   void*) {
  if (cmd != PF_Cmd_UPDATE_PARAMS_UI || !params) return PF_Err_NONE;
  gShape.numParams = in->num_params;
  gShape.entry1 = params[1] != nullptr;
  gShape.entry2 = params[2] != nullptr;
  gShape.entry3 = params[3] != nullptr;
  PF_ParamDef def{};
  gShape.checkout1 = in->inter.checkout_param(in->effect_ref, 1, 0, 1, 30, &def);
  // Checked in again because the first run expects a balanced report.
  if (gShape.checkout1 == PF_Err_NONE) in->inter.checkin_param(in->effect_ref, &def);
  gShape.checkout2 = in->inter.checkout_param(in->effect_ref, 2, 0, 1, 30, &def);
  ScopedSuite<PF_ParamUtilsSuite3> utils(in->pica_basicP, kPFParamUtilsSuite,
                                         kPFParamUtilsSuiteVersion3);
  // Uses the definition from entry 3 for index 2, so that the index is what the host has to refuse
  // when the count is 2.
  gShape.update2 = utils->PF_UpdateParamUI(in->effect_ref, 2, params[3]);
  return PF_Err_NONE;
}

TEST(MinimalHost, TheParameterArrayCanBeShortOrHaveGaps) {
  MinimalHost host;
  host.UseEntryPoint(&ShapeEffect);
  EffectInstance& instance = host.NewInstance(8, 8);
  for (A_long id = 1; id <= 3; ++id) {
    PF_ParamDef def{};
    def.param_type = PF_Param_CHECKBOX;
    def.uu.id = id;
    instance.params().Add(def);
  }
  // Reports two parameters, indices 0 and 1, and leaves entry 1 null. Index 1 can still be checked
  // out, while index 2 is past the count and refused although its entry is filled.
  instance.ShapeParamArray(2, {1});
  EXPECT_EQ(instance.ReportedParamCount(), 2);
  EXPECT_TRUE(instance.UpdateParamsUi().Balanced());
  EXPECT_EQ(gShape.numParams, 2);
  EXPECT_FALSE(gShape.entry1) << "a gap";
  EXPECT_TRUE(gShape.entry2 && gShape.entry3) << "entries past the count still point somewhere";
  EXPECT_EQ(gShape.checkout1, PF_Err_NONE) << "a gap in the array is still a parameter";
  EXPECT_EQ(gShape.checkout2, PF_Err_INVALID_INDEX);
  EXPECT_EQ(gShape.update2, PF_Err_BAD_CALLBACK_PARAM);

  // A count of -1 brings back the true one, the input layer plus three checkboxes, and the gap
  // closes as none is named.
  instance.ShapeParamArray(-1);
  gShape = ShapeSeen{};
  instance.UpdateParamsUi();
  EXPECT_EQ(gShape.numParams, 4);
  EXPECT_TRUE(gShape.entry1);
  EXPECT_EQ(gShape.checkout2, PF_Err_NONE);
}

// Allocation accounting: only allocations of effect code count, also on worker threads.
struct AllocationPlan {
  // Holds a difference and not a total: what the counter gained while the suite was acquired.
  int64_t countBefore = 0;
  bool inEffect = false;
  // Starts true and is only cleared, so a single worker running outside effect code is enough to
  // fail the test.
  bool inEffectOnWorkers = true;
  // Numbered from 1, which leaves 0 to mean that no allocation failed.
  int failedAt = 0;
};
AllocationPlan gAlloc;

// Counts nothing itself; it checks that the host marks worker threads as running effect code
// during an iteration.
PF_Err CountOnWorker(void*, A_long, A_long, A_long) {
  if (!allocation_faults::InEffectCode()) gAlloc.inEffectOnWorkers = false;
  return PF_Err_NONE;
}

PF_Err AllocatingEffect(PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*, void*) {
  gAlloc.inEffect = allocation_faults::InEffectCode();
  // Asks five times and remembers the first refusal. The query stands on the left of the
  // condition, so it runs, and is counted, after a refusal too.
  for (int i = 1; i <= 5; ++i)
    if (allocation_faults::ShouldFailAllocation() && !gAlloc.failedAt) gAlloc.failedAt = i;
  // Host callbacks made from here are the host's own: a suite acquisition counts nothing.
  const int64_t before = allocation_faults::Count();
  ScopedSuite<PF_Iterate8Suite1> iterate(in->pica_basicP, kPFIterate8Suite, 1);
  gAlloc.countBefore = allocation_faults::Count() - before;
  // Runs after countBefore is taken, so the iteration can't disturb that difference.
  iterate->iterate_generic(PF_Iterations_ONCE_PER_PROCESSOR, nullptr, &CountOnWorker);
  return PF_Err_NONE;
}

TEST(AllocationFaults, OnlyEffectCodeIsCountedAndTheArmedOneFails) {
  MinimalHost host;
  host.pool().SetThreadCount(2);
  host.UseEntryPoint(&AllocatingEffect);
  EXPECT_FALSE(allocation_faults::InEffectCode());
  // The third counted allocation is to fail. The test's own query on the next line must not use up
  // one of the three.
  allocation_faults::Arm(3);
  EXPECT_FALSE(allocation_faults::ShouldFailAllocation());  // the test's own: not counted
  EXPECT_EQ(allocation_faults::Count(), 0);
  gAlloc = AllocationPlan{};
  host.About();
  EXPECT_TRUE(gAlloc.inEffect);
  EXPECT_TRUE(gAlloc.inEffectOnWorkers);
  EXPECT_EQ(gAlloc.failedAt, 3);
  EXPECT_EQ(gAlloc.countBefore, 0);
  // The refused allocation counts as well, and the two after it, which makes five.
  EXPECT_EQ(allocation_faults::Count(), 5);
  allocation_faults::Disarm();
  // The reset clears the earlier failedAt of 3, so a 0 afterwards shows that disarming worked.
  gAlloc = AllocationPlan{};
  host.About();
  EXPECT_EQ(gAlloc.failedAt, 0);

  // Counting only the worker threads skips the command thread's allocations.
  allocation_faults::Arm(1, allocation_faults::Threads::kWorkerThreads);
  // The very first worker allocation is armed to fail, yet the effect's five queries come from the
  // command thread, so none is refused.
  gAlloc = AllocationPlan{};
  host.About();
  EXPECT_EQ(gAlloc.failedAt, 0);
  // Arming starts a new count: the second query of this run fails, however many came before.
  allocation_faults::Arm(2, allocation_faults::Threads::kCommandThread);
  gAlloc = AllocationPlan{};
  host.About();
  EXPECT_EQ(gAlloc.failedAt, 2);
  allocation_faults::Disarm();
}

// Drops the answer, because this test is about how many queries are counted and not about which
// one fails.
PF_Err AllocateOnWorkers(void*, A_long, A_long, A_long) {
  allocation_faults::ShouldFailAllocation();
  return PF_Err_NONE;
}

PF_Err WorkerAllocatingEffect(PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*,
                              void*) {
  ScopedSuite<PF_Iterate8Suite1> iterate(in->pica_basicP, kPFIterate8Suite, 1);
  return iterate->iterate_generic(PF_Iterations_ONCE_PER_PROCESSOR, nullptr, &AllocateOnWorkers);
}

TEST(AllocationFaults, WorkerThreadsCountOnlyWhenAsked) {
  MinimalHost host;
  host.pool().SetThreadCount(3);
  host.UseEntryPoint(&WorkerAllocatingEffect);
  // The limit of 100 is out of reach with three calls, so arming serves here to start the count.
  allocation_faults::Arm(100, allocation_faults::Threads::kWorkerThreads);
  host.About();
  // One call per thread with three threads in the pool gives three, and all of them belong to the
  // workers.
  EXPECT_EQ(allocation_faults::Count(), 3);
  allocation_faults::Arm(100, allocation_faults::Threads::kCommandThread);
  host.About();
  // The same effect counts nothing on the command thread: its iteration runs on workers, and
  // acquiring the suite is the host's own work.
  EXPECT_EQ(allocation_faults::Count(), 0);
  allocation_faults::Disarm();
}

}  // namespace
}  // namespace lustrovia::host
