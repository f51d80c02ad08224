// The minimal host's project model and the project-level suites over it.
#include "host/project_model.h"

#include <cstring>

#include "host/host_internal.h"

namespace lustrovia::host {

// Answers the project-level suite calls an effect makes, from state kept per instance. The suite
// tables hold plain functions without a model argument, so each call finds its model through a
// registry keyed by host, or by searching the live models for the handle it was given. Once its
// first checks pass, a call goes through Record, which logs it and may return an error that Fail
// has planned, and only then does the work under the model's mutex. Locks are taken in the order
// registry, model, parameter store. Stream state is created on first use and keyed by ParamId, and
// Save and Reopen carry it from one instance to another.
struct ProjectModel::InstanceState {
  std::map<A_long, StreamState> streams;  // by ParamId
  bool hasLayer = true;
  AEGP_ObjectType layerType = AEGP_ObjectType_AV;
};

// What an effect reference points to. Both pointers are borrowed, so the instance must outlive the
// handle.
struct ProjectModel::EffectHandle {
  ProjectModel* model;
  EffectInstance* instance;
};

// Holds the index and not a pointer to the StreamState, because RestoreProject replaces the whole
// map; the state is looked up again on each call.
struct ProjectModel::StreamHandle {
  ProjectModel* model;
  EffectInstance* instance;
  PF_ParamIndex index;
};

// The buffer gets its size when the handle is made and is not resized once handed out, so the
// address LockMemHandle gives stays good until the handle is freed.
struct ProjectModel::MemHandle {
  ProjectModel* model;
  std::vector<uint8_t> bytes;
  int32_t locks = 0;
};

namespace {

// A local static is built on first use, so a model created during static initialisation finds it
// ready.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
// Hold RegistryMutex for every access. There is one model per host.
std::map<const MinimalHost*, ProjectModel*>& Registry() {
  static std::map<const MinimalHost*, ProjectModel*> registry;
  return registry;
}

// For calls that carry an effect reference. Memory and layer calls carry none and go through
// CurrentModel.
ProjectModel* ModelOfRef(PF_ProgPtr effect_ref) {
  CommandContext* c = MinimalHost::ContextOf(effect_ref);
  return c ? ProjectModel::Of(c->host) : nullptr;
}
ProjectModel* CurrentModel() {
  CommandContext* c = MinimalHost::CurrentContext();
  return c ? ProjectModel::Of(c->host) : nullptr;
}

// An index of -1 stands for a call that concerns no stream; OnStream fills in the real one.
ProjectCallRecord Call(ProjectCall call, int32_t index = -1) {
  ProjectCallRecord r;
  r.call = call;
  r.index = index;
  return r;
}

using EffectHandle = ProjectModel::EffectHandle;
using StreamHandle = ProjectModel::StreamHandle;
using MemHandle = ProjectModel::MemHandle;

// These only cast. The result must not be dereferenced until LiveModel has found it in a live set.
EffectHandle* EffectOf(AEGP_EffectRefH h) { return reinterpret_cast<EffectHandle*>(h); }
StreamHandle* StreamOfHandle(AEGP_StreamRefH h) { return reinterpret_cast<StreamHandle*>(h); }
MemHandle* MemOf(AEGP_MemHandle h) { return reinterpret_cast<MemHandle*>(h); }

// A handle given out by a live model, or null (an unknown or already disposed handle).
template <class Handle>
ProjectModel* LiveModel(Handle* handle, std::set<const Handle*> ProjectModel::*live) {
  if (!handle) return nullptr;
  // The registry lock comes first and each model's lock inside it, so code that holds a model's
  // mutex must not come here or call ProjectModel::Of.
  std::lock_guard lock(RegistryMutex());
  for (const auto& [host, model] : Registry()) {
    std::lock_guard modelLock(model->mutex());
    // Only the address is compared, so a pointer to a deleted handle can be looked up without
    // being read. The member pointer live selects which of the model's sets is searched.
    if ((model->*live).count(handle)) return model;
  }
  return nullptr;
}

// ------------------------------------------------------------------------------------------
// AEGP PF Interface Suite 1

A_Err GetEffectLayer(PF_ProgPtr effect_ref, AEGP_LayerH* layerPH) {
  ProjectModel* model = ModelOfRef(effect_ref);
  EffectInstance* instance = MinimalHost::InstanceOf(effect_ref);
  if (!model || !instance || !layerPH) return PF_Err_BAD_CALLBACK_PARAM;
  // Record locks the model's mutex itself, so it has to run before the lock below. When it returns
  // a planned error, the output is left unwritten.
  const A_Err err = model->Record(Call(ProjectCall::kGetEffectLayer));
  if (err != PF_Err_NONE) return err;
  std::lock_guard lock(model->mutex());
  // The layer handle is the address of this state, which LayerObjectType casts back. It is
  // borrowed and has no dispose call. An instance without a layer gives a null handle and no
  // error.
  ProjectModel::InstanceState& state = model->StateOf(*instance);
  *layerPH = state.hasLayer ? reinterpret_cast<AEGP_LayerH>(&state) : nullptr;
  return PF_Err_NONE;
}

A_Err GetNewEffectForEffect(AEGP_PluginID plugin, PF_ProgPtr effect_ref,
                            AEGP_EffectRefH* effectPH) {
  ProjectModel* model = ModelOfRef(effect_ref);
  EffectInstance* instance = MinimalHost::InstanceOf(effect_ref);
  if (!model || !instance || !effectPH) return PF_Err_BAD_CALLBACK_PARAM;
  ProjectCallRecord r = Call(ProjectCall::kGetNewEffectForEffect);
  r.pluginId = plugin;
  const A_Err err = model->Record(r);
  if (err != PF_Err_NONE) return err;
  // The model's effects set owns the handle until DisposeEffect or the model's destructor deletes
  // it. Each call makes a new one, so two calls for the same effect need two disposals.
  auto* handle = new EffectHandle{model, instance};
  std::lock_guard lock(model->mutex());
  model->effects.insert(handle);
  *effectPH = reinterpret_cast<AEGP_EffectRefH>(handle);
  return PF_Err_NONE;
}

// ------------------------------------------------------------------------------------------
// AEGP Effect Suite 5

A_Err DisposeEffect(AEGP_EffectRefH effectH) {
  EffectHandle* handle = EffectOf(effectH);
  ProjectModel* model = LiveModel(handle, &ProjectModel::effects);
  if (!model) return PF_Err_BAD_CALLBACK_PARAM;
  // A planned error is returned, but the handle is released all the same, so the effect must not
  // dispose it again.
  const A_Err err = model->Record(Call(ProjectCall::kDisposeEffect));
  {
    // The handle leaves the set before it is deleted, so that LiveModel cannot find it any more
    // and a second disposal gets PF_Err_BAD_CALLBACK_PARAM.
    std::lock_guard lock(model->mutex());
    model->effects.erase(handle);
  }
  delete handle;
  return err;
}

// ------------------------------------------------------------------------------------------
// AEGP Stream Suite 11

A_Err GetNewEffectStreamByIndex(AEGP_PluginID plugin, AEGP_EffectRefH effectH, PF_ParamIndex index,
                                AEGP_StreamRefH* streamPH) {
  EffectHandle* effect = EffectOf(effectH);
  ProjectModel* model = LiveModel(effect, &ProjectModel::effects);
  if (!model || !streamPH) return PF_Err_BAD_CALLBACK_PARAM;
  ProjectCallRecord r = Call(ProjectCall::kGetNewEffectStreamByIndex, index);
  r.pluginId = plugin;
  A_Err err = model->Record(r);
  if (err != PF_Err_NONE) return err;
  std::lock_guard lock(model->mutex());
  // Rejects an index outside the parameter list and, for a valid one, creates the stream's state.
  // The call is already in the log at this point, also when the index is bad.
  if (!model->StreamOf(*effect->instance, index)) return PF_Err_INVALID_INDEX;
  // The instance is copied from the effect handle, so the stream goes on working after that effect
  // handle is disposed.
  auto* handle = new StreamHandle{model, effect->instance, index};
  model->streams.insert(handle);
  *streamPH = reinterpret_cast<AEGP_StreamRefH>(handle);
  return PF_Err_NONE;
}

A_Err DisposeStream(AEGP_StreamRefH streamH) {
  StreamHandle* handle = StreamOfHandle(streamH);
  ProjectModel* model = LiveModel(handle, &ProjectModel::streams);
  if (!model) return PF_Err_BAD_CALLBACK_PARAM;
  // The index is read while the handle still exists. As with effects, a planned error does not
  // stop the disposal.
  const A_Err err = model->Record(Call(ProjectCall::kDisposeStream, handle->index));
  {
    std::lock_guard lock(model->mutex());
    model->streams.erase(handle);
  }
  delete handle;
  return err;
}

// Runs `body` on the stream behind a live handle after recording the call.
template <class Body>
A_Err OnStream(AEGP_StreamRefH streamH, ProjectCallRecord record, Body body) {
  StreamHandle* handle = StreamOfHandle(streamH);
  ProjectModel* model = LiveModel(handle, &ProjectModel::streams);
  if (!model) return PF_Err_BAD_CALLBACK_PARAM;
  // Lets a rule given to Fail pick out calls on one particular parameter.
  record.index = handle->index;
  const A_Err err = model->Record(record);
  if (err != PF_Err_NONE) return err;
  std::lock_guard lock(model->mutex());
  // Looked up anew each time, since the parameter list may have become shorter since the handle
  // was given out.
  StreamState* stream = model->StreamOf(*handle->instance, handle->index);
  if (!stream) return PF_Err_INVALID_INDEX;
  // The body runs with the model's mutex held, so it must not call Record or a method that locks.
  // Null output pointers are tested inside the bodies, so such calls are logged before they are
  // refused.
  return body(*model, *stream);
}

A_Err GetExpressionState(AEGP_PluginID plugin, AEGP_StreamRefH streamH, A_Boolean* enabledPB) {
  ProjectCallRecord r = Call(ProjectCall::kGetExpressionState);
  r.pluginId = plugin;
  return OnStream(streamH, r, [&](ProjectModel&, StreamState& s) -> A_Err {
    if (!enabledPB) return PF_Err_BAD_CALLBACK_PARAM;
    *enabledPB = s.expressionEnabled ? 1 : 0;
    return PF_Err_NONE;
  });
}

A_Err SetExpressionState(AEGP_PluginID plugin, AEGP_StreamRefH streamH, A_Boolean enabledB) {
  ProjectCallRecord r = Call(ProjectCall::kSetExpressionState);
  r.pluginId = plugin;
  // Any non-zero A_Boolean counts as on, both in the log and in the state.
  r.value = enabledB != 0;
  return OnStream(streamH, r, [&](ProjectModel&, StreamState& s) -> A_Err {
    s.expressionEnabled = enabledB != 0;
    return PF_Err_NONE;
  });
}

A_Err GetExpression(AEGP_PluginID plugin, AEGP_StreamRefH streamH, AEGP_MemHandle* unicodeHZ) {
  ProjectCallRecord r = Call(ProjectCall::kGetExpression);
  r.pluginId = plugin;
  return OnStream(streamH, r, [&](ProjectModel& model, StreamState& s) -> A_Err {
    if (!unicodeHZ) return PF_Err_BAD_CALLBACK_PARAM;
    auto* handle = new MemHandle{&model, {}, 0};
    // Room for the text and a terminating zero unit: three characters take (3 + 1) * 2 = 8 bytes,
    // of which the copy fills 6 and the last 2 stay zero. GetMemHandleSize therefore reports 8.
    handle->bytes.resize((s.expression.size() + 1) * sizeof(char16_t), 0);
    std::memcpy(handle->bytes.data(), s.expression.data(), s.expression.size() * sizeof(char16_t));
    // OnStream already holds the mutex, so the set is changed directly. The effect has to release
    // the handle with FreeMemHandle.
    model.memory.insert(handle);
    *unicodeHZ = reinterpret_cast<AEGP_MemHandle>(handle);
    return PF_Err_NONE;
  });
}

A_Err SetExpression(AEGP_PluginID plugin, AEGP_StreamRefH streamH, const A_UTF16Char* text) {
  ProjectCallRecord r = Call(ProjectCall::kSetExpression);
  r.pluginId = plugin;
  if (text) {
    // Reads up to the first zero unit, so the text must be terminated. Copying it here lets the
    // log show what the effect passed; a null text is logged as empty and then refused by the
    // body.
    for (const A_UTF16Char* p = text; *p; ++p) r.text.push_back(*p);
  }
  const std::u16string written = r.text;
  return OnStream(streamH, r, [&](ProjectModel&, StreamState& s) -> A_Err {
    if (!text) return PF_Err_BAD_CALLBACK_PARAM;
    // Only the text changes; whether the expression is enabled is set separately through
    // SetExpressionState.
    s.expression = written;
    return PF_Err_NONE;
  });
}

// ------------------------------------------------------------------------------------------
// AEGP Dynamic Stream Suite 5

A_Err GetDynamicStreamFlags(AEGP_StreamRefH streamH, AEGP_DynStreamFlags* flagsP) {
  return OnStream(streamH, Call(ProjectCall::kGetDynamicStreamFlags),
                  [&](ProjectModel&, StreamState& s) -> A_Err {
                    if (!flagsP) return PF_Err_BAD_CALLBACK_PARAM;
                    *flagsP = s.flags;
                    return PF_Err_NONE;
                  });
}

A_Err SetDynamicStreamFlag(AEGP_StreamRefH streamH, AEGP_DynStreamFlags flag, A_Boolean undoable,
                           A_Boolean set) {
  ProjectCallRecord r = Call(ProjectCall::kSetDynamicStreamFlag);
  r.flag = flag;
  r.value = set != 0;
  // The undo wish is only logged and has no effect on the flags.
  r.undoable = undoable != 0;
  return OnStream(streamH, r, [&](ProjectModel&, StreamState& s) -> A_Err {
    // Works on the bits in flag and leaves the others: with flags 5, setting 2 gives 7 and
    // clearing 4 gives 1.
    s.flags = set ? (s.flags | flag) : (s.flags & ~flag);
    return PF_Err_NONE;
  });
}

// ------------------------------------------------------------------------------------------
// AEGP Memory Suite 1

A_Err NewMemHandle(AEGP_PluginID plugin, const A_char* /*what*/, AEGP_MemSize size,
                   AEGP_MemFlag /*flags*/, AEGP_MemHandle* memPH) {
  // The call has no effect reference, so it needs a current command context on this thread of
  // control and fails without one.
  ProjectModel* model = CurrentModel();
  if (!model || !memPH) return PF_Err_BAD_CALLBACK_PARAM;
  ProjectCallRecord r = Call(ProjectCall::kNewMemHandle);
  r.pluginId = plugin;
  const A_Err err = model->Record(r);
  if (err != PF_Err_NONE) return err;
  // The bytes start as zero whatever the flags argument says. A size of 0 gives a valid handle
  // whose data pointer must not be read or written.
  auto* handle = new MemHandle{model, std::vector<uint8_t>(size, 0), 0};
  std::lock_guard lock(model->mutex());
  model->memory.insert(handle);
  *memPH = reinterpret_cast<AEGP_MemHandle>(handle);
  return PF_Err_NONE;
}

A_Err FreeMemHandle(AEGP_MemHandle memH) {
  MemHandle* handle = MemOf(memH);
  ProjectModel* model = LiveModel(handle, &ProjectModel::memory);
  if (!model) return PF_Err_BAD_CALLBACK_PARAM;
  // The lock count plays no part here: the memory goes even if it is locked, and also when a
  // planned error is returned. Pointers from LockMemHandle end with it.
  const A_Err err = model->Record(Call(ProjectCall::kFreeMemHandle));
  {
    std::lock_guard lock(model->mutex());
    model->memory.erase(handle);
  }
  delete handle;
  return err;
}

A_Err LockMemHandle(AEGP_MemHandle memH, void** ptr) {
  MemHandle* handle = MemOf(memH);
  ProjectModel* model = LiveModel(handle, &ProjectModel::memory);
  if (!model || !ptr) return PF_Err_BAD_CALLBACK_PARAM;
  const A_Err err = model->Record(Call(ProjectCall::kLockMemHandle));
  if (err != PF_Err_NONE) return err;
  std::lock_guard lock(model->mutex());
  // Locks nest, and each one hands out the same address.
  ++handle->locks;
  *ptr = handle->bytes.data();
  return PF_Err_NONE;
}

A_Err UnlockMemHandle(AEGP_MemHandle memH) {
  MemHandle* handle = MemOf(memH);
  ProjectModel* model = LiveModel(handle, &ProjectModel::memory);
  if (!model) return PF_Err_BAD_CALLBACK_PARAM;
  const A_Err err = model->Record(Call(ProjectCall::kUnlockMemHandle));
  if (err != PF_Err_NONE) return err;
  std::lock_guard lock(model->mutex());
  // The count stops at 0, and a surplus unlock still reports success.
  if (handle->locks > 0) --handle->locks;
  return PF_Err_NONE;
}

A_Err GetMemHandleSize(AEGP_MemHandle memH, AEGP_MemSize* sizeP) {
  MemHandle* handle = MemOf(memH);
  ProjectModel* model = LiveModel(handle, &ProjectModel::memory);
  if (!model || !sizeP) return PF_Err_BAD_CALLBACK_PARAM;
  const A_Err err = model->Record(Call(ProjectCall::kGetMemHandleSize));
  if (err != PF_Err_NONE) return err;
  std::lock_guard lock(model->mutex());
  *sizeP = static_cast<AEGP_MemSize>(handle->bytes.size());
  return PF_Err_NONE;
}

// ------------------------------------------------------------------------------------------
// AEGP Layer Suite 15 and 14

A_Err LayerObjectType(int32_t version, AEGP_LayerH layerH, AEGP_ObjectType* typeP) {
  // The layer handle is only tested for null and not looked up, so it must come from
  // GetEffectLayer and its instance must still exist.
  ProjectModel* model = CurrentModel();
  if (!model || !layerH || !typeP) return PF_Err_BAD_CALLBACK_PARAM;
  ProjectCallRecord r = Call(ProjectCall::kGetLayerObjectType);
  // Both suite versions end up here, and the log keeps which one the effect used.
  r.suiteVersion = version;
  const A_Err err = model->Record(r);
  if (err != PF_Err_NONE) return err;
  std::lock_guard lock(model->mutex());
  *typeP = reinterpret_cast<const ProjectModel::InstanceState*>(layerH)->layerType;
  return PF_Err_NONE;
}
// The table entry has no version argument, so each version needs a function of its own to supply
// it.
A_Err LayerObjectType15(AEGP_LayerH layerH, AEGP_ObjectType* typeP) {
  return LayerObjectType(kAEGPLayerSuiteVersion9, layerH, typeP);
}
A_Err LayerObjectType14(AEGP_LayerH layerH, AEGP_ObjectType* typeP) {
  return LayerObjectType(kAEGPLayerSuiteVersion8, layerH, typeP);
}

// The tables are value-initialised, so an entry the constructor does not assign stays null and an
// effect must not call it.
struct SuiteTables {
  AEGP_PFInterfaceSuite1 pfInterface{};
  AEGP_StreamSuite6 stream{};
  AEGP_DynamicStreamSuite4 dynamicStream{};
  AEGP_EffectSuite5 effect{};
  AEGP_MemorySuite1 memory{};
  AEGP_LayerSuite9 layer15{};
  AEGP_LayerSuite8 layer14{};

  SuiteTables() {
    pfInterface.AEGP_GetEffectLayer = &GetEffectLayer;
    pfInterface.AEGP_GetNewEffectForEffect = &GetNewEffectForEffect;
    stream.AEGP_GetNewEffectStreamByIndex = &GetNewEffectStreamByIndex;
    stream.AEGP_DisposeStream = &DisposeStream;
    stream.AEGP_GetExpressionState = &GetExpressionState;
    stream.AEGP_SetExpressionState = &SetExpressionState;
    stream.AEGP_GetExpression = &GetExpression;
    stream.AEGP_SetExpression = &SetExpression;
    dynamicStream.AEGP_GetDynamicStreamFlags = &GetDynamicStreamFlags;
    dynamicStream.AEGP_SetDynamicStreamFlag = &SetDynamicStreamFlag;
    effect.AEGP_DisposeEffect = &DisposeEffect;
    memory.AEGP_NewMemHandle = &NewMemHandle;
    memory.AEGP_FreeMemHandle = &FreeMemHandle;
    memory.AEGP_LockMemHandle = &LockMemHandle;
    memory.AEGP_UnlockMemHandle = &UnlockMemHandle;
    memory.AEGP_GetMemHandleSize = &GetMemHandleSize;
    layer15.common.AEGP_GetLayerObjectType = &LayerObjectType15;
    layer14.AEGP_GetLayerObjectType = &LayerObjectType14;
  }
};

// One set of tables serves all models, which works because they hold no state. Being static, they
// keep their addresses after a model is gone.
const SuiteTables& Tables() {
  static const SuiteTables tables;
  return tables;
}

}  // namespace

// ------------------------------------------------------------------------------------------
// The model

ProjectModel::ProjectModel(MinimalHost& host) : host_(host) {
  {
    // The model is entered before its suites are registered, so a call that arrives through them
    // can find it. A second model for the same host would take over the entry.
    std::lock_guard lock(RegistryMutex());
    Registry()[&host_] = this;
  }
  const SuiteTables& t = Tables();
  SuiteTable& suites = host_.suites();
  suites.Register(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &t.pfInterface);
  suites.Register(kAEGPStreamSuite, kAEGPStreamSuiteVersion6, &t.stream);
  suites.Register(kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion4, &t.dynamicStream);
  suites.Register(kAEGPEffectSuite, kAEGPEffectSuiteVersion5, &t.effect);
  suites.Register(kAEGPMemorySuite, kAEGPMemorySuiteVersion1, &t.memory);
  suites.Register(kAEGPLayerSuite, kAEGPLayerSuiteVersion9, &t.layer15);
  suites.Register(kAEGPLayerSuite, kAEGPLayerSuiteVersion8, &t.layer14);
}

// Undoes the constructor: first the suites, then the registry entry, and the handles last, when
// LiveModel can no longer reach them. The host must still exist, as its suite table is used here.
// Handles the effect did not dispose are deleted too.
ProjectModel::~ProjectModel() {
  SuiteTable& suites = host_.suites();
  suites.Unregister(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
  suites.Unregister(kAEGPStreamSuite, kAEGPStreamSuiteVersion6);
  suites.Unregister(kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion4);
  suites.Unregister(kAEGPEffectSuite, kAEGPEffectSuiteVersion5);
  suites.Unregister(kAEGPMemorySuite, kAEGPMemorySuiteVersion1);
  suites.Unregister(kAEGPLayerSuite, kAEGPLayerSuiteVersion9);
  suites.Unregister(kAEGPLayerSuite, kAEGPLayerSuiteVersion8);
  {
    std::lock_guard lock(RegistryMutex());
    Registry().erase(&host_);
  }
  for (const EffectHandle* h : effects) delete h;
  for (const StreamHandle* h : streams) delete h;
  for (const MemHandle* h : memory) delete h;
}

ProjectModel* ProjectModel::Of(const MinimalHost* host) {
  std::lock_guard lock(RegistryMutex());
  const auto it = Registry().find(host);
  return it == Registry().end() ? nullptr : it->second;
}

// Takes the first rule, in the order added, that matches the call and is due. With nth 2 the first
// matching call passes, the second fails and the third passes; with nth 0 each matching call
// fails. Callers must not hold the mutex.
A_Err ProjectModel::Record(ProjectCallRecord record) {
  std::lock_guard lock(mutex_);
  A_Err err = PF_Err_NONE;
  for (Rule& rule : rules_) {
    // A rule index of -1 matches any index.
    if (rule.call != record.call || (rule.index != -1 && rule.index != record.index)) continue;
    ++rule.seen;
    if (rule.nth == 0 || rule.nth == rule.seen) {
      err = rule.error;
      // Rules after the one that fired do not count this call, so their turn moves back by one.
      break;
    }
  }
  // Holds only the outcome of the rules. An error found later by the suite function, such as a bad
  // index, does not show here.
  record.result = err;
  calls_.push_back(std::move(record));
  return err;
}

// Callers hold the mutex, so two threads cannot both create the state. The cast is unchecked, so
// nothing else may be stored in projectState.
ProjectModel::InstanceState& ProjectModel::StateOf(EffectInstance& instance) {
  if (!instance.projectState) instance.projectState = std::make_shared<InstanceState>();
  return *static_cast<InstanceState*>(instance.projectState.get());
}

// Needs the mutex held. The map is keyed by id, not index, so the state follows its parameter when
// the order changes, and parameters that share an id share their state.
StreamState* ProjectModel::StreamOf(EffectInstance& instance, PF_ParamIndex index) {
  if (index < 0 || index >= instance.params().Count()) return nullptr;
  const PF_ParamDef def = instance.params().Definition(index);
  InstanceState& state = StateOf(instance);
  auto [it, created] = state.streams.try_emplace(def.uu.id);
  // The definition's invisible flag counts only when the state is first created. From then on the
  // stream keeps its own hidden flag, and later UI updates do not reach it.
  if (created && (def.ui_flags & PF_PUI_INVISIBLE)) it->second.flags |= AEGP_DynStreamFlag_HIDDEN;
  return &it->second;
}

// Returns a copy, so the caller needs no lock. An index out of range gives a default state.
StreamState ProjectModel::Stream(EffectInstance& instance, PF_ParamIndex index) {
  std::lock_guard lock(mutex_);
  StreamState* s = StreamOf(instance, index);
  return s ? *s : StreamState{};
}

bool ProjectModel::StreamHidden(EffectInstance& instance, PF_ParamIndex index) {
  return (Stream(instance, index).flags & AEGP_DynStreamFlag_HIDDEN) != 0;
}

void ProjectModel::SetStreamHidden(EffectInstance& instance, PF_ParamIndex index, bool hidden) {
  // Changes the state without Record, so nothing is logged and no planned error applies, unlike
  // the suite call for the same flag.
  std::lock_guard lock(mutex_);
  if (StreamState* s = StreamOf(instance, index)) {
    s->flags =
        hidden ? (s->flags | AEGP_DynStreamFlag_HIDDEN) : (s->flags & ~AEGP_DynStreamFlag_HIDDEN);
  }
}

void ProjectModel::SetExpression(EffectInstance& instance, PF_ParamIndex index,
                                 const std::u16string& text, bool enabled) {
  std::lock_guard lock(mutex_);
  if (StreamState* s = StreamOf(instance, index)) {
    s->expression = text;
    s->expressionEnabled = enabled;
  }
}

void ProjectModel::SetLayer(EffectInstance& instance, bool present, AEGP_ObjectType type) {
  std::lock_guard lock(mutex_);
  // Layer handles already given out point at this same state and so report the new type, even when
  // present is false.
  InstanceState& state = StateOf(instance);
  state.hasLayer = present;
  state.layerType = type;
}

InstanceProject ProjectModel::SaveProject(EffectInstance& instance) {
  std::lock_guard lock(mutex_);
  // Every stream of the parameter list is saved, also those nobody has asked about yet.
  for (PF_ParamIndex i = 0; i < instance.params().Count(); ++i) StreamOf(instance, i);
  // The map can also hold ids from an earlier RestoreProject that the parameter list lacks; they
  // are saved as well.
  const InstanceState& state = StateOf(instance);
  return InstanceProject{state.streams, state.hasLayer, state.layerType};
}

void ProjectModel::RestoreProject(EffectInstance& instance, const InstanceProject& project) {
  std::lock_guard lock(mutex_);
  InstanceState& state = StateOf(instance);
  // Replaces the whole map. Ids it contains keep their saved hidden flag, while an id it lacks
  // gets a new state from its definition on first use.
  state.streams = project.streams;
  state.hasLayer = project.hasLayer;
  state.layerType = project.layerType;
}

// The values and the project state are read under separate locks, one after the other, so do not
// change the instance meanwhile if the two have to match.
SavedInstance ProjectModel::Save(EffectInstance& instance) {
  SavedInstance saved;
  saved.layerWidth = instance.layerWidth();
  saved.layerHeight = instance.layerHeight();
  saved.values = instance.params().Save();
  saved.project = SaveProject(instance);
  return saved;
}

EffectInstance& ProjectModel::Reopen(const SavedInstance& saved) {
  EffectInstance& instance = host_.NewInstance(saved.layerWidth, saved.layerHeight);
  instance.ParamsSetup();
  // Ids that have a definition by now take their saved track; the rest wait in the store for a
  // later Add and are still written by Save.
  instance.params().Load(saved.values);
  // Comes last so that the saved state replaces whatever stream state the setup may have created.
  RestoreProject(instance, saved.project);
  return instance;
}

// Adds to the rules already there, and earlier ones are tried first. Calls are counted from this
// moment. For calls without a stream, such as the memory ones, index has to be -1, since their
// records carry no other.
void ProjectModel::Fail(ProjectCall call, int32_t index, A_Err error, int32_t nth) {
  std::lock_guard lock(mutex_);
  rules_.push_back({call, index, error, nth, 0});
}

void ProjectModel::ClearFailures() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

// A copy, so it can be walked while further calls are being logged.
std::vector<ProjectCallRecord> ProjectModel::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Includes calls that a rule made fail, but not those refused before Record, for example for an
// unknown handle.
int32_t ProjectModel::CountCalls(ProjectCall call) const {
  std::lock_guard lock(mutex_);
  int32_t n = 0;
  for (const ProjectCallRecord& r : calls_) n += r.call == call ? 1 : 0;
  return n;
}

// Empties the log only; the rules keep their counts, so a planned nth call stays where it was.
void ProjectModel::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// Counts handles given out and not yet disposed, so 0 means the effect has balanced its calls.
int32_t ProjectModel::OpenEffects() const {
  std::lock_guard lock(mutex_);
  return static_cast<int32_t>(effects.size());
}
int32_t ProjectModel::OpenStreams() const {
  std::lock_guard lock(mutex_);
  return static_cast<int32_t>(streams.size());
}
// Also counts the handles GetExpression made for its text.
int32_t ProjectModel::OpenMemHandles() const {
  std::lock_guard lock(mutex_);
  return static_cast<int32_t>(memory.size());
}
// Counts handles, not locks: lock counts of 2, 0 and 1 give 2.
int32_t ProjectModel::LockedMemHandles() const {
  std::lock_guard lock(mutex_);
  int32_t n = 0;
  for (const MemHandle* h : memory) n += h->locks > 0 ? 1 : 0;
  return n;
}

}  // namespace lustrovia::host
