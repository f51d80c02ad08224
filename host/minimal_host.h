// The project's own host: it loads the effect module (or takes its entry point as a function
// pointer), keeps effect instances with their parameters, and drives an effect only through
// EffectMain and the records of host_interface/, the way the compositing host does. Tests, the
// command-line tool and benchmarks use it; it is also the place where host faults are staged.
//
// Threads. One MinimalHost may run commands for several instances and several frames at once
// from several threads. Everything a command needs (its in_data, out_data, smart-render records,
// checkouts and counters) lives in a per-command context that the host creates for that call;
// the effect reference (in_data->effect_ref) addresses it. Callbacks without an effect reference
// (the basic suite, iterate_generic, PF_GetPixelFormat) find their command through a
// thread-local "current command" that the host sets around EffectMain and around every job it
// runs on its worker threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/command_report.h"
#include "host/effect_instance.h"
#include "host/faults.h"
#include "host/frame_session.h"
#include "host/param_store.h"
#include "host/suite_table.h"
#include "host/worker_pool.h"
#include "host/world.h"
#include "host_interface/ae_suites.h"
#include "host_interface/ae_types.h"

namespace lustrovia::host {

struct CommandContext;

struct HostOptions {
  A_long applId = FourCharCode("FXTC");  // 'PrMr' makes the host Premiere Pro
  PF_SpecVersion version{13, 28};
  int32_t threads = 0;          // worker threads; 0: hardware concurrency
  AEGP_PluginID pluginId = 17;  // what AEGP_RegisterWithAEGP hands out
};

class MinimalHost {
 public:
  explicit MinimalHost(const HostOptions& options = {});
  ~MinimalHost();
  MinimalHost(const MinimalHost&) = delete;
  MinimalHost& operator=(const MinimalHost&) = delete;

  // Entry points. LoadModule opens a shared library and looks up "EffectMain" and
  // "PluginDataEntryFunction2"; false (with a message) when the library or EffectMain is
  // missing. UseEntryPoint takes them as function pointers (data may be null).
  bool LoadModule(const std::string& path, std::string* error = nullptr);
  void UseEntryPoint(PF_EffectMainFunc main, PF_PluginDataEntryFunc2 data = nullptr);
  PF_EffectMainFunc effectMain() const { return main_; }

  HostOptions& options() { return options_; }
  SuiteTable& suites() { return suites_; }
  WorkerPool& pool() { return *pool_; }
  FaultPlan& faults() { return faults_; }
  // The basic suite handed to the effect in in_data->pica_basicP.
  SPBasicSuite* basicSuite();

  // Calls PluginDataEntryFunction2 with a recording callback.
  PluginDataRecord QueryPluginData(const std::string& hostName = "MinimalHost",
                                   const std::string& hostVersion = "1.0");
  // PF_Cmd_ABOUT and PF_Cmd_GLOBAL_SETUP (no instance).
  CommandReport About();
  CommandReport GlobalSetup();
  // Any command without an instance.
  CommandReport SendGlobal(PF_Cmd cmd, void* extra);

  // AEGP_RegisterWithAEGP calls so far.
  std::vector<RegistrationRecord> Registrations() const;

  // A new instance; the host keeps it until the host is destroyed.
  EffectInstance& NewInstance(int32_t layerWidth, int32_t layerHeight);

  // The command context behind an effect reference, and the one running on this thread.
  static CommandContext* ContextOf(PF_ProgPtr effect_ref);
  static CommandContext* CurrentContext();
  // The instance of a command context (null for global commands).
  static EffectInstance* InstanceOf(PF_ProgPtr effect_ref);

  // Used by instances and frames: fill a context's in_data and out_data for a command at a
  // time (and for a frame's request), and run EffectMain for a prepared context, filling its
  // report.
  void PrepareInData(CommandContext& context, A_long time, A_long step, A_u_long scale);
  void PrepareFrame(CommandContext& context, FrameSession& frame, const FrameRequest& request,
                    std::map<A_long, PF_LRect>& checkouts);
  CommandReport Dispatch(CommandContext& context, PF_Cmd cmd, PF_ParamDef** params, void* extra);
  // Used by the AEGP utility suite: records a registration and hands out the plug-in id.
  A_Err NoteRegistration(AEGP_GlobalRefcon refcon, const A_char* name, AEGP_PluginID* id);

 private:
  friend struct CommandContext;
  HostOptions options_;
  SuiteTable suites_;
  FaultPlan faults_;
  std::unique_ptr<WorkerPool> pool_;
  void* module_ = nullptr;
  PF_EffectMainFunc main_ = nullptr;
  PF_PluginDataEntryFunc2 dataEntry_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<RegistrationRecord> registrations_;
  std::vector<std::unique_ptr<EffectInstance>> instances_;
};

}  // namespace lustrovia::host
