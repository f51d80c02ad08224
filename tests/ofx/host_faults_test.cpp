// A host that refuses suites or whose calls fail: the plug-in answers with the OpenFX status the
// host gave (or the one the standard names for the case), releases what it fetched, and never
// crashes; without the multithread suite it still renders the same frame on one thread.
#include "tests/ofx/ofx_fixture.h"

namespace lustrovia::ofx_test {
namespace {

TEST(OfxHostFaults, ARefusedRequiredSuiteFailsTheLoadWithMissingHostFeature) {
  for (const char* suite : {api::kOfxPropertySuite, api::kOfxImageEffectSuite, api::kOfxParameterSuite}) {
    SCOPED_TRACE(suite);
    OfxHost host;
    host.faults().refusedSuites = {suite};
    ASSERT_TRUE(host.Load(LUSTROVIA_OFX_BUNDLE));
    EXPECT_EQ(host.Describe(), api::kOfxStatErrMissingHostFeature);
    // A later action gets the same answer instead of reaching for the missing suite.
    EXPECT_EQ(host.Action(api::kOfxImageEffectActionRender, nullptr, nullptr, nullptr),
              api::kOfxStatErrMissingHostFeature);
  }
}

Scene SmallScene() {
  Scene s;
  s.name = "small";
  s.width = 64;
  s.height = 40;
  s.settings = {{kParam3DEnable, 1}};
  return s;
}

// Without the multithread or message suite the frame is the same, drawn on the calling thread.
TEST(OfxHostFaults, OptionalSuitesMissingGiveTheSameFrame) {
  OfxBundle reference;
  const FacePair expected = RenderBoth(reference.host, SmallScene());
  ASSERT_EQ(expected.status, api::kOfxStatOK);
  EXPECT_GT(reference.host.MultiThreadCalls(), 0);
  OfxHost host;
  host.faults().refusedSuites = {api::kOfxMultiThreadSuite, api::kOfxMessageSuite};
  ASSERT_TRUE(host.Load(LUSTROVIA_OFX_BUNDLE));
  ASSERT_EQ(host.Describe(), api::kOfxStatOK);
  const FacePair got = RenderBoth(host, SmallScene());
  ASSERT_EQ(got.status, api::kOfxStatOK);
  EXPECT_EQ(host.MultiThreadCalls(), 0);
  EXPECT_EQ(LargestDifference(expected.ofx, got.ofx), 0.0);
}

// Each host call the plug-in makes on the way to a frame, failing: the action returns the
// host's status, and the images it fetched are released.
TEST(OfxHostFaults, FailingHostCallsGiveTheirStatusAndNoCrash) {
  struct Fault {
    const char* call;
    OfxStatus status;
  };
  const Fault faults[] = {
      {"paramGetValueAtTime", api::kOfxStatErrUnknown}, {"clipGetRegionOfDefinition", api::kOfxStatFailed},
      {"clipGetImage", api::kOfxStatFailed},            {"propGetPointer", api::kOfxStatErrBadHandle},
      {"propGetInt", api::kOfxStatErrValue},            {"propGetDouble", api::kOfxStatErrBadIndex},
      {"multiThread", api::kOfxStatErrUnsupported},
  };
  OfxBundle bundle;
  const FacePair expected = RenderBoth(bundle.host, SmallScene());
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.call);
    bundle.host.faults().failingCalls = {{f.call, f.status}};
    const FacePair got = RenderBoth(bundle.host, SmallScene());
    bundle.host.faults().failingCalls.clear();
    if (std::string(f.call) == "multiThread") {
      // A host that cannot run the jobs on its threads: the frame routine runs them itself.
      EXPECT_EQ(got.status, api::kOfxStatOK);
      EXPECT_EQ(LargestDifference(expected.ofx, got.ofx), 0.0);
    } else {
      EXPECT_EQ(got.status, f.status);
    }
    EXPECT_EQ(host::ofx::ImagesHandedOut(), 0u);
  }
}

// Describing against a host whose property or parameter definitions fail ends with that status.
TEST(OfxHostFaults, FailingDefinitionsEndDescribeWithTheirStatus) {
  for (const char* call : {"propSetString", "paramDefine", "clipDefine", "propSetDouble"}) {
    SCOPED_TRACE(call);
    OfxHost host;
    ASSERT_TRUE(host.Load(LUSTROVIA_OFX_BUNDLE));
    host.faults().failingCalls = {{call, api::kOfxStatErrMemory}};
    EXPECT_EQ(host.Describe(), api::kOfxStatErrMemory);
  }
}

}  // namespace
}  // namespace lustrovia::ofx_test
