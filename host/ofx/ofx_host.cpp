// The OpenFX host: bundle loading, descriptors, instances and the actions it sends.
#include "host/ofx/ofx_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "host/ofx/ofx_suites.h"

namespace lustrovia::host::ofx {

using namespace lustrovia::ofx;

namespace {

// A plug-in calls back through a plain function pointer that carries no OfxHost, so the loaded
// host is kept here. Load stores it, and FetchSuiteEntry reads it through Current().
std::atomic<OfxHost*> gCurrent{nullptr};

// The host handle goes unused because gCurrent already names the host. With no current host the
// plug-in gets null, as it does for a suite that cannot be had.
const void* FetchSuiteEntry(OfxPropertySetHandle /*host*/, const char* name, int version) {
  OfxHost* host = OfxHost::Current();
  return host ? host->FetchSuite(name, version) : nullptr;
}

// The size test must come first: without it, a string shorter than the tail would make the
// unsigned subtraction wrap.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The clip properties a host sets on an instance's clip.
void FillClipInstance(Clip& clip, const std::string& premultiplication) {
  clip.props.SetInt(kOfxImageClipPropConnected, {1});
  clip.props.SetString(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
  clip.props.SetString(kOfxImageEffectPropPreMultiplication, {premultiplication});
  clip.props.SetDouble(kOfxImagePropPixelAspectRatio, {1.0});
  clip.props.SetDouble(kOfxImageEffectPropFrameRate, {24.0});
}

}  // namespace

OfxHost::OfxHost(int threads) {
  // Zero or a negative count asks for the hardware's own number. hardware_concurrency may return 0
  // when it cannot tell, so the result is raised to at least 1.
  threads_ = threads > 0 ? static_cast<unsigned>(threads)
                         : std::max(1u, std::thread::hardware_concurrency());
  hostProps_.SetString(kOfxPropName, {"lustrovia.testhost"});
  hostProps_.SetString(kOfxPropLabel, {"Lustrovia test host"});
  // The record points into this object, and Load passes the record's address to the plug-in. Both
  // must therefore stay in place until the plug-in is unloaded.
  record_.host = hostProps_.handle();
  record_.fetchSuite = &FetchSuiteEntry;
}

// Teardown runs from the inside out: instances, then the plug-in, then the library. Each destroy
// and unload action runs code inside the module, so dlclose has to come after them.
OfxHost::~OfxHost() {
  {
    std::lock_guard<std::mutex> lock(instancesLock_);
    for (auto& instance : instances_) {
      // DestroyInstance leaves an empty slot behind, hence the null test.
      if (instance) Action(kOfxActionDestroyInstance, instance->effect.handle(), nullptr, nullptr);
    }
    instances_.clear();
  }
  if (plugin_) Action(kOfxActionUnload, nullptr, nullptr, nullptr);
  if (module_) dlclose(module_);
  OfxHost* self = this;
  // Clears the pointer only if it still names this host, so a host loaded later keeps its place.
  // It comes last so that suites can still be fetched during the actions above.
  gCurrent.compare_exchange_strong(self, nullptr);
}

OfxHost* OfxHost::Current() { return gCurrent.load(); }

// Builds the path of the binary from the bundle's folder name. On Linux "/p/X.ofx.bundle/" loses
// its trailing slash, gives the name "X.ofx" and yields
// "/p/X.ofx.bundle/Contents/Linux-x86-64/X.ofx". Without any slash, find_last_of returns npos, and
// adding 1 wraps to 0, which takes the whole string.
std::string OfxHost::BinaryInBundle(const std::string& bundle) {
  std::string base = bundle;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string folder = base.substr(base.find_last_of('/') + 1);
  std::string name = folder;
  if (EndsWith(name, ".bundle")) name.resize(name.size() - 7);  // "X.ofx"
#ifdef _WIN32
  const char* arch = "Win64";
#else
  const char* arch = "Linux-x86-64";
#endif
  return base + "/Contents/" + arch + "/" + name;
}

bool OfxHost::Load(const std::string& path, std::string* error) {
  const std::string binary = EndsWith(path, ".bundle") || EndsWith(path, ".bundle/")
                                 ? BinaryInBundle(path)
                                 : path;
  // RTLD_NOW makes unresolved functions fail here, where dlerror can report them, rather than in
  // the middle of an action. RTLD_LOCAL keeps the module's symbols from resolving those of
  // libraries loaded later.
  module_ = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) {
    if (error) *error = std::string("cannot open ") + binary + ": " + dlerror();
    return false;
  }
  auto count = reinterpret_cast<OfxGetNumberOfPluginsFunc>(dlsym(module_, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<OfxGetPluginFunc>(dlsym(module_, "OfxGetPlugin"));
  if (!count || !get) {
    if (error) *error = binary + " does not export OfxGetNumberOfPlugins and OfxGetPlugin";
    return false;
  }
  pluginCount_ = count();
  // Only the first plug-in of a binary is used, however many it reports.
  plugin_ = pluginCount_ > 0 ? get(0) : nullptr;
  if (!plugin_ || !plugin_->mainEntry || !plugin_->setHost ||
      std::strcmp(plugin_->pluginApi, kOfxImageEffectPluginApi) != 0) {
    if (error) *error = binary + " holds no image effect plug-in";
    // Resetting the pointer makes Action refuse every call and keeps the destructor from sending
    // an unload to something that is not an image effect.
    plugin_ = nullptr;
    return false;
  }
  // Must be set before setHost, since the plug-in may fetch suites as soon as it receives the
  // record.
  gCurrent.store(this);
  plugin_->setHost(&record_);
  return true;
}

// Every action goes through here. Null property sets are passed on as null handles, and without a
// loaded plug-in the answer is kOfxStatErrFatal.
OfxStatus OfxHost::Action(const char* action, const void* handle, PropertySet* in,
                          PropertySet* out) {
  if (!plugin_) return kOfxStatErrFatal;
  return plugin_->mainEntry(action, handle, in ? in->handle() : nullptr,
                            out ? out->handle() : nullptr);
}

// Sends load, then describe, then one describe-in-context for each supported context this host
// knows. The order matters because describe fills in the context list read by the loop.
// kOfxStatReplyDefault counts as success; any other status stops the work, keeping the contexts
// described so far.
OfxStatus OfxHost::Describe() {
  OfxStatus status = Action(kOfxActionLoad, nullptr, nullptr, nullptr);
  if (status != kOfxStatOK && status != kOfxStatReplyDefault) return status;
  status = Action(kOfxActionDescribe, descriptor_.handle(), nullptr, nullptr);
  if (status != kOfxStatOK && status != kOfxStatReplyDefault) return status;
  for (const std::string& context : descriptor_.props.Strings(kOfxImageEffectPropSupportedContexts)) {
    if (context != kOfxImageEffectContextFilter && context != kOfxImageEffectContextGeneral)
      continue;
    auto effect = std::make_unique<Effect>();
    // Each context starts from the plug-in-wide properties, while its clips and parameters are
    // added by the plug-in during the action below.
    effect->props = descriptor_.props;
    effect->props.SetString(kOfxImageEffectPropContext, {context});
    PropertySet in;
    in.SetString(kOfxImageEffectPropContext, {context});
    status = Action(kOfxImageEffectActionDescribeInContext, effect->handle(), &in, nullptr);
    if (status != kOfxStatOK && status != kOfxStatReplyDefault) return status;
    contexts_[context] = std::move(effect);
  }
  return kOfxStatOK;
}

const Effect* OfxHost::ContextDescriptor(const std::string& context) const {
  auto it = contexts_.find(context);
  return it == contexts_.end() ? nullptr : it->second.get();
}

// Creates an instance from the descriptor of a context, so Describe must have succeeded for that
// context; otherwise the status is kOfxStatErrUnsupported. Parameters and clips are copied, which
// keeps changes to one instance away from the descriptor and from other instances.
Instance* OfxHost::NewInstance(const std::string& context, const OfxRectD& sourceRegion,
                               SourceImages source, OfxStatus* status) {
  const Effect* described = ContextDescriptor(context);
  if (!described) {
    if (status) *status = kOfxStatErrUnsupported;
    return nullptr;
  }
  auto instance = std::make_unique<Instance>();
  instance->context = context;
  Effect& effect = instance->effect;
  effect.instance = instance.get();
  effect.props = described->props;
  effect.props.SetDouble(kOfxImageEffectPropFrameRate, {frameRate_});
  effect.params.props = described->params.props;
  for (const auto& param : described->params.params) {
    auto copy = std::make_unique<Param>(*param);
    copy->keys.clear();
    // The value starts at the default; a normalised default is a fraction of the source.
    const Property* dephault = nullptr;
    auto it = copy->props.values.find(kOfxParamPropDefault);
    if (it != copy->props.values.end()) dephault = &it->second;
    // Components start at zero and the loop overwrites only those the default supplies. A missing
    // or shorter default therefore leaves zeros.
    copy->value.assign(copy->Components(), 0.0);
    for (int k = 0; dephault && k < copy->Components() && k < dephault->Dimension(); ++k)
      copy->value[k] = dephault->type == Property::Type::kInt ? dephault->ints[k] : dephault->doubles[k];
    if (copy->props.String(kOfxParamPropDefaultCoordinateSystem) == kOfxParamCoordinatesNormalised &&
        copy->value.size() == 2) {
      // With a source from x1 = 100 to x2 = 300, a default of 0.5 becomes 100 + 0.5 * 200 = 200.
      copy->value[0] = sourceRegion.x1 + copy->value[0] * (sourceRegion.x2 - sourceRegion.x1);
      copy->value[1] = sourceRegion.y1 + copy->value[1] * (sourceRegion.y2 - sourceRegion.y1);
    }
    effect.params.params.push_back(std::move(copy));
  }
  for (const auto& clip : described->clips) {
    auto copy = std::make_unique<Clip>();
    copy->name = clip->name;
    copy->props = clip->props;
    // This is only a starting value: Render replaces it on the output clip, and on the source clip
    // when an image is available.
    FillClipInstance(*copy, kOfxImageUnPreMultiplied);
    // The output clip gets neither source nor region, because Render hands it an image for each
    // frame.
    if (clip->name != kOfxImageEffectOutputClipName) {
      copy->source = source;
      copy->regionOfDefinition = sourceRegion;
    }
    effect.clips.push_back(std::move(copy));
  }
  Instance* result = instance.get();
  const OfxStatus s = Action(kOfxActionCreateInstance, effect.handle(), nullptr, nullptr);
  if (status) *status = s;
  // A refused instance is freed on return without entering instances_, so it is never sent a
  // destroy action.
  if (s != kOfxStatOK && s != kOfxStatReplyDefault) return nullptr;
  std::lock_guard<std::mutex> lock(instancesLock_);
  instances_.push_back(std::move(instance));
  return result;
}

// Finds the instance by address and frees it whatever the plug-in answers. The slot stays in the
// vector as null, and an address no longer held gives kOfxStatErrBadHandle.
OfxStatus OfxHost::DestroyInstance(Instance* instance) {
  std::lock_guard<std::mutex> lock(instancesLock_);
  for (auto& owned : instances_) {
    if (owned.get() == instance) {
      const OfxStatus s = Action(kOfxActionDestroyInstance, instance->effect.handle(), nullptr,
                                 nullptr);
      owned.reset();
      return s;
    }
  }
  return kOfxStatErrBadHandle;
}

OfxStatus OfxHost::RegionOfDefinition(Instance& instance, double time, OfxPointD scale,
                                      OfxRectD* rod) {
  PropertySet in, out;
  in.SetDouble(kOfxPropTime, {time});
  in.SetDouble(kOfxImageEffectPropRenderScale, {scale.x, scale.y});
  const OfxStatus s =
      Action(kOfxImageEffectActionGetRegionOfDefinition, instance.effect.handle(), &in, &out);
  // kOfxStatReplyDefault leaves rod untouched, so callers must test for kOfxStatOK before reading
  // it.
  if (s == kOfxStatOK && rod) {
    *rod = OfxRectD{out.Double(kOfxImageEffectPropRegionOfDefinition, 0),
                    out.Double(kOfxImageEffectPropRegionOfDefinition, 1),
                    out.Double(kOfxImageEffectPropRegionOfDefinition, 2),
                    out.Double(kOfxImageEffectPropRegionOfDefinition, 3)};
  }
  return s;
}

OfxStatus OfxHost::RegionOfInterest(Instance& instance, double time, OfxPointD scale,
                                    const OfxRectD& region, OfxRectD* sourceRegion) {
  PropertySet in, out;
  in.SetDouble(kOfxPropTime, {time});
  in.SetDouble(kOfxImageEffectPropRenderScale, {scale.x, scale.y});
  in.SetDouble(kOfxImageEffectPropRegionOfInterest, {region.x1, region.y1, region.x2, region.y2});
  const std::string name = std::string(kOfxImageClipPropRoIPrefix) + kOfxImageEffectSimpleSourceClipName;
  // The requested region is filled in beforehand, so a plug-in that answers kOfxStatOK without
  // setting this property asks for the same region of the source.
  out.SetDouble(name, {region.x1, region.y1, region.x2, region.y2});
  const OfxStatus s =
      Action(kOfxImageEffectActionGetRegionsOfInterest, instance.effect.handle(), &in, &out);
  if (s == kOfxStatOK && sourceRegion) {
    *sourceRegion = OfxRectD{out.Double(name, 0), out.Double(name, 1), out.Double(name, 2),
                             out.Double(name, 3)};
  }
  return s;
}

OfxStatus OfxHost::ClipPreferences(Instance& instance, PropertySet* out) {
  return Action(kOfxImageEffectActionGetClipPreferences, instance.effect.handle(), nullptr, out);
}

// Sets up the clips, asks for preferences and region of definition, then renders into a new image.
// The image and clip properties are kept on the instance, so renders of one instance must not
// overlap.
OfxStatus OfxHost::Render(Instance& instance, double time, OfxPointD scale,
                          const OfxRectI& window, const std::string& depth,
                          std::shared_ptr<Image>* output) {
  Clip* out = instance.effect.FindClip(kOfxImageEffectOutputClipName);
  Clip* src = instance.effect.FindClip(kOfxImageEffectSimpleSourceClipName);
  if (!out) return kOfxStatErrBadHandle;
  out->props.SetString(kOfxImageEffectPropPixelDepth, {depth});
  if (src && src->source) {
    src->props.SetDouble(kOfxImageEffectPropRenderScale, {scale.x, scale.y});
    // The source clip's depth is the depth of the images it gives.
    const auto probe = src->source(time, scale);
    if (probe) {
      src->props.SetString(kOfxImageEffectPropPixelDepth, {probe->depth});
      src->props.SetString(kOfxImageEffectPropPreMultiplication, {probe->premultiplication});
    }
  }
  // The output is premultiplied as the plug-in's clip preferences ask.
  PropertySet preferences;
  // Asked after the source clip is updated, so the plug-in can base its answer on the current
  // depth and premultiplication.
  OfxStatus s = ClipPreferences(instance, &preferences);
  if (s != kOfxStatOK && s != kOfxStatReplyDefault) return s;
  const std::string premultiplication =
      preferences.String(kOfxImageEffectPropPreMultiplication, 0, kOfxImagePreMultiplied);
  out->props.SetString(kOfxImageEffectPropPreMultiplication, {premultiplication});
  OfxRectD rod{};
  s = RegionOfDefinition(instance, time, scale, &rod);
  // Stricter than the check above: kOfxStatReplyDefault also ends the render, because rod would
  // then still be all zeros.
  if (s != kOfxStatOK) return s;
  auto image = std::make_shared<Image>(window, depth, premultiplication);
  image->Publish(rod, scale);
  // The clip shares the image while the action runs, which is how the plug-in reaches it.
  out->output = image;
  PropertySet in;
  in.SetDouble(kOfxPropTime, {time});
  in.SetDouble(kOfxImageEffectPropRenderScale, {scale.x, scale.y});
  in.SetInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
  s = Action(kOfxImageEffectActionRender, instance.effect.handle(), &in, nullptr);
  // Drops the clip's share so this frame does not linger on the instance; the local pointer keeps
  // the image alive.
  out->output.reset();
  // The image is handed over even when the render failed, so the returned status decides whether
  // its pixels count.
  if (output) *output = image;
  return s;
}

// Tells the plug-in about an edit without changing any value itself, so the caller sets the value
// first.
OfxStatus OfxHost::ParamChanged(Instance& instance, const std::string& param, double time) {
  PropertySet in;
  in.SetString(kOfxPropChangeReason, {kOfxChangeUserEdited});
  OfxStatus s = Action(kOfxActionBeginInstanceChanged, instance.effect.handle(), &in, nullptr);
  if (s != kOfxStatOK && s != kOfxStatReplyDefault) return s;
  in.SetString(kOfxPropType, {kOfxTypeParameter});
  in.SetString(kOfxPropName, {param});
  in.SetDouble(kOfxPropTime, {time});
  in.SetDouble(kOfxImageEffectPropRenderScale, {1.0, 1.0});
  s = Action(kOfxActionInstanceChanged, instance.effect.handle(), &in, nullptr);
  PropertySet end;
  end.SetString(kOfxPropChangeReason, {kOfxChangeUserEdited});
  // Sent even when the change action failed, so each accepted begin has its end. The change's
  // failure is then reported ahead of the status of the end.
  const OfxStatus e = Action(kOfxActionEndInstanceChanged, instance.effect.handle(), &end, nullptr);
  if (s != kOfxStatOK && s != kOfxStatReplyDefault) return s;
  return e == kOfxStatReplyDefault ? kOfxStatOK : e;
}

// Returns a copy made under the lock, so the caller can walk it while NoteMessage adds more.
std::vector<Message> OfxHost::Messages() const {
  std::lock_guard<std::mutex> lock(messagesLock_);
  return messages_;
}

void OfxHost::NoteMessage(Message m) {
  std::lock_guard<std::mutex> lock(messagesLock_);
  messages_.push_back(std::move(m));
}

// A call with no entry in the plan gets kOfxStatOK, meaning no failure is staged for it.
OfxStatus FaultPlan::StatusOf(const char* call) const {
  auto it = failingCalls.find(call);
  return it == failingCalls.end() ? kOfxStatOK : it->second;
}

// Returns the first clip with this name, or null. The effect keeps ownership, so the pointer is
// valid only as long as the clip stays in it.
Clip* Effect::FindClip(const std::string& name) const {
  for (const auto& clip : clips)
    if (clip->name == name) return clip.get();
  return nullptr;
}

Param* ParamSet::Find(const std::string& name) const {
  for (const auto& param : params)
    if (param->name == name) return param.get();
  return nullptr;
}

}  // namespace lustrovia::host::ofx
