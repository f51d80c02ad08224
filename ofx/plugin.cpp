// The binary's two exports and the routing of the host's actions. Every action runs under one
// guard: an exception never reaches the host; running out of memory gives kOfxStatErrMemory and
// anything else kOfxStatFailed.
#include <cstring>
#include <new>

#include "ofx/face.h"
#include "ofx/plugin_id.h"

namespace lustrovia::ofx {

namespace {

OfxStatus Route(const char* action, const void* handle, OfxPropertySetHandle in,
                OfxPropertySetHandle out) {
  auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  auto is = [action](const char* name) { return std::strcmp(action, name) == 0; };
  // Load comes before the suite check because the suites are fetched here. Below the check, all
  // three pointers are known to be non-null.
  if (is(kOfxActionLoad)) return FetchSuites();
  if (!Suites().props || !Suites().effects || !Suites().params) return kOfxStatErrMissingHostFeature;
  if (is(kOfxActionUnload)) return kOfxStatOK;
  if (is(kOfxActionDescribe)) return Describe(effect);
  if (is(kOfxImageEffectActionDescribeInContext)) return DescribeInContext(effect, in);
  if (is(kOfxActionCreateInstance)) return CreateInstance(effect);
  if (is(kOfxActionDestroyInstance)) return DestroyInstance(effect);
  if (is(kOfxActionInstanceChanged)) return InstanceChanged(effect, in);
  if (is(kOfxImageEffectActionGetRegionOfDefinition)) return RegionOfDefinition(effect, in, out);
  if (is(kOfxImageEffectActionGetRegionsOfInterest)) return RegionsOfInterest(effect, in, out);
  if (is(kOfxImageEffectActionGetClipPreferences)) return ClipPreferences(effect, out);
  if (is(kOfxImageEffectActionRender)) return Render(effect, in);
  // Actions without a branch above, such as kOfxImageEffectActionIsIdentity, leave the host to its
  // own default behaviour.
  return kOfxStatReplyDefault;
}

OfxStatus MainEntry(const char* action, const void* handle, OfxPropertySetHandle in,
                    OfxPropertySetHandle out) {
  // Route hands action to strcmp, which must not get a null pointer.
  if (!action) return kOfxStatErrBadHandle;
  try {
    return Route(action, handle, in, out);
  } catch (const std::bad_alloc&) {
    return kOfxStatErrMemory;
  } catch (...) {
    return kOfxStatFailed;
  }
}

void SetHostEntry(::OfxHost* host) { SetHost(host); }

// The values follow the member order of OfxPlugin. The record has static storage, so the pointer
// from OfxGetPlugin stays valid while the binary is loaded.
OfxPlugin gPlugin = {kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion, kPluginIdentifier,
                     kPluginVersionMajor,      kPluginVersionMinor,             &SetHostEntry,
                     &MainEntry};

}  // namespace

}  // namespace lustrovia::ofx

#if defined(_WIN32)
// C linkage keeps the exported names unmangled, so that a host can look them up by name.
#define LUSTROVIA_OFX_EXPORT extern "C" __declspec(dllexport)
#else
#define LUSTROVIA_OFX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

LUSTROVIA_OFX_EXPORT int OfxGetNumberOfPlugins() { return 1; }

// Valid indices run from 0 to OfxGetNumberOfPlugins() - 1, here 0 alone; a negative or larger nth
// gives null.
LUSTROVIA_OFX_EXPORT OfxPlugin* OfxGetPlugin(int nth) {
  return nth == 0 ? &lustrovia::ofx::gPlugin : nullptr;
}
