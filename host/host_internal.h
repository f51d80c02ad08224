// The minimal host's per-command state, shared by its source files. Not part of the public
// interface; a project model that implements further suites may include it to reach the command
// behind an effect reference.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/minimal_host.h"

namespace lustrovia::host {

// Everything one command owns. The effect reference of the command is this record's address.
struct CommandContext {
  MinimalHost* host = nullptr;
  EffectInstance* instance = nullptr;  // null for global commands
  FrameSession* frame = nullptr;       // set for smart pre-render and smart render
  const FrameRequest* request = nullptr;
  PF_InData in{};
  PF_OutData out{};
  int32_t paramCount = 0;  // the parameters the host reported: indices at or past it are refused

  // Smart render state.
  // The result rectangles of the frame's checkout_layer calls by checkout id (owned by the
  // frame: pre-render fills it, smart render reads it).
  std::map<A_long, PF_LRect>* layerCheckouts = nullptr;
  World* output = nullptr;

  std::mutex mutex;  // callbacks may arrive from worker threads
  CommandReport report;
  std::map<std::string, int64_t> heldSuites;
  std::multimap<const PF_ParamDef*, PF_ParamIndex> paramsOut;
  std::map<A_long, World> pixelsOut;  // checked-out input views by checkout id
  std::map<void*, World> newWorlds;   // PF_NewWorld worlds by data address
};

// The command whose effect code runs on the calling thread, or null.
CommandContext* CurrentCommandContext();

// Marks the calling thread as running effect code for a command (the thread-local current
// command and the allocation-fault accounting) for the life of the object.
class EffectScope {
 public:
  explicit EffectScope(CommandContext* context, bool onWorker = false);
  ~EffectScope();
  EffectScope(const EffectScope&) = delete;
  EffectScope& operator=(const EffectScope&) = delete;

 private:
  CommandContext* previous_;
  bool previousOnWorker_;
};

// Marks the calling thread as running host code inside a callback: its allocations are the
// host's and never fail by injection.
class HostScope {
 public:
  HostScope();
  ~HostScope();
  HostScope(const HostScope&) = delete;
  HostScope& operator=(const HostScope&) = delete;
};

// The pixel format of a world the host made (or of a view of one); false for any other world.
bool FormatOfHostWorld(const PF_EffectWorld* world, PF_PixelFormat* format);

// A world that addresses the pixels of parent inside the rectangle (x, y, width, height) of the
// parent's pixel grid, with the parent's rowbytes. The rectangle must lie inside the parent.
World ViewOf(const World& parent, int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace lustrovia::host
