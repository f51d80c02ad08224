// The host's suites and the property helpers.
#include "ofx/face.h"

namespace lustrovia::ofx {

namespace {
// One record for the whole binary, written by SetHost and FetchSuites without a lock, so both
// belong before any action that reads it.
HostSuites gSuites;
}

const HostSuites& Suites() { return gSuites; }

// Replacing the whole record also clears the suite pointers, so FetchSuites has to follow before
// Suites() is of use.
void SetHost(::OfxHost* host) { gSuites = HostSuites{host}; }

OfxStatus FetchSuites() {
  ::OfxHost* host = gSuites.host;
  // Starting from an empty record keeps pointers from an earlier fetch from outliving a failed
  // one.
  gSuites = HostSuites{host};
  if (!host || !host->fetchSuite) return kOfxStatErrMissingHostFeature;
  // Version 1 is requested for each suite, in line with the V1 struct types in the casts below.
  auto fetch = [host](const char* name) { return host->fetchSuite(host->host, name, 1); };
  gSuites.props = static_cast<const OfxPropertySuiteV1*>(fetch(kOfxPropertySuite));
  gSuites.effects = static_cast<const OfxImageEffectSuiteV1*>(fetch(kOfxImageEffectSuite));
  gSuites.params = static_cast<const OfxParameterSuiteV1*>(fetch(kOfxParameterSuite));
  gSuites.threads = static_cast<const OfxMultiThreadSuiteV1*>(fetch(kOfxMultiThreadSuite));
  // The multithread suite is left out of this test: when it is null, Render passes no row jobs.
  // After a failure here, the suites that were granted stay in the record, so callers must go by
  // the status.
  if (!gSuites.props || !gSuites.effects || !gSuites.params) return kOfxStatErrMissingHostFeature;
  return kOfxStatOK;
}

// Returns whether the set is still without failure, which lets GetString touch its output only
// after a successful read.
bool Props::Record(OfxStatus s) {
  if (status_ == kOfxStatOK && s != kOfxStatOK) status_ = s;
  return status_ == kOfxStatOK;
}

Props& Props::String(const char* name, const char* value, int index) {
  if (status_ == kOfxStatOK) Record(Suites().props->propSetString(set_, name, index, value));
  return *this;
}

// Each value goes to the index of its position. An empty list writes nothing and leaves the status
// alone.
Props& Props::Strings(const char* name, const std::vector<std::string>& values) {
  for (size_t i = 0; i < values.size(); ++i) String(name, values[i].c_str(), static_cast<int>(i));
  return *this;
}

Props& Props::Int(const char* name, int value, int index) {
  if (status_ == kOfxStatOK) Record(Suites().props->propSetInt(set_, name, index, value));
  return *this;
}

Props& Props::Double(const char* name, double value, int index) {
  if (status_ == kOfxStatOK) Record(Suites().props->propSetDouble(set_, name, index, value));
  return *this;
}

// Values are written one index at a time, so a failure at index 2 leaves indices 0 and 1 already
// set.
Props& Props::Doubles(const char* name, const double* values, int count) {
  for (int i = 0; i < count; ++i) Double(name, values[i], i);
  return *this;
}

Props& Props::Pointer(const char* name, void* value) {
  if (status_ == kOfxStatOK) Record(Suites().props->propSetPointer(set_, name, 0, value));
  return *this;
}

Props& Props::GetString(const char* name, std::string& value, int index) {
  char* text = nullptr;
  // The text is copied into the caller's string, so nothing later depends on the host's pointer. A
  // successful read that yields null gives an empty string.
  if (status_ == kOfxStatOK && Record(Suites().props->propGetString(set_, name, index, &text)))
    value = text ? text : "";
  return *this;
}

Props& Props::GetInt(const char* name, int& value, int index) {
  if (status_ == kOfxStatOK) Record(Suites().props->propGetInt(set_, name, index, &value));
  return *this;
}

Props& Props::GetDouble(const char* name, double& value, int index) {
  if (status_ == kOfxStatOK) Record(Suites().props->propGetDouble(set_, name, index, &value));
  return *this;
}

Props& Props::GetPointer(const char* name, void*& value) {
  if (status_ == kOfxStatOK) Record(Suites().props->propGetPointer(set_, name, 0, &value));
  return *this;
}

// This neither checks nor changes status_, so it still reads after an earlier failure, and a
// missing property does not stop the calls that follow.
std::string Props::StringOr(const char* name, const std::string& fallback) const {
  char* text = nullptr;
  if (Suites().props->propGetString(set_, name, 0, &text) != kOfxStatOK || !text) return fallback;
  return text;
}

}  // namespace lustrovia::ofx
