// The minimal host's project: what the compositing host keeps about an effect instance beyond
// its parameter values (the dynamic flags of each parameter stream, expressions and their
// enabled state, the layer the effect sits on and its object type), and the project-level suites
// over it: "AEGP PF Interface Suite" 1, "AEGP Stream Suite" 11, "AEGP Dynamic Stream Suite" 5,
// "AEGP Effect Suite" 5, "AEGP Memory Suite" 1 and "AEGP Layer Suite" 15 and 14.
//
// A ProjectModel registers those suites with its host for its lifetime (withhold any of them
// through host.suites()). Every call is recorded, any call can be made to fail, and every
// handle it gives out (effects, streams, memory) is tracked so that a test can see that the
// effect disposed of all of them. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/minimal_host.h"
#include "host_interface/ae_project_suites.h"

namespace lustrovia::host {

// The project-level calls the model answers.
enum class ProjectCall : int32_t {
  kGetEffectLayer,
  kGetNewEffectForEffect,
  kGetNewEffectStreamByIndex,  // index = parameter index
  kDisposeStream,              // index = the stream's parameter index
  kGetExpressionState,         // index = the stream's parameter index
  kSetExpressionState,         // index = the stream's parameter index
  kGetExpression,              // index = the stream's parameter index
  kSetExpression,              // index = the stream's parameter index
  kGetDynamicStreamFlags,      // index = the stream's parameter index
  kSetDynamicStreamFlag,       // index = the stream's parameter index
  kDisposeEffect,
  kNewMemHandle,
  kFreeMemHandle,
  kLockMemHandle,
  kUnlockMemHandle,
  kGetMemHandleSize,
  kGetLayerObjectType,  // suiteVersion tells 15 from 14
};

// One call as the model saw it.
struct ProjectCallRecord {
  ProjectCall call;
  int32_t index = -1;          // parameter index for stream calls, else -1
  AEGP_PluginID pluginId = 0;  // for calls that take one
  A_long flag = 0;             // kSetDynamicStreamFlag: the flag
  bool value = false;          // kSetDynamicStreamFlag: set; kSetExpressionState: enabled
  bool undoable = false;       // kSetDynamicStreamFlag
  std::u16string text;         // kSetExpression: the text written
  int32_t suiteVersion = 0;    // kGetLayerObjectType: 15 or 14
  A_Err result = PF_Err_NONE;
};

// One parameter stream of an instance.
struct StreamState {
  AEGP_DynStreamFlags flags = 0;
  std::u16string expression;
  bool expressionEnabled = false;
  bool operator==(const StreamState&) const = default;
};

// What a project stores about one instance beyond its values: its streams by ParamId and its
// layer.
struct InstanceProject {
  std::map<A_long, StreamState> streams;
  bool hasLayer = true;
  AEGP_ObjectType layerType = AEGP_ObjectType_AV;
  bool operator==(const InstanceProject&) const = default;
};

// An instance as a saved project holds it.
struct SavedInstance {
  int32_t layerWidth = 0, layerHeight = 0;
  StoredValues values;
  InstanceProject project;
};

class ProjectModel {
 public:
  explicit ProjectModel(MinimalHost& host);
  ~ProjectModel();
  ProjectModel(const ProjectModel&) = delete;
  ProjectModel& operator=(const ProjectModel&) = delete;

  MinimalHost& host() { return host_; }

  // Streams. A stream comes into being on first use, with the hidden flag its definition was
  // created with (PF_PUI_INVISIBLE); indices outside the instance's parameter list have none.
  StreamState Stream(EffectInstance& instance, PF_ParamIndex index);
  bool StreamHidden(EffectInstance& instance, PF_ParamIndex index);
  void SetStreamHidden(EffectInstance& instance, PF_ParamIndex index, bool hidden);
  void SetExpression(EffectInstance& instance, PF_ParamIndex index, const std::u16string& text,
                     bool enabled);

  // The layer the effect sits on (default: present, an AV layer such as a solid or footage).
  void SetLayer(EffectInstance& instance, bool present, AEGP_ObjectType type);

  // Saving and reopening: Save takes the values and the project state; Reopen makes a new
  // instance of the host, runs parameter set-up through the effect, loads the values and puts
  // the project state back.
  InstanceProject SaveProject(EffectInstance& instance);
  void RestoreProject(EffectInstance& instance, const InstanceProject& project);
  SavedInstance Save(EffectInstance& instance);
  EffectInstance& Reopen(const SavedInstance& saved);

  // Failure staging: the n-th matching call (nth 0: every one) returns `error`. index -1
  // matches every index.
  void Fail(ProjectCall call, int32_t index, A_Err error, int32_t nth = 0);
  void ClearFailures();

  // The calls made so far.
  std::vector<ProjectCallRecord> Calls() const;
  int32_t CountCalls(ProjectCall call) const;
  void ClearCalls();

  // Handles given out and not yet disposed or freed; memory handles still locked.
  int32_t OpenEffects() const;
  int32_t OpenStreams() const;
  int32_t OpenMemHandles() const;
  int32_t LockedMemHandles() const;

  struct EffectHandle;
  struct StreamHandle;
  struct MemHandle;
  struct InstanceState;

  // Used by the suite functions.
  static ProjectModel* Of(const MinimalHost* host);
  A_Err Record(ProjectCallRecord record);
  std::mutex& mutex() const { return mutex_; }
  InstanceState& StateOf(EffectInstance& instance);                      // mutex held
  StreamState* StreamOf(EffectInstance& instance, PF_ParamIndex index);  // mutex held
  std::set<const EffectHandle*> effects;
  std::set<const StreamHandle*> streams;
  std::set<const MemHandle*> memory;

 private:
  struct Rule {
    ProjectCall call;
    int32_t index;
    A_Err error;
    int32_t nth;
    int32_t seen;
  };
  MinimalHost& host_;
  mutable std::mutex mutex_;
  std::vector<ProjectCallRecord> calls_;
  std::vector<Rule> rules_;
};

}  // namespace lustrovia::host
