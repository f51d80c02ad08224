// What the OpenFX face's parts share: the host's suites (fetched once when the binary is
// loaded), a property writer and reader that keep the first failing status, and the actions.
#pragma once

#include <string>
#include <vector>

#include "ofx_interface/ofx_api.h"

namespace lustrovia::ofx {

// The host's suites. The first three are required; without the multithread suite the row jobs
// run on the calling thread. The plug-in allocates its own buffers and, like the other face,
// shows no messages, so it asks for neither the memory nor the message suite.
struct HostSuites {
  ::OfxHost* host = nullptr;
  const OfxPropertySuiteV1* props = nullptr;
  const OfxImageEffectSuiteV1* effects = nullptr;
  const OfxParameterSuiteV1* params = nullptr;
  const OfxMultiThreadSuiteV1* threads = nullptr;
};
const HostSuites& Suites();
void SetHost(::OfxHost* host);
// Fetches the suites from the host given to SetHost: kOfxStatErrMissingHostFeature when one of
// the required suites is refused.
OfxStatus FetchSuites();

// Property calls on one set; after the first failure the later calls are skipped and status()
// keeps that failure.
class Props {
 public:
  explicit Props(OfxPropertySetHandle set) : set_(set) {}
  Props& String(const char* name, const char* value, int index = 0);
  Props& Strings(const char* name, const std::vector<std::string>& values);
  Props& Int(const char* name, int value, int index = 0);
  Props& Double(const char* name, double value, int index = 0);
  Props& Doubles(const char* name, const double* values, int count);
  Props& Pointer(const char* name, void* value);
  // Reads; on failure the output keeps its value and the status records the failure.
  Props& GetString(const char* name, std::string& value, int index = 0);
  Props& GetInt(const char* name, int& value, int index = 0);
  Props& GetDouble(const char* name, double& value, int index = 0);
  Props& GetPointer(const char* name, void*& value);
  OfxStatus status() const { return status_; }
  // A read that may fail without failing the set: the value, or fallback.
  std::string StringOr(const char* name, const std::string& fallback) const;

 private:
  bool Record(OfxStatus s);
  OfxPropertySetHandle set_;
  OfxStatus status_ = kOfxStatOK;
};

// The actions.
OfxStatus Describe(OfxImageEffectHandle effect);
OfxStatus DescribeInContext(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs);
OfxStatus CreateInstance(OfxImageEffectHandle effect);
OfxStatus DestroyInstance(OfxImageEffectHandle effect);
OfxStatus InstanceChanged(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs);
OfxStatus RegionOfDefinition(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs,
                             OfxPropertySetHandle outArgs);
OfxStatus RegionsOfInterest(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs,
                            OfxPropertySetHandle outArgs);
OfxStatus ClipPreferences(OfxImageEffectHandle effect, OfxPropertySetHandle outArgs);
OfxStatus Render(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs);

}  // namespace lustrovia::ofx
