// The host itself: the callbacks and suites it offers during a command, the commands it sends,
// and the frame sequence of smart pre-render, smart render and the release of the pre-render
// data.
#include "host/minimal_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "host/host_internal.h"

namespace lustrovia::host {

namespace {

// A width or height taken from these bounds is 2 x 16,777,216 = 33,554,432, which still fits in 32
// bits.
constexpr A_long kFarAway = 1 << 24;  // the default request reaches far beyond any layer

bool RectEmpty(const PF_LRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Rectangles that do not overlap give {0, 0, 0, 0} instead of inverted edges: {0, 0, 10, 10} and
// {20, 0, 30, 10} would otherwise yield left 20 and right 10.
PF_LRect Intersect(const PF_LRect& a, const PF_LRect& b) {
  PF_LRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
  if (RectEmpty(r)) return PF_LRect{0, 0, 0, 0};
  return r;
}

// The reference is the address of a context on the sending function's stack, so it must not be
// used once that command has returned.
CommandContext* Context(PF_ProgPtr ref) { return reinterpret_cast<CommandContext*>(ref); }

// ----- Interaction callbacks -----------------------------------------------------------------

PF_Err CheckoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_ParamDef* param) {
  HostScope scope;
  CommandContext* c = Context(ref);
  if (!c || !c->instance) return PF_Err_BAD_CALLBACK_PARAM;
  // The staged fault is consulted before the arguments are checked, so a call with a null
  // definition or a bad index also counts toward a rule's nth.
  PF_Err err = c->host->faults().Check(HostCall::kCheckoutParam, index);
  if (err == PF_Err_NONE && !param) err = PF_Err_BAD_CALLBACK_PARAM;
  if (err == PF_Err_NONE && (index < 0 || index >= c->paramCount)) err = PF_Err_INVALID_INDEX;
  if (err == PF_Err_NONE) *param = c->instance->params().CheckedOut(index, what_time, time_scale);
  // Failed calls are recorded with their error, but only a successful one enters paramsOut, where
  // the address of the caller's definition is the key that CheckinParam looks up.
  std::lock_guard lock(c->mutex);
  c->report.checkouts.push_back({index, what_time, time_step, time_scale, err});
  if (err == PF_Err_NONE) {
    ++c->report.paramCheckouts;
    c->paramsOut.emplace(param, index);
  }
  return err;
}

// A check-in ends the checkout even when the host reports a failure for it.
PF_Err CheckinParam(PF_ProgPtr ref, PF_ParamDef* param) {
  HostScope scope;
  CommandContext* c = Context(ref);
  if (!c || !c->instance) return PF_Err_BAD_CALLBACK_PARAM;
  std::lock_guard lock(c->mutex);
  // The multimap allows several entries for one address, so a definition that was filled twice
  // needs two check-ins; each successful lookup ends one of them.
  auto it = c->paramsOut.find(param);
  if (!param || it == c->paramsOut.end()) {
    ++c->report.unmatchedCheckins;
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  const PF_ParamIndex index = it->second;
  c->paramsOut.erase(it);
  // The entry is already gone when the fault is consulted, so a staged failure is missing from
  // paramCheckins yet does not show up in paramsStillOut.
  const PF_Err err = c->host->faults().Check(HostCall::kCheckinParam, index);
  if (err == PF_Err_NONE) ++c->report.paramCheckins;
  return err;
}

PF_Err AddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def) {
  HostScope scope;
  CommandContext* c = Context(ref);
  if (!c || !c->instance) return PF_Err_BAD_CALLBACK_PARAM;
  ParamStore& store = c->instance->params();
  // Count() is the index the definition takes once appended, which lets a fault rule single out
  // one parameter during set-up.
  PF_Err err = c->host->faults().Check(HostCall::kAddParam, store.Count());
  if (err != PF_Err_NONE) return err;
  // Only appending is supported: an index other than -1 is refused and leaves the store unchanged.
  if (!def || index != -1) return PF_Err_BAD_CALLBACK_PARAM;
  store.Add(*def);
  return PF_Err_NONE;
}

PF_Err Abort(PF_ProgPtr) { return PF_Err_NONE; }
PF_Err Progress(PF_ProgPtr, A_long, A_long) { return PF_Err_NONE; }

// ----- Smart pre-render and smart render callbacks -------------------------------------------

PF_Err CheckoutLayer(PF_ProgPtr ref, PF_ParamIndex index, A_long checkout_id,
                     const PF_RenderRequest* req, A_long what_time, A_long /*time_step*/,
                     A_u_long /*time_scale*/, PF_CheckoutResult* result) {
  HostScope scope;
  CommandContext* c = Context(ref);
  // PrepareFrame is what sets request and layerCheckouts, so a call made during a command from
  // Send or SendGlobal is refused here.
  if (!c || !c->request || !c->layerCheckouts) return PF_Err_BAD_CALLBACK_PARAM;
  LayerCheckoutRecord record{};
  record.index = index;
  record.checkout_id = checkout_id;
  record.what_time = what_time;
  if (req) record.request = *req;
  PF_Err err = c->host->faults().Check(HostCall::kCheckoutLayer, checkout_id);
  if (err == PF_Err_NONE && (!req || !result)) err = PF_Err_BAD_CALLBACK_PARAM;
  if (err == PF_Err_NONE && index != 0) {
    const PF_ParamDef def = c->instance->params().Definition(index);
    if (index < 0 || index >= c->instance->params().Count() || def.param_type != PF_Param_LAYER)
      err = PF_Err_BAD_CALLBACK_PARAM;
  }
  if (err == PF_Err_NONE) {
    // The rectangles stay empty for a layer parameter other than 0, for missing or invalid input
    // and when inputResultEmpty is set. The call still succeeds, and the id still becomes known to
    // CheckoutLayerPixels.
    PF_CheckoutResult out{};
    out.par = {1, 1};
    const FrameRequest& r = *c->request;
    if (index == 0 && r.input && r.input->valid() && !r.inputResultEmpty) {
      // For input covering {0, 0, 100, 50} and a request of {-10, 10, 60, 80}, result_rect becomes
      // {0, 10, 60, 50}, while max_result_rect is the whole {0, 0, 100, 50} unless inputMaxRect
      // replaces it.
      const PF_LRect have =
          r.inputRect.value_or(PF_LRect{0, 0, r.input->width(), r.input->height()});
      out.result_rect = Intersect(req->rect, have);
      out.max_result_rect = r.inputMaxRect.value_or(have);
      out.ref_width = r.input->width();
      out.ref_height = r.input->height();
    }
    *result = out;
    record.result = out;
    // This lock ends with the block, before the next one is taken. The mutex is not recursive, so
    // one thread must not hold both at once.
    std::lock_guard lock(c->mutex);
    (*c->layerCheckouts)[checkout_id] = out.result_rect;
  }
  record.error = err;
  std::lock_guard lock(c->mutex);
  c->report.layerCheckouts.push_back(record);
  return err;
}

PF_Err GuidMixIn(PF_ProgPtr, A_u_long, const void*) { return PF_Err_NONE; }

PF_Err CheckoutLayerPixels(PF_ProgPtr ref, A_long checkout_id, PF_EffectWorld** pixels) {
  HostScope scope;
  CommandContext* c = Context(ref);
  if (!c || !c->request || !c->layerCheckouts) return PF_Err_BAD_CALLBACK_PARAM;
  // Cleared before the checks so that a refused call leaves the effect with null instead of a
  // stale pointer.
  if (pixels) *pixels = nullptr;
  PF_Err err = c->host->faults().Check(HostCall::kCheckoutLayerPixels, checkout_id);
  if (err != PF_Err_NONE) return err;
  if (!pixels) return PF_Err_BAD_CALLBACK_PARAM;
  std::lock_guard lock(c->mutex);
  // The id must stem from a CheckoutLayer call in the session's pre-render: FrameSession owns this
  // map and hands it to both commands.
  auto rect = c->layerCheckouts->find(checkout_id);
  if (rect == c->layerCheckouts->end()) return PF_Err_BAD_CALLBACK_PARAM;
  // One id can have one view out at a time; after a check-in it may be checked out again.
  if (c->pixelsOut.count(checkout_id)) return PF_Err_BAD_CALLBACK_PARAM;
  const FrameRequest& r = *c->request;
  if (!r.input || !r.input->valid()) return PF_Err_NONE;  // the layer has no pixels
  const PF_LRect have = r.inputRect.value_or(PF_LRect{0, 0, r.input->width(), r.input->height()});
  const PF_LRect& got = rect->second;
  // The stored rectangle is in layer coordinates, while ViewOf wants positions in the input's
  // pixel grid. With input at {10, 20, 110, 70} and a result of {30, 20, 110, 60}, the view starts
  // at pixel (20, 0), measures 80 x 40 and gets the origin (30, 20). An empty result gives a view
  // of size zero, not a null pointer.
  World view = RectEmpty(got) ? ViewOf(*r.input, 0, 0, 0, 0)
                              : ViewOf(*r.input, got.left - have.left, got.top - have.top,
                                       got.right - got.left, got.bottom - got.top);
  view.def()->origin_x = got.left;
  view.def()->origin_y = got.top;
  // The effect receives a pointer into the map's own entry. Map nodes do not move when others are
  // added, so it holds until CheckinLayerPixels erases the entry or the command ends.
  auto [it, inserted] = c->pixelsOut.emplace(checkout_id, std::move(view));
  *pixels = it->second.def();
  ++c->report.pixelCheckouts;
  return PF_Err_NONE;
}

// A check-in ends the checkout even when the host reports a failure for it.
PF_Err CheckinLayerPixels(PF_ProgPtr ref, A_long checkout_id) {
  HostScope scope;
  CommandContext* c = Context(ref);
  if (!c || !c->request) return PF_Err_BAD_CALLBACK_PARAM;
  std::lock_guard lock(c->mutex);
  auto it = c->pixelsOut.find(checkout_id);
  // Without valid input, CheckoutLayerPixels succeeds with a null world and stores no view. A
  // check-in for an id known from pre-render is therefore accepted as its counterpart.
  const bool known =
      it != c->pixelsOut.end() || (c->layerCheckouts && c->layerCheckouts->count(checkout_id) &&
                                   (!c->request->input || !c->request->input->valid()));
  if (!known) {
    ++c->report.unmatchedCheckins;
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  if (it != c->pixelsOut.end()) c->pixelsOut.erase(it);
  const PF_Err err = c->host->faults().Check(HostCall::kCheckinLayerPixels, checkout_id);
  if (err == PF_Err_NONE) ++c->report.pixelCheckins;
  return err;
}

PF_Err CheckoutOutput(PF_ProgPtr ref, PF_EffectWorld** output) {
  HostScope scope;
  CommandContext* c = Context(ref);
  if (!c || !c->request) return PF_Err_BAD_CALLBACK_PARAM;
  if (output) *output = nullptr;
  const PF_Err err = c->host->faults().Check(HostCall::kCheckoutOutput, -1);
  if (err != PF_Err_NONE) return err;
  if (!output) return PF_Err_BAD_CALLBACK_PARAM;
  *output = c->output ? c->output->def() : nullptr;
  // Repeated calls hand out the same world and nothing has to be checked in, so only this count
  // changes.
  std::lock_guard lock(c->mutex);
  ++c->report.outputCheckouts;
  return PF_Err_NONE;
}

// ----- Suites --------------------------------------------------------------------------------

PF_Err IterateGeneric(A_long iterations, void* refcon, PF_IterateGenericFunc fn) {
  // No HostScope is opened here: the routine is effect code, and InEffectCode is false while the
  // host depth is above zero, so allocations of a routine run on this thread would drop out of the
  // fault accounting.
  CommandContext* c = CurrentCommandContext();
  if (!c || !c->host) return PF_Err_BAD_CALLBACK_PARAM;
  {
    // The lock is released before the pool runs, because the routines may call back into the host
    // and need the same mutex.
    std::lock_guard lock(c->mutex);
    ++c->report.iterateCalls;
  }
  return c->host->pool().Run(iterations, refcon, fn, c);
}

PF_Err NewWorld(PF_ProgPtr ref, A_long width, A_long height, PF_Boolean /*clear*/,
                PF_PixelFormat format, PF_EffectWorld* world) {
  HostScope scope;
  CommandContext* c = Context(ref);
  if (!c) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err err = c->host->faults().Check(HostCall::kNewWorld, -1);
  if (err != PF_Err_NONE) return err;
  if (!world || width < 0 || height < 0) return PF_Err_BAD_CALLBACK_PARAM;
  PixelDepth depth;
  if (format == PF_PixelFormat_ARGB32) {
    depth = PixelDepth::k8;
  } else if (format == PF_PixelFormat_ARGB64) {
    depth = PixelDepth::k16;
  } else if (format == PF_PixelFormat_ARGB128) {
    depth = PixelDepth::k32;
  } else {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  World made(width, height, depth);  // always cleared
  if (!made.valid()) return PF_Err_OUT_OF_MEMORY;
  *world = *made.def();
  std::lock_guard lock(c->mutex);
  // The effect gets a copy of the world's description, and the map keeps the World object itself.
  // Its key is the pixel address, which DisposeWorld uses to find it.
  c->newWorlds.emplace(world->data, std::move(made));
  ++c->report.worldsCreated;
  return PF_Err_NONE;
}

PF_Err DisposeWorld(PF_ProgPtr ref, PF_EffectWorld* world) {
  HostScope scope;
  CommandContext* c = Context(ref);
  if (!c || !world) return PF_Err_BAD_CALLBACK_PARAM;
  std::lock_guard lock(c->mutex);
  // Lookup goes by pixel address and not by the address of the struct, so the effect may pass a
  // copy of the description it was given. Unknown pixels are refused without changing the counts.
  auto it = c->newWorlds.find(world->data);
  if (it == c->newWorlds.end()) return PF_Err_BAD_CALLBACK_PARAM;
  c->newWorlds.erase(it);
  *world = PF_EffectWorld{};
  ++c->report.worldsDisposed;
  return PF_Err_NONE;
}

PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
  HostScope scope;
  // This callback gets no effect reference, so the command comes from the calling thread. Outside
  // a command the format query still works, but no staged fault applies.
  CommandContext* c = CurrentCommandContext();
  if (c && c->host) {
    const PF_Err err = c->host->faults().Check(HostCall::kGetPixelFormat, -1);
    if (err != PF_Err_NONE) return err;
  }
  if (!world || !format) return PF_Err_BAD_CALLBACK_PARAM;
  if (!FormatOfHostWorld(world, format)) return PF_Err_BAD_CALLBACK_PARAM;
  return PF_Err_NONE;
}

PF_Err UpdateParamUI(PF_ProgPtr ref, PF_ParamIndex index, const PF_ParamDef* def) {
  HostScope scope;
  CommandContext* c = Context(ref);
  if (!c || !c->instance) return PF_Err_BAD_CALLBACK_PARAM;
  PF_Err err = c->host->faults().Check(HostCall::kUpdateParamUI, index);
  if (err == PF_Err_NONE && (!def || index < 0 || index >= c->paramCount))
    err = PF_Err_BAD_CALLBACK_PARAM;
  // The change reaches the parameter store only when the call is accepted. The report below also
  // lists refused calls, except those with a null definition, which leave nothing to copy.
  if (err == PF_Err_NONE) c->instance->params().ApplyUiUpdate(index, *def);
  std::lock_guard lock(c->mutex);
  if (def) c->report.uiUpdates.push_back({index, *def});
  return err;
}

A_Err RegisterWithAEGP(AEGP_GlobalRefcon refcon, const A_char* name, AEGP_PluginID* id) {
  HostScope scope;
  // With no effect reference to go by, the host is found through the command that EffectScope made
  // current, be it in Dispatch or in QueryPluginData.
  CommandContext* c = CurrentCommandContext();
  if (!c || !c->host) return PF_Err_BAD_CALLBACK_PARAM;
  return c->host->NoteRegistration(refcon, name, id);
}

// The tables are filled by position, so an entry's place decides which suite function it
// implements. Null slots are functions this host does not offer, and an effect must not call them.
const PF_Iterate8Suite1 kIterateSuite = {nullptr, nullptr, nullptr, nullptr, &IterateGeneric};
const PF_WorldSuite2 kWorldSuite = {&NewWorld, &DisposeWorld, &GetPixelFormat};
const PF_ParamUtilsSuite3 kParamUtilsSuite = {&UpdateParamUI, nullptr, nullptr, nullptr, nullptr,
                                              nullptr,        nullptr, nullptr, nullptr};

// Value initialization leaves the other slots null, and assigning by member name avoids counting
// positions in the table.
AEGP_UtilitySuite6 MakeUtilitySuite() {
  AEGP_UtilitySuite6 suite{};
  suite.AEGP_RegisterWithAEGP = &RegisterWithAEGP;
  return suite;
}
const AEGP_UtilitySuite6 kUtilitySuite = MakeUtilitySuite();

// ----- Registration query --------------------------------------------------------------------

std::string Text(const A_u_char* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// inPtr is the record that QueryPluginData passed to the entry point. A repeated call overwrites
// the texts and numbers, so they describe the last registration, while calls tells how many there
// were.
PF_Err RecordPluginData(void* inPtr, const A_u_char* name, const A_u_char* matchName,
                        const A_u_char* category, const A_u_char* entryPoint, A_long type,
                        A_long aeVersion, A_long aeSubVersion, A_long reservedInfo,
                        const A_u_char* supportUrl) {
  HostScope scope;
  auto* record = static_cast<PluginDataRecord*>(inPtr);
  if (!record) return PF_Err_BAD_CALLBACK_PARAM;
  ++record->calls;
  record->context = inPtr;
  record->name = Text(name);
  record->matchName = Text(matchName);
  record->category = Text(category);
  record->entryPoint = Text(entryPoint);
  record->supportUrl = Text(supportUrl);
  record->type = type;
  record->aeVersion = aeVersion;
  record->aeSubVersion = aeSubVersion;
  record->reservedInfo = reservedInfo;
  return PF_Err_NONE;
}

}  // namespace

PixelDepth DepthOfBits(int32_t bits) {
  return bits == 16 ? PixelDepth::k16 : bits == 32 ? PixelDepth::k32 : PixelDepth::k8;
}

// ----- Reports -------------------------------------------------------------------------------

bool CommandReport::Balanced() const {
  // The successful check-in counts are not compared, because a check-in with a staged error ends
  // the checkout without being counted. What is still out at return decides instead.
  return suites.acquired == suites.released && outstandingSuites.empty() && paramsStillOut == 0 &&
         pixelsStillOut == 0 && worldsCreated == worldsDisposed;
}

// ----- The host ------------------------------------------------------------------------------

MinimalHost::MinimalHost(const HostOptions& options)
    : options_(options), pool_(std::make_unique<WorkerPool>(options.threads)) {
  // The tables are shared by all hosts and hold no host state; their functions reach the right
  // host through the effect reference or the thread's current command. Having static storage, they
  // outlive the registration.
  suites_.Register(kPFIterate8Suite, kPFIterate8SuiteVersion1, &kIterateSuite);
  suites_.Register(kPFWorldSuite, kPFWorldSuiteVersion2, &kWorldSuite);
  suites_.Register(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, &kParamUtilsSuite);
  suites_.Register(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion6, &kUtilitySuite);
}

MinimalHost::~MinimalHost() {
  // Instances hold a reference to this host, so they go first, while the pool still exists.
  instances_.clear();
  pool_.reset();
  // The module stays loaded: the effect's static objects and exit handlers live in it.
}

bool MinimalHost::LoadModule(const std::string& path, std::string* error) {
  // RTLD_NOW makes unresolved functions fail here, with a message, instead of in the middle of a
  // command. RTLD_LOCAL keeps the module's symbols from serving modules loaded later.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    if (error) *error = dlerror();
    return false;
  }
  auto main = reinterpret_cast<PF_EffectMainFunc>(dlsym(module, "EffectMain"));
  if (!main) {
    if (error) *error = "the module exports no EffectMain";
    dlclose(module);
    return false;
  }
  // Members change only after EffectMain was found, so a failed load leaves an earlier entry point
  // in use. The data entry is optional: when it is absent, QueryPluginData reports
  // PF_Err_INVALID_CALLBACK.
  module_ = module;
  main_ = main;
  dataEntry_ = reinterpret_cast<PF_PluginDataEntryFunc2>(dlsym(module, "PluginDataEntryFunction2"));
  return true;
}

void MinimalHost::UseEntryPoint(PF_EffectMainFunc main, PF_PluginDataEntryFunc2 data) {
  main_ = main;
  dataEntry_ = data;
}

PluginDataRecord MinimalHost::QueryPluginData(const std::string& hostName,
                                              const std::string& hostVersion) {
  PluginDataRecord record;
  if (!dataEntry_) {
    record.result = PF_Err_INVALID_CALLBACK;
    return record;
  }
  // The query is no command and gets no PF_InData, but it needs a current context so that
  // callbacks made by the entry function can find this host.
  CommandContext context;
  context.host = this;
  EffectScope scope(&context);
  record.result =
      dataEntry_(&record, &RecordPluginData, basicSuite(), hostName.c_str(), hostVersion.c_str());
  return record;
}

A_Err MinimalHost::NoteRegistration(AEGP_GlobalRefcon refcon, const A_char* name,
                                    AEGP_PluginID* id) {
  const PF_Err err = faults_.Check(HostCall::kRegisterWithAEGP, -1);
  std::lock_guard lock(mutex_);
  // The attempt is recorded before it is judged, so refused registrations are listed too; one
  // refused by a staged fault carries id 0.
  registrations_.push_back({refcon, name ? name : "", err == PF_Err_NONE ? options_.pluginId : 0});
  if (err != PF_Err_NONE) return err;
  if (!id || !name) return PF_Err_BAD_CALLBACK_PARAM;
  *id = options_.pluginId;
  return PF_Err_NONE;
}

std::vector<RegistrationRecord> MinimalHost::Registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

EffectInstance& MinimalHost::NewInstance(int32_t layerWidth, int32_t layerHeight) {
  auto instance = std::make_unique<EffectInstance>(*this, layerWidth, layerHeight);
  // The reference is taken before the pointer moves into the list. It stays valid as the list
  // grows, because the vector relocates the unique_ptr and not the instance.
  EffectInstance& ref = *instance;
  std::lock_guard lock(mutex_);
  instances_.push_back(std::move(instance));
  return ref;
}

CommandContext* MinimalHost::ContextOf(PF_ProgPtr effect_ref) { return Context(effect_ref); }
CommandContext* MinimalHost::CurrentContext() { return CurrentCommandContext(); }
EffectInstance* MinimalHost::InstanceOf(PF_ProgPtr effect_ref) {
  CommandContext* c = Context(effect_ref);
  return c ? c->instance : nullptr;
}

// Resets both records, so values specific to one command must be set after this call. The context
// must stay at its address from here on, since effect_ref points to it.
void MinimalHost::PrepareInData(CommandContext& c, A_long time, A_long step, A_u_long scale) {
  PF_InData& in = c.in;
  in = PF_InData{};
  in.inter.checkout_param = &CheckoutParam;
  in.inter.checkin_param = &CheckinParam;
  in.inter.add_param = &AddParam;
  in.inter.abort = &Abort;
  in.inter.progress = &Progress;
  in.effect_ref = reinterpret_cast<PF_ProgPtr>(&c);
  in.quality = 1;
  in.version = options_.version;
  in.appl_id = options_.applId;
  in.num_params = c.instance ? c.instance->ReportedParamCount() : 0;
  // Kept as a copy so that the range checks of CheckoutParam and UpdateParamUI match the count
  // this command reported, even if ShapeParamArray is called meanwhile.
  c.paramCount = in.num_params;
  in.current_time = time;
  in.time_step = step;
  in.local_time_step = step;
  in.time_scale = scale;
  // Ten minutes in host units: a scale of 30 gives 18,000. The product is formed in 64 bits and
  // capped, since a scale of 3,579,140 gives 2,147,484,000, just above INT32_MAX.
  in.total_time = static_cast<A_long>(std::min<int64_t>(int64_t{600} * scale, INT32_MAX));
  in.downsample_x = {1, 1};
  in.downsample_y = {1, 1};
  in.pixel_aspect_ratio = {1, 1};
  if (c.instance) {
    in.width = c.instance->layerWidth();
    in.height = c.instance->layerHeight();
    in.extent_hint = {0, 0, in.width, in.height};
  }
  in.pica_basicP = basicSuite();
  c.out = PF_OutData{};
  c.out.num_params = in.num_params;
}

CommandReport MinimalHost::Dispatch(CommandContext& c, PF_Cmd cmd, PF_ParamDef** params,
                                    void* extra) {
  c.report.cmd = cmd;
  c.report.outBefore = c.out;
  if (!main_) {
    c.report.err = PF_Err_INVALID_CALLBACK;
  } else {
    // The scope covers only the call into the effect and closes before the report is completed, so
    // the bookkeeping below does not count as effect code.
    EffectScope scope(&c);
    try {
      c.report.err = main_(cmd, &c.in, &c.out, params, nullptr, extra);
    } catch (...) {
      c.report.threw = true;
      c.report.err = PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
  }
  HostScope scope;
  std::lock_guard lock(c.mutex);
  c.report.outAfter = c.out;
  // Leftovers are collected before the context is destroyed, because its maps hold the only record
  // of them and go with it. A suite whose count is back at zero is not listed.
  for (const auto& [key, count] : c.heldSuites)
    if (count > 0) c.report.outstandingSuites.push_back(key);
  c.report.paramsStillOut = static_cast<int32_t>(c.paramsOut.size());
  c.report.pixelsStillOut = static_cast<int32_t>(c.pixelsOut.size());
  return c.report;
}

CommandReport MinimalHost::SendGlobal(PF_Cmd cmd, void* extra) {
  CommandContext c;
  c.host = this;
  // Without an instance the parameter count is 0 and the layer size stays zero, and callbacks that
  // need an instance refuse the call.
  PrepareInData(c, 0, 1, 30);
  return Dispatch(c, cmd, nullptr, extra);
}

CommandReport MinimalHost::About() { return SendGlobal(PF_Cmd_ABOUT, nullptr); }
CommandReport MinimalHost::GlobalSetup() { return SendGlobal(PF_Cmd_GLOBAL_SETUP, nullptr); }

// ----- Instances -----------------------------------------------------------------------------

EffectInstance::EffectInstance(MinimalHost& host, int32_t layerWidth, int32_t layerHeight)
    : host_(host), layerWidth_(layerWidth), layerHeight_(layerHeight) {
  params_.SetLayerSize(layerWidth, layerHeight);
}

void EffectInstance::SetLayerSize(int32_t width, int32_t height) {
  layerWidth_ = width;
  layerHeight_ = height;
  params_.SetLayerSize(width, height);
}

void EffectInstance::SetCurrentTime(A_long time, A_long step, A_u_long scale) {
  std::lock_guard lock(timeMutex_);
  time_ = time;
  timeStep_ = step;
  timeScale_ = scale;
}

void EffectInstance::ShapeParamArray(int32_t reported, std::vector<PF_ParamIndex> missing) {
  std::lock_guard lock(timeMutex_);
  reportedParams_ = reported;
  missingParams_ = std::move(missing);
}

int32_t EffectInstance::ReportedParamCount() const {
  const int32_t count = params_.Count();
  std::lock_guard lock(timeMutex_);
  // With five definitions, a setting of 3 reports 3, a setting of 9 is limited to 5, and -1
  // reports 5.
  return reportedParams_ >= 0 ? std::min(reportedParams_, count) : count;
}

CommandReport EffectInstance::Send(PF_Cmd cmd, void* extra, bool withParams) {
  CommandContext c;
  c.host = &host_;
  c.instance = this;
  A_long time, step;
  A_u_long scale;
  {
    // The values are copied and the lock dropped before PrepareInData, which calls
    // ReportedParamCount and takes the same non-recursive mutex.
    std::lock_guard lock(timeMutex_);
    time = time_;
    step = timeStep_;
    scale = timeScale_;
  }
  host_.PrepareInData(c, time, step, scale);
  // The array holds copies for this one command. Fields the effect writes there are dropped on
  // return; UpdateParamUI is the callback that carries a change into the store.
  std::vector<PF_ParamDef> defs;
  std::vector<PF_ParamDef*> pointers;
  if (withParams) {
    const int32_t count = params_.Count();
    defs.reserve(count);
    for (int32_t i = 0; i < count; ++i)
      defs.push_back(params_.CheckedOut(i, c.in.current_time, c.in.time_scale));
    // Addresses are taken only after the last definition is in place, so growth of the vector
    // cannot invalidate them. The extra null marks the end of the array.
    for (auto& d : defs) pointers.push_back(&d);
    pointers.push_back(nullptr);
    std::lock_guard lock(timeMutex_);
    // With four definitions, ShapeParamArray(2, {1}) makes num_params 2 and the array {0, null, 2,
    // 3, null}. Indices outside the definitions are ignored, which also protects the end marker.
    for (const PF_ParamIndex missing : missingParams_)
      if (missing >= 0 && missing < count) pointers[static_cast<size_t>(missing)] = nullptr;
  }
  return host_.Dispatch(c, cmd, withParams ? pointers.data() : nullptr, extra);
}

CommandReport EffectInstance::ParamsSetup() {
  // The effect appends its definitions, so without the reset a second set-up would add them again
  // after the first ones.
  params_.Reset();
  return Send(PF_Cmd_PARAMS_SETUP, nullptr, false);
}

CommandReport EffectInstance::UserChangedParam(PF_ParamIndex index, bool withParams) {
  // The record lives on this stack frame, which is enough because Send returns only after the
  // effect has.
  PF_UserChangedParamExtra extra{index};
  return Send(PF_Cmd_USER_CHANGED_PARAM, &extra, withParams);
}

CommandReport EffectInstance::UserChangedParamRaw(PF_UserChangedParamExtra* extra,
                                                  bool withParams) {
  return Send(PF_Cmd_USER_CHANGED_PARAM, extra, withParams);
}

CommandReport EffectInstance::UpdateParamsUi(bool withParams) {
  return Send(PF_Cmd_UPDATE_PARAMS_UI, nullptr, withParams);
}

FrameResult EffectInstance::RenderFrame(const FrameRequest& request) {
  FrameResult result;
  FrameSession session(*this, request);
  result.preRender = session.PreRender();
  result.err = result.preRender.err;
  result.preRenderOutput = session.preRenderOutput();
  if (result.err == PF_Err_NONE) {
    result.render = session.Render();
    result.err = result.render.err;
  }
  // Runs after a failed render as well, since the data outlives that command. After a failed
  // pre-render nothing is held and the call does nothing. The released flag must be read
  // afterwards.
  session.ReleasePreRenderData();
  result.preRenderDataReleased = session.preRenderDataReleased();
  result.offset = {session.preRenderOutput().result_rect.left,
                   session.preRenderOutput().result_rect.top};
  result.output = session.TakeOutput();
  return result;
}

// ----- Frames --------------------------------------------------------------------------------

FrameSession::FrameSession(EffectInstance& instance, const FrameRequest& request)
    : instance_(instance), request_(request) {}

// The instance and its host must outlive the session, because a release that is still due uses
// both.
FrameSession::~FrameSession() { ReleasePreRenderData(); }

namespace {

int32_t BitDepthOf(const FrameRequest& r) {
  // Other depths, including 0, fall through to the input's depth. The cast relies on PixelDepth
  // values being bit counts, so that a 16-bit input gives 16.
  if (r.bitDepth == 8 || r.bitDepth == 16 || r.bitDepth == 32) return r.bitDepth;
  if (r.input && r.input->valid()) return static_cast<int32_t>(r.input->depth());
  return 8;
}

// Pre-render and smart render both build their request here, so the effect sees the same rectangle
// in both.
PF_RenderRequest OutputRequest(const FrameRequest& r) {
  PF_RenderRequest request{};
  request.rect = r.requestRect.value_or(PF_LRect{-kFarAway, -kFarAway, kFarAway, kFarAway});
  request.field = 0;
  request.channel_mask = 0x0F;  // alpha, red, green, blue
  request.preserve_rgb_of_zero_alpha = 1;
  return request;
}

}  // namespace

void MinimalHost::PrepareFrame(CommandContext& c, FrameSession& frame, const FrameRequest& r,
                               std::map<A_long, PF_LRect>& checkouts) {
  // This has to come first, as it clears the input record and would wipe the frame's scale factors
  // and origins. The request and the checkout map are only referenced and must outlive the
  // command.
  PrepareInData(c, r.currentTime, r.timeStep, r.timeScale);
  c.frame = &frame;
  c.request = &r;
  c.layerCheckouts = &checkouts;
  c.in.downsample_x = r.downsampleX;
  c.in.downsample_y = r.downsampleY;
  c.in.pre_effect_source_origin_x = r.preEffectSourceOriginX;
  c.in.pre_effect_source_origin_y = r.preEffectSourceOriginY;
}

CommandReport FrameSession::PreRender() {
  // Data from an earlier pre-render must go before preOut_ is overwritten, or its pointer would be
  // lost. The flag is reset after that, because the release itself sets it.
  ReleasePreRenderData();
  layerCheckouts_.clear();
  released_ = false;
  CommandContext c;
  c.host = &instance_.host_;
  c.instance = &instance_;
  instance_.host_.PrepareFrame(c, *this, request_, layerCheckouts_);
  PF_PreRenderInput input{};
  input.output_request = OutputRequest(request_);
  input.bitdepth = static_cast<A_short>(BitDepthOf(request_));
  PF_PreRenderOutput output{};
  PF_PreRenderCallbacks callbacks{&CheckoutLayer, &GuidMixIn};
  PF_PreRenderExtra extra{&input, &output, &callbacks};
  // Frame commands pass no parameter array, so the effect has to fetch its parameters through
  // checkout_param.
  CommandReport report = instance_.host_.Dispatch(c, PF_Cmd_SMART_PRE_RENDER, nullptr, &extra);
  preOut_ = output;
  preRenderDone_ = true;
  // On failure the effect has released its own data; the host holds nothing.
  holdsData_ = report.err == PF_Err_NONE && output.pre_render_data;
  return report;
}

CommandReport FrameSession::Render() {
  CommandContext c;
  c.host = &instance_.host_;
  c.instance = &instance_;
  instance_.host_.PrepareFrame(c, *this, request_, layerCheckouts_);
  const int32_t bits = BitDepthOf(request_);
  // A world supplied by the caller is used as it is: it is neither resized to the result rectangle
  // nor given a new origin.
  if (request_.output) {
    c.output = request_.output;
  } else {
    const PF_LRect& r = preOut_.result_rect;
    // A result of {-5, 0, 95, 50} allocates 100 x 50 pixels with the origin (-5, 0). An empty
    // result, which is also the state before a pre-render, gives a world of size zero.
    ownOutput_ = RectEmpty(r) ? World(0, 0, DepthOfBits(bits))
                              : World(r.right - r.left, r.bottom - r.top, DepthOfBits(bits));
    if (ownOutput_.valid()) {
      ownOutput_.def()->origin_x = r.left;
      ownOutput_.def()->origin_y = r.top;
    }
    c.output = &ownOutput_;
  }
  PF_SmartRenderInput input{};
  input.output_request = OutputRequest(request_);
  input.bitdepth = static_cast<A_short>(bits);
  // An override wins even when it is null. Otherwise the held data is passed, or null once it has
  // been released or when pre-render left none.
  input.pre_render_data =
      overridden_ ? overrideData_ : (holdsData_ ? preOut_.pre_render_data : nullptr);
  PF_SmartRenderCallbacks callbacks{&CheckoutLayerPixels, &CheckinLayerPixels, &CheckoutOutput};
  PF_SmartRenderExtra extra{&input, &callbacks};
  return instance_.host_.Dispatch(c, PF_Cmd_SMART_RENDER, nullptr, &extra);
}

void FrameSession::ReleasePreRenderData() {
  if (!holdsData_ || released_) return;
  // The flags change before the effect is called, so a further call, such as the one from the
  // destructor, cannot release the same data twice.
  released_ = true;
  holdsData_ = false;
  if (preOut_.delete_pre_render_data_func) {
    // The release function gets no effect reference, so this context serves callbacks that look up
    // the thread's current command.
    CommandContext c;
    c.host = &instance_.host_;
    c.instance = &instance_;
    EffectScope scope(&c);
    preOut_.delete_pre_render_data_func(preOut_.pre_render_data);
  }
}

// Only what Render passes on changes. The data from pre-render stays held, and
// ReleasePreRenderData still releases that original pointer.
void FrameSession::OverridePreRenderData(void* data) {
  overridden_ = true;
  overrideData_ = data;
}

const PF_PreRenderOutput& FrameSession::preRenderOutput() const { return preOut_; }
bool FrameSession::preRenderDataReleased() const { return released_; }
World* FrameSession::output() { return request_.output ? request_.output : &ownOutput_; }
// Moves the session's world out, so output() no longer leads to the rendered pixels afterwards.
// When the request named its own world, what is returned is the unused default one.
World FrameSession::TakeOutput() { return std::move(ownOutput_); }

}  // namespace lustrovia::host
