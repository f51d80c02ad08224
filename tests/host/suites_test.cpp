// The basic suite: suites by name and version, withholding, and the per-command counts that let
// a test prove every acquisition was released.
#include <gtest/gtest.h>

#include "host/minimal_host.h"

namespace lustrovia::host {
namespace {

// What the stand-in effect does with suites during one command.
struct SuitePlan {
  const char* name = kPFWorldSuite;
  int32_t version = kPFWorldSuiteVersion2;
  int acquisitions = 1;
  int releases = 1;
  // Every new plan resets this to null, so a non-null value after a command came from that
  // command. With several acquisitions the last one's result is what remains.
  const void* got = nullptr;
  SPErr acquireResult = 0;
};
// SuiteEffect ignores its extra pointer, so the plan travels through this global: a test fills it
// before SendGlobal and reads the results from it afterwards.
SuitePlan gPlan;

// Releases are sent whether or not the acquisitions succeeded, and the return value is PF_Err_NONE
// even after a refusal. A refusal therefore shows only in gPlan and in the host's counts.
PF_Err SuiteEffect(PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*, void*) {
  for (int i = 0; i < gPlan.acquisitions; ++i)
    gPlan.acquireResult = in->pica_basicP->AcquireSuite(gPlan.name, gPlan.version, &gPlan.got);
  for (int i = 0; i < gPlan.releases; ++i) in->pica_basicP->ReleaseSuite(gPlan.name, gPlan.version);
  return PF_Err_NONE;
}

TEST(BasicSuite, HandsOutTheHostSuitesByNameAndVersion) {
  struct Case {
    const char* name;
    int32_t version;
    bool offered;
  };
  // The version has to match exactly: the utility suite is offered at 13 and refused at 12, just
  // as an unknown name is.
  const Case cases[] = {
      {kPFIterate8Suite, 1, true},    {kPFWorldSuite, 2, true},  {kPFParamUtilsSuite, 3, true},
      {kAEGPUtilitySuite, 13, true},  {kPFWorldSuite, 1, false}, {"PF No Such Suite", 1, false},
      {kAEGPUtilitySuite, 12, false},
  };
  MinimalHost host;
  host.UseEntryPoint(&SuiteEffect);
  for (const Case& c : cases) {
    // A refused case plans no release, because releasing a suite that is not held would count as
    // unmatched.
    gPlan = SuitePlan{c.name, c.version, 1, c.offered ? 1 : 0};
    const CommandReport report = host.SendGlobal(PF_Cmd_ABOUT, nullptr);
    EXPECT_EQ(gPlan.got != nullptr, c.offered) << c.name << " " << c.version;
    EXPECT_EQ(gPlan.acquireResult == 0, c.offered) << c.name;
    EXPECT_EQ(report.suites.acquired, c.offered ? 1 : 0) << c.name;
    EXPECT_EQ(report.suites.refused, c.offered ? 0 : 1) << c.name;
    EXPECT_TRUE(report.Balanced()) << c.name;
  }
}

TEST(BasicSuite, CountsShowAHeldSuite) {
  MinimalHost host;
  host.UseEntryPoint(&SuiteEffect);
  gPlan = SuitePlan{kPFWorldSuite, 2, 2, 1};
  CommandReport report = host.SendGlobal(PF_Cmd_ABOUT, nullptr);
  EXPECT_EQ(report.suites.acquired, 2);
  EXPECT_EQ(report.suites.released, 1);
  // Two acquired less one released leaves one entry, listed as name and version. The size check is
  // fatal because the next line indexes the list.
  ASSERT_EQ(report.outstandingSuites.size(), 1u);
  EXPECT_EQ(report.outstandingSuites[0], "PF World Suite 2");
  EXPECT_FALSE(report.Balanced());

  // A release of a suite that is not held is counted, not matched.
  gPlan = SuitePlan{kPFWorldSuite, 2, 0, 1};
  // The suite still held from the previous command does not absorb this release, so it ends up
  // unmatched.
  report = host.SendGlobal(PF_Cmd_ABOUT, nullptr);
  EXPECT_EQ(report.suites.released, 0);
  EXPECT_EQ(report.suites.unmatchedReleases, 1);

  // Counts belong to the command: the next command starts from zero.
  gPlan = SuitePlan{kPFWorldSuite, 2, 1, 1};
  report = host.SendGlobal(PF_Cmd_ABOUT, nullptr);
  EXPECT_TRUE(report.Balanced());
  // Totals run across the three commands: 2 + 0 + 1 acquired, 1 + 0 + 1 released, 0 + 1 + 0
  // unmatched.
  const SuiteCounts totals = host.suites().Totals();
  EXPECT_EQ(totals.acquired, 3);
  EXPECT_EQ(totals.released, 2);
  EXPECT_EQ(totals.unmatchedReleases, 1);
}

TEST(BasicSuite, WithheldSuitesAreRefusedUntilRestored) {
  MinimalHost host;
  host.UseEntryPoint(&SuiteEffect);
  host.suites().Withhold(kPFIterate8Suite, 1);
  gPlan = SuitePlan{kPFIterate8Suite, 1, 1, 0};
  CommandReport report = host.SendGlobal(PF_Cmd_ABOUT, nullptr);
  EXPECT_EQ(gPlan.got, nullptr);
  EXPECT_NE(gPlan.acquireResult, 0);
  EXPECT_EQ(report.suites.refused, 1);

  // Withholding one suite leaves the others.
  gPlan = SuitePlan{kPFWorldSuite, 2, 1, 1};
  host.SendGlobal(PF_Cmd_ABOUT, nullptr);
  EXPECT_NE(gPlan.got, nullptr);

  host.suites().Restore(kPFIterate8Suite, 1);
  gPlan = SuitePlan{kPFIterate8Suite, 1, 1, 1};
  report = host.SendGlobal(PF_Cmd_ABOUT, nullptr);
  EXPECT_NE(gPlan.got, nullptr);
  EXPECT_TRUE(report.Balanced());

  // A suite withheld before anyone registers it stays withheld once registered.
  static const int kTable = 7;
  host.suites().Withhold("Late Suite", 1);
  host.suites().Register("Late Suite", 1, &kTable);
  gPlan = SuitePlan{"Late Suite", 1, 1, 0};
  host.SendGlobal(PF_Cmd_ABOUT, nullptr);
  EXPECT_EQ(gPlan.got, nullptr);
  host.suites().RestoreAll();
  gPlan = SuitePlan{"Late Suite", 1, 1, 1};
  host.SendGlobal(PF_Cmd_ABOUT, nullptr);
  // The pointer handed out is the very one registered, so the table has to live as long as the
  // host may offer it; kTable is static.
  EXPECT_EQ(gPlan.got, &kTable);
}

TEST(BasicSuite, RefusesTheNthAcquisition) {
  MinimalHost host;
  host.UseEntryPoint(&SuiteEffect);
  // The count runs across commands although each report starts from zero: with one acquisition per
  // command, the third command is the one refused.
  host.suites().RefuseAcquisition(3);
  int refusedAt = -1;
  for (int call = 1; call <= 5; ++call) {
    gPlan = SuitePlan{kPFWorldSuite, 2, 1, 1};
    host.SendGlobal(PF_Cmd_ABOUT, nullptr);
    if (!gPlan.got) {
      EXPECT_EQ(refusedAt, -1) << "only one acquisition is refused";
      refusedAt = call;
    }
  }
  EXPECT_EQ(refusedAt, 3);
}

TEST(BasicSuite, OutsideACommandNothingIsHandedOut) {
  MinimalHost host;
  // Starts non-null, so the null seen below proves that a failed acquisition clears the caller's
  // pointer.
  const void* suite = &host;
  EXPECT_NE(host.basicSuite()->AcquireSuite(kPFWorldSuite, 2, &suite), 0);
  EXPECT_EQ(suite, nullptr);
  // Names compare by their whole text: a prefix does not match, and null against a name is false
  // rather than a crash.
  EXPECT_TRUE(host.basicSuite()->IsEqual("PF World Suite", kPFWorldSuite));
  EXPECT_FALSE(host.basicSuite()->IsEqual("PF World Suite", "PF World"));
  EXPECT_FALSE(host.basicSuite()->IsEqual(nullptr, "x"));
}

}  // namespace
}  // namespace lustrovia::host
